// Line-ending detection and the rope-backed position conversions.
#include "base/position_mapper.hpp"

#include <algorithm>

#include "base/utf16.hpp"

namespace vandrel::base {

LineEnding detect_line_ending(std::string_view text) {
  std::size_t lf = 0, crlf = 0, cr = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lf;
    } else if (text[i] == '\r') {
      // A CR LF pair counts as one break, and the LF is skipped so that it is not counted again.
      // "a\r\nb\n" gives crlf = 1 and lf = 1, hence Mixed.
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++crlf;
        ++i;
      } else {
        ++cr;
      }
    }
  }
  // Each comparison adds 0 or 1, so this is the number of different kinds, not of breaks.
  const int kinds = (lf > 0) + (crlf > 0) + (cr > 0);
  if (kinds > 1) return LineEnding::Mixed;
  if (crlf > 0) return LineEnding::CrLf;
  if (cr > 0) return LineEnding::Cr;
  return LineEnding::Lf;
}

PositionMapper::PositionMapper(std::string_view text)
    : rope_(text), line_ending_(detect_line_ending(text)) {}

LineCol PositionMapper::byte_to_lsp_pos(std::size_t offset) const {
  offset = std::min(offset, rope_.len_bytes());
  const std::size_t line = rope_.byte_to_line(offset);
  const std::size_t start = rope_.line_to_byte(line);
  return {static_cast<std::uint32_t>(line),
          static_cast<std::uint32_t>(utf16_units_between(rope_, start, offset))};
}

std::optional<std::size_t> PositionMapper::lsp_pos_to_byte(std::uint32_t line,
                                                           std::uint32_t character) const {
  // Unlike LineStartsCache, which clamps such a line to the end of the text, this reports it as
  // having no offset.
  if (line >= rope_.len_lines()) return std::nullopt;
  const std::size_t start = rope_.line_to_byte(line);
  // Widened before adding, so the sum cannot wrap at 32 bits. On the last line the rope answers
  // with its length, so no separate case is needed.
  std::size_t end = rope_.line_to_byte(std::size_t{line} + 1);
  // A column past the line's end is the line's end, never the next line.
  while (end > start && (rope_.byte_at(end - 1) == '\n' || rope_.byte_at(end - 1) == '\r')) --end;
  // The walk starts at the line's first byte and yields a byte count relative to it, hence the
  // added start.
  return std::min(start + walk_utf16_column(rope_, start, end, character, SurrogateSplit::Before).bytes, end);
}

} // namespace vandrel::base
