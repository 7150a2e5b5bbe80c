// Whole-word text search; see text_search.hpp.
#include "ide/references/text_search.hpp"

#include "base/utf16.hpp"

#include <algorithm>

namespace vandrel::ide::references {

namespace {
// Scans each document line by line for the token, keeps the hits whose neighbouring bytes are not
// word bytes, and converts their byte offsets to UTF-16 columns. Hits are gathered in document
// order and only then sorted and stripped of duplicates, so a cap keeps the first ones found, not
// the lowest URIs. A colon counts as a word byte, so `Foo` does not match inside `Foo::Bar`.
bool ts_is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}
} // namespace

std::vector<base::WireLocation> search_document_texts_for_references(
    const std::vector<navigation::OpenDocumentText>& documents, std::string_view token, std::optional<std::size_t> cap) {
  std::vector<base::WireLocation> out;
  if (token.empty() || (cap && *cap == 0)) return out;
  for (const auto& doc : documents) {
    const std::string_view text = doc.text;
    std::uint32_t line_no = 0;
    for (std::size_t start = 0; start < text.size(); ++line_no) {
      std::size_t end = text.find('\n', start);
      const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
      if (end == std::string_view::npos) end = text.size();
      // A carriage return is dropped from the line only; next is already fixed, so the following
      // line still starts in the right place.
      if (end > start && text[end - 1] == '\r') --end;
      const std::string_view line = text.substr(start, end - start);
      for (std::size_t at = line.find(token); at != std::string_view::npos; at = line.find(token, at + token.size())) {
        const std::size_t after = at + token.size();
        if ((at > 0 && ts_is_word(line[at - 1])) || (after < line.size() && ts_is_word(line[after]))) continue;
        // Columns count UTF-16 units, not bytes: in `é = foo` the token starts at byte 5 but
        // column 4, and ends at column 7.
        const auto s = static_cast<std::uint32_t>(base::utf16_length(line.substr(0, at)));
        const auto e = s + static_cast<std::uint32_t>(base::utf16_length(token));
        out.push_back(base::WireLocation{doc.uri, base::WireRange{{line_no, s}, {line_no, e}}});
        if (cap && out.size() >= *cap) break;
      }
      if (cap && out.size() >= *cap) break;
      start = next;
    }
    if (cap && out.size() >= *cap) break;
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.uri != b.uri) return a.uri < b.uri;
    return std::pair{a.range.start.line, a.range.start.character} < std::pair{b.range.start.line, b.range.start.character};
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (cap && out.size() > *cap) out.resize(*cap);
  return out;
}

} // namespace vandrel::ide::references
