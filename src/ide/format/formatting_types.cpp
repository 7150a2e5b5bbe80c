// Whole-document ranges, UTF-16 lengths and the whitespace options.
#include "ide/format/formatting_types.hpp"

#include <algorithm>
#include <limits>

#include "base/utf16.hpp"

namespace vandrel::ide::format {

// Measures text in the editor's units and applies its whitespace options. Counts too large for 32
// bits are held at the maximum instead of wrapping, both for lengths and for the line number of a
// whole-document range. Only a line feed ends a line here.
std::uint32_t utf16_len(std::string_view text) {
  const std::size_t n = base::utf16_length(text);
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

FormatRange FormatRange::whole_document(std::string_view text) {
  const auto lines = std::count(text.begin(), text.end(), '\n');
  const std::size_t last_lf = text.rfind('\n');
  const std::string_view tail = last_lf == std::string_view::npos ? text : text.substr(last_lf + 1);
  FormatRange range;
  range.end_line = static_cast<std::uint32_t>(
      std::min<std::ptrdiff_t>(lines, std::numeric_limits<std::uint32_t>::max()));
  range.end_character = utf16_len(tail);
  return range;
}

namespace {

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

std::string without_trailing_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t cut = end;
    while (cut > start && is_blank_or_tab(text[cut - 1])) --cut;
    out.append(text.substr(start, cut - start));
    // A last line without a line feed is trimmed but gains none.
    if (lf == std::string_view::npos) break;
    out.push_back('\n');
    start = lf + 1;
  }
  return out;
}

} // namespace

// Blanks go first because one on a last line would stop the line feed loop. With all three options
// set, "a\n \n" becomes "a\n\n", then "a", then "a\n"; an empty text becomes a single line feed.
std::string apply_lsp_whitespace_options(std::string_view text, const FormattingOptions& options) {
  std::string out = options.trim_trailing_whitespace.value_or(false) ? without_trailing_blanks(text)
                                                                     : std::string(text);
  if (options.trim_final_newlines.value_or(false)) {
    while (!out.empty() && out.back() == '\n') out.pop_back();
  }
  if (options.insert_final_newline.value_or(false)) {
    if (out.empty() || out.back() != '\n') out.push_back('\n');
  }
  return out;
}

} // namespace vandrel::ide::format
