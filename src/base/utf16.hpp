// UTF-16 measures of UTF-8 text, and the LF-only offset <-> (line, UTF-16
// column) conversions that need no prepared index (each call scans the text).
// The walkers at the bottom are the building blocks the line indexes and the
// position mapper share, on plain text and on a rope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/position.hpp"

namespace vandrel::base {

class Rope;

// UTF-16 code units of one scalar: 2 above U+FFFF, else 1.
inline constexpr std::uint32_t utf16_width(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }

// UTF-16 length of UTF-8 text; a malformed byte counts as one U+FFFD.
std::size_t utf16_length(std::string_view text);

// --- Conversions on plain text with LF-only lines -------------------------
// Lines are the segments cut after every LF (no segment after a final LF, none
// for the empty text). A segment's content drops one trailing LF and then one
// trailing CR, so CR LF ends a line and a CR just before the end of the text is
// not content; any other CR, and VT, FF, NEL, LS, PS, are ordinary characters.

// (line, column) of the end of the text: (0, 0) when empty; (number of LFs, 0)
// when it ends in LF; otherwise the last segment and its content's length.
LineCol text_end_utf16_line_col(std::string_view text);

// Offsets at or past the end give text_end_utf16_line_col. An offset inside a
// character reports that character's column; one inside a line break reports
// the end of the line's content.
LineCol offset_to_utf16_line_col(std::string_view text, std::size_t offset);

// A line past the last gives the text length. A column inside a surrogate pair
// gives the start of that character; a column past the content gives the end of
// the content (before the line's CR or LF).
std::size_t utf16_line_col_to_offset(std::string_view text, std::uint32_t line,
                                     std::uint32_t character);

// --- Shared walkers -----------------------------------------------------
// Where a column that falls between the two halves of a surrogate pair lands.
enum class SurrogateSplit : std::uint8_t {
  Before, // at the start of the character
  After,  // just past the character
};

struct Utf16Walk {
  std::size_t bytes = 0; // bytes walked from the starting offset
  std::size_t units = 0; // UTF-16 units of the characters walked
};

// Walks whole characters from `from` towards `limit` until `column` UTF-16
// units are reached (or the split policy stops it inside a pair) or `limit` is
// reached. Never reads at or past `limit`.
Utf16Walk walk_utf16_column(std::string_view text, std::size_t from, std::size_t limit,
                            std::uint32_t column, SurrogateSplit split);
Utf16Walk walk_utf16_column(const Rope& rope, std::size_t from, std::size_t limit,
                            std::uint32_t column, SurrogateSplit split);

// UTF-16 units of the characters that start at or after `from` and end at or
// before `to`: an offset inside a character counts only the characters before
// it. Offsets are clamped to the text.
std::size_t utf16_units_between(std::string_view text, std::size_t from, std::size_t to);
std::size_t utf16_units_between(const Rope& rope, std::size_t from, std::size_t to);

} // namespace vandrel::base
