/*
 * Finds the word at an editor position by scanning alone: cuts the line out of the text, turns the
 * UTF-16 column into a byte index, then grows the word both ways from that byte. The indexing
 * relies on the earlier exit for an empty line.
 */
#include "workspace/extract/cursor.hpp"

#include "base/utf8.hpp"

namespace vandrel::workspace {
namespace {

bool is_token_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}
bool is_sigil_byte(char c) { return c == '$' || c == '%' || c == '&' || c == '*' || c == '@'; }

} // namespace

std::optional<std::string> token_under_cursor(std::string_view text, std::uint32_t line, std::uint32_t character) {
  // The line: each ends after its "\n"; the last may lack one.
  std::size_t start = 0;
  for (std::uint32_t l = 0; l < line; ++l) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) return std::nullopt;
    start = nl + 1;
  }
  if (start >= text.size()) return std::nullopt; // no such line: text ended with the previous line's "\n"
  std::string_view ln = text.substr(start);
  if (const auto nl = ln.find('\n'); nl != std::string_view::npos) ln = ln.substr(0, nl);
  if (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
  if (ln.empty()) return std::nullopt;

  // UTF-16 units to a byte offset.
  std::size_t byte = ln.size();
  std::uint64_t units = 0;
  for (std::size_t at = 0; at < ln.size();) {
    const auto ch = base::decode_utf8(ln, at);
    const std::size_t len = ch.len == 0 ? 1 : ch.len;
    const unsigned width = ch.cp > 0xFFFF ? 2 : 1;
    // A column inside a surrogate pair maps to that character's start. One past the line's end
    // leaves `byte` at the line's size, and the clamp below moves it to the last byte.
    if (units >= character || units + width > character) {
      byte = at;
      break;
    }
    units += width;
    at += len;
  }
  std::size_t c = byte < ln.size() ? byte : ln.size() - 1;

  // In `$foo;` column 4 is the `;`, so this steps back to the last `o` and the result is `$foo`.
  // After the step a sigil no longer counts.
  if (!is_token_byte(ln[c]) && !is_sigil_byte(ln[c])) {
    if (c == 0) return std::nullopt;
    --c;
    if (!is_token_byte(ln[c])) return std::nullopt;
  }
  std::size_t begin = c;
  while (begin > 0 && is_token_byte(ln[begin - 1])) --begin;
  if (begin > 0 && is_sigil_byte(ln[begin - 1])) --begin;
  std::size_t end = is_sigil_byte(ln[c]) ? c + 1 : c;
  while (end < ln.size() && is_token_byte(ln[end])) ++end;
  if (end <= begin) return std::nullopt;
  return std::string(ln.substr(begin, end - begin));
}

} // namespace vandrel::workspace
