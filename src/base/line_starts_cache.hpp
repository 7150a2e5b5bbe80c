// LineStartsCache: the line starts of an open document's rope, built once per
// text change and used by nearly every request on an open document to convert
// between byte offsets and (line, UTF-16 column). Lines end at LF, CR LF or a
// lone CR, as the protocol counts them. Immutable; safe to read concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/position.hpp"

namespace vandrel::base {

class Rope;

class LineStartsCache {
 public:
  explicit LineStartsCache(const Rope& rope);

  const std::vector<std::size_t>& line_starts() const { return line_starts_; }
  std::size_t line_count() const { return line_starts_.size(); }

  // The text or rope passed in must be the one the cache was built from; any
  // other is read only within its own bounds.

  // Clamps past-the-end offsets; an offset inside a character reports the
  // column of that character's start.
  LineCol offset_to_position(std::string_view text, std::size_t offset) const;
  LineCol offset_to_position_rope(const Rope& rope, std::size_t offset) const;

  // A line past the last gives the text length. A column inside a surrogate
  // pair lands just past the character. A column past the line's end gives the
  // end of its content (before CR/LF), on text and on the rope alike: never a
  // place on the next line.
  std::size_t position_to_offset(std::string_view text, std::uint32_t line,
                                 std::uint32_t character) const;
  std::size_t position_to_offset_rope(const Rope& rope, std::uint32_t line,
                                      std::uint32_t character) const;

 private:
  std::vector<std::size_t> line_starts_;
};

} // namespace vandrel::base
