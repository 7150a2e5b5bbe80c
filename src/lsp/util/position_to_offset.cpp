// Scans from the start; CR LF is one break, a lone CR ends a line.
#include "lsp/util/position_to_offset.hpp"

#include "base/utf16.hpp"
#include "base/utf8.hpp"

namespace vandrel::lsp {

// Walks the text once, tracking the line and UTF-16 column, and returns the byte offset where both
// match. A column inside a surrogate pair, or past its line's end, matches nowhere and gives
// nothing.
std::optional<std::size_t> position_to_offset(std::string_view text, std::uint32_t line, std::uint32_t character) {
  std::uint32_t cur_line = 0;
  std::uint64_t column = 0;
  std::size_t offset = 0;
  bool prev_cr = false;
  while (offset < text.size()) {
    auto ch = base::decode_utf8(text, offset);
    std::size_t len = ch.len == 0 ? 1 : ch.len;
    if (ch.cp == U'\n' && prev_cr) {
      prev_cr = false;
      offset += len;
      continue;
    }
    if (cur_line == line && column == character) return offset;
    if (ch.cp == U'\n' || ch.cp == U'\r') {
      ++cur_line;
      column = 0;
    } else if (cur_line == line) {
      column += base::utf16_width(ch.cp);
    }
    prev_cr = ch.cp == U'\r';
    offset += len;
  }
  if (cur_line == line && column == character) return text.size();
  return std::nullopt;
}

} // namespace vandrel::lsp
