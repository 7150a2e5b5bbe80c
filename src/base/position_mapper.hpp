// PositionMapper: a rope-backed converter between byte offsets and protocol
// positions for one text, which also records the text's line-ending style.
// Kept by providers that convert many positions of one document (call and
// type hierarchy). Immutable after construction; safe to read concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/position.hpp"
#include "base/rope.hpp"

namespace vandrel::base {

enum class LineEnding : std::uint8_t {
  Lf = 0, // also a text without any line break
  CrLf = 1,
  Cr = 2,
  Mixed = 3,
};

// Style of a text's breaks: the single kind used, Lf when there is none,
// Mixed when two or more kinds occur.
LineEnding detect_line_ending(std::string_view text);

class PositionMapper {
 public:
  explicit PositionMapper(std::string_view text);

  const Rope& rope() const { return rope_; }
  // Recorded for the holder; the conversions do not consult it.
  LineEnding line_ending() const { return line_ending_; }

  // Clamps the offset to the text; an offset inside a character reports the
  // column of that character's start.
  LineCol byte_to_lsp_pos(std::size_t offset) const;

  // Empty for a line past the last. A column inside a surrogate pair gives the
  // start of that character; a column past the line's end gives the line's
  // end, before its break (the length on the last line).
  std::optional<std::size_t> lsp_pos_to_byte(std::uint32_t line, std::uint32_t character) const;

 private:
  Rope rope_;
  LineEnding line_ending_ = LineEnding::Lf;
};

} // namespace vandrel::base
