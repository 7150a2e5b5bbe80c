// Byte offsets to protocol positions over one text whose lines end at line
// feeds (a carriage return before one is not counted in a column). Built
// once per request; lookups are a binary search and a walk of one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/line_index.hpp"
#include "base/utf16.hpp"
#include "base/wire_location.hpp"

namespace vandrel::ide::editing {

class LinePositions {
 public:
  explicit LinePositions(std::string_view text) : text_(text), index_(text) {}

  // The line and UTF-16 column of `offset` (clamped to the text); an offset
  // inside a character counts as that character's start.
  base::WirePosition position(std::size_t offset) const {
    if (offset > text_.size()) offset = text_.size();
    // Between the carriage return and the line feed of a CRLF ending is no
    // place on the line: it is the line's end, before the carriage return.
    if (offset > 0 && offset < text_.size() && text_[offset] == '\n' && text_[offset - 1] == '\r') --offset;
    const std::size_t line = index_.line_of(offset);
    const std::size_t start = index_.line_starts()[line];
    return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(base::utf16_units_between(text_, start, offset))};
  }
  base::WireRange range(std::size_t start, std::size_t end) const { return {position(start), position(end)}; }

  std::size_t line_count() const { return index_.line_count(); }
  std::size_t line_start(std::size_t line) const { return index_.line_starts()[line]; }
  // The line's text without its line feed and a carriage return before it.
  std::string_view line_text(std::size_t line) const {
    const std::size_t start = line_start(line);
    std::size_t end = line + 1 < line_count() ? line_start(line + 1) - 1 : text_.size();
    if (end > start && text_[end - 1] == '\r' && (line + 1 < line_count())) --end;
    return text_.substr(start, end - start);
  }

 private:
  std::string_view text_;
  base::perl_line_index::LineIndex index_;
};

} // namespace vandrel::ide::editing
