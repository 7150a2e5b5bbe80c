// Protocol positions of byte offsets in one text: through an open
// document's line starts when the caller has them, else through an index
// of the text made on the first question. Not thread-safe (the index is
// made lazily); the text and the line starts must outlive the object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/line_index.hpp"
#include "base/line_starts_cache.hpp"
#include "base/wire_location.hpp"

namespace vandrel::base {

class OffsetPositions {
 public:
  OffsetPositions(std::string_view text, const LineStartsCache* lines) : text_(text), lines_(lines) {}

  LineCol at(std::size_t offset) const {
    if (lines_) return lines_->offset_to_position(text_, offset);
    if (!own_) own_.emplace(std::string(text_));
    return own_->offset_to_position(offset);
  }

  WireRange range(std::size_t start, std::size_t end) const {
    const LineCol a = at(start);
    const LineCol b = at(end);
    return {{a.line, a.column}, {b.line, b.column}};
  }

 private:
  std::string_view text_;
  const LineStartsCache* lines_;
  mutable std::optional<LineIndex> own_;
};

} // namespace vandrel::base
