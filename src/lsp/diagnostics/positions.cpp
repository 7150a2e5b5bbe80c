// Findings placed in their text.
#include "lsp/diagnostics/positions.hpp"

#include <algorithm>

#include "base/line_starts_cache.hpp"
#include "base/utf16.hpp"

namespace vandrel::lsp {

namespace {

// Byte offsets to protocol positions (UTF-16 columns) for many offsets of
// one text: offsets are visited in ascending order and each column counted
// on from the previous offset of its line, so a long line (generated code)
// is walked once, not once per diagnostic on it.
class PositionConverter {
public:
  PositionConverter(std::string_view text, const base::LineStartsCache& lines)
      : text_(text), line_starts_(lines.line_starts()) {}
  server::LspPosition at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    const std::size_t line = line_of(offset);
    std::size_t from = line_starts_.empty() ? 0 : line_starts_[line];
    std::size_t column = 0;
    if (line == last_line_ && offset >= last_offset_) {
      from = last_offset_;
      column = last_column_;
    }
    column += base::utf16_units_between(text_, from, offset);
    last_line_ = line;
    last_offset_ = offset;
    last_column_ = column;
    return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
  }

private:
  // Offsets mostly come in order, a few lines apart: the search goes on
  // from the last one's line in steps that double (1, 2, 4, ... lines),
  // then halves the last step; anywhere else the whole list is searched.
  std::size_t line_of(std::size_t offset) const {
    const std::size_t count = line_starts_.size();
    if (last_line_ < count && line_starts_[last_line_] <= offset) {
      std::size_t low = last_line_; // its start is at or before `offset`
      std::size_t step = 1;
      while (low + step < count && line_starts_[low + step] <= offset) {
        low += step;
        step *= 2;
      }
      const auto end = line_starts_.begin() + static_cast<std::ptrdiff_t>(std::min(count, low + step));
      const auto it = std::upper_bound(line_starts_.begin() + static_cast<std::ptrdiff_t>(low + 1), end, offset);
      return static_cast<std::size_t>(it - line_starts_.begin()) - 1;
    }
    const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    return it == line_starts_.begin() ? 0 : static_cast<std::size_t>(it - line_starts_.begin()) - 1;
  }

  std::string_view text_;
  const std::vector<std::size_t>& line_starts_;
  std::size_t last_line_ = static_cast<std::size_t>(-1);
  std::size_t last_offset_ = 0;
  std::size_t last_column_ = 0;
};

// Offsets taken in the order given cost a walk from their line's start
// each time one comes before the one before it: a few such steps back (a
// list of findings made by several passes, each in order) cost less than
// sorting, many (a long generated line) more.
constexpr std::size_t kStepsBackUnsorted = 16;

} // namespace

std::vector<server::LspPosition> positions_of_offsets(const std::vector<std::size_t>& offsets, std::string_view text,
                                                         const base::LineStartsCache& lines) {
  std::size_t steps_back = 0;
  for (std::size_t i = 1; i < offsets.size() && steps_back <= kStepsBackUnsorted; ++i)
    if (offsets[i] < offsets[i - 1]) ++steps_back;
  if (steps_back <= kStepsBackUnsorted) {
    std::vector<server::LspPosition> out;
    out.reserve(offsets.size());
    PositionConverter converter(text, lines);
    for (const std::size_t offset : offsets) out.push_back(converter.at(offset));
    return out;
  }
  std::vector<std::pair<std::size_t, std::size_t>> order; // (offset, slot)
  order.reserve(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) order.emplace_back(offsets[i], i);
  std::sort(order.begin(), order.end());
  std::vector<server::LspPosition> out(offsets.size());
  PositionConverter converter(text, lines);
  for (const auto& [offset, slot] : order) out[slot] = converter.at(offset);
  return out;
}

} // namespace vandrel::lsp
