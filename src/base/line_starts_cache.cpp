// Conversions of the open-document line cache, on plain text and on the rope.
// Every access is bounded by the text actually passed in.
#include "base/line_starts_cache.hpp"

#include <algorithm>

#include "base/line_index.hpp"
#include "base/rope.hpp"
#include "base/utf16.hpp"

namespace vandrel::base {

// Copies no text: only the line starts are kept, so each conversion needs the text or rope passed
// in again.
LineStartsCache::LineStartsCache(const Rope& rope) : line_starts_(rope.line_starts()) {}

LineCol LineStartsCache::offset_to_position(std::string_view text, std::size_t offset) const {
  offset = std::min(offset, text.size());
  // The offset is clamped first, so the line lookup and the column count both work from a place
  // inside the text.
  const std::size_t line = line_of_offset(line_starts_, offset);
  return {static_cast<std::uint32_t>(line),
          static_cast<std::uint32_t>(utf16_units_between(text, line_starts_[line], offset))};
}

LineCol LineStartsCache::offset_to_position_rope(const Rope& rope, std::size_t offset) const {
  offset = std::min(offset, rope.len_bytes());
  const std::size_t line = line_of_offset(line_starts_, offset);
  return {static_cast<std::uint32_t>(line),
          static_cast<std::uint32_t>(utf16_units_between(rope, line_starts_[line], offset))};
}

std::size_t LineStartsCache::position_to_offset(std::string_view text, std::uint32_t line,
                                                std::uint32_t character) const {
  // A line past the last is clamped to the end of the text instead of being reported as a failure.
  if (line >= line_starts_.size()) return text.size();
  // A stored start can lie past the end when the text is shorter than the one the cache was built
  // from. This bound also gives the clamp below a valid range.
  const std::size_t start = std::min(line_starts_[line], text.size());
  std::size_t end = text.size();
  if (line + 1 < line_starts_.size()) {
    end = std::clamp(line_starts_[line + 1], start, text.size());
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  }
  // After decides a column that falls inside a surrogate pair. PositionMapper passes Before, so
  // the two converters answer differently there.
  const auto w = walk_utf16_column(text, start, end, character, SurrogateSplit::After);
  return std::min(start + w.bytes, end);
}

std::size_t LineStartsCache::position_to_offset_rope(const Rope& rope, std::uint32_t line,
                                                     std::uint32_t character) const {
  const std::size_t len = rope.len_bytes();
  if (line >= line_starts_.size()) return len;
  const std::size_t start = std::min(line_starts_[line], len);
  std::size_t end = len;
  if (line + 1 < line_starts_.size()) {
    // A column past the line's end is the line's end, never the next line.
    end = std::clamp(line_starts_[line + 1], start, len);
    while (end > start && (rope.byte_at(end - 1) == '\n' || rope.byte_at(end - 1) == '\r')) --end;
  }
  return std::min(start + walk_utf16_column(rope, start, end, character, SurrogateSplit::After).bytes, end);
}

} // namespace vandrel::base
