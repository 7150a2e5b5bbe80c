// `SharedLineStarts`: the line starts of a document's text, immutable and
// shared by the stored record and every snapshot made of it (a large file's
// table is copied once per keystroke otherwise). Reads like a
// `const base::LineStartsCache`.
// Thread-safety: immutable; copies may be read and dropped on any thread.
#pragma once

#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::documents {

class SharedLineStarts {
public:
  SharedLineStarts() : SharedLineStarts(base::LineStartsCache(base::Rope())) {}
  SharedLineStarts(base::LineStartsCache lines)
      : lines_(std::make_shared<const base::LineStartsCache>(std::move(lines))) {}

  const base::LineStartsCache& get() const { return *lines_; }
  operator const base::LineStartsCache&() const { return *lines_; }

  const std::vector<std::size_t>& line_starts() const { return lines_->line_starts(); }
  std::size_t line_count() const { return lines_->line_count(); }
  base::LineCol offset_to_position(std::string_view text, std::size_t offset) const {
    return lines_->offset_to_position(text, offset);
  }
  base::LineCol offset_to_position_rope(const base::Rope& rope, std::size_t offset) const {
    return lines_->offset_to_position_rope(rope, offset);
  }
  std::size_t position_to_offset(std::string_view text, std::uint32_t line, std::uint32_t character) const {
    return lines_->position_to_offset(text, line, character);
  }
  std::size_t position_to_offset_rope(const base::Rope& rope, std::uint32_t line, std::uint32_t character) const {
    return lines_->position_to_offset_rope(rope, line, character);
  }

private:
  // Never null; a moved-from value is only assigned to or dropped.
  std::shared_ptr<const base::LineStartsCache> lines_;
};

} // namespace vandrel::documents
