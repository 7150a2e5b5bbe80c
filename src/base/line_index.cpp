// Line-start tables and the conversions of the two text line indexes.
#include "base/line_index.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/common_ends.hpp"
#include "base/utf16.hpp"

namespace vandrel::base {

std::size_t line_of_offset(const std::vector<std::size_t>& line_starts, std::size_t offset) {
  const auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  const auto after = static_cast<std::size_t>(it - line_starts.begin());
  return after == 0 ? 0 : after - 1;
}

namespace perl_line_index {

LineIndex::LineIndex(std::string_view text) : text_len_(text.size()) {
  line_starts_.push_back(0);
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    line_starts_.push_back(i + 1);
}

LineIndex LineIndex::edited(std::string_view new_text, std::size_t start, std::size_t old_end,
                            std::size_t new_end) const {
  LineIndex out;
  out.text_len_ = new_text.size();
  out.line_starts_.reserve(line_starts_.size() + 8);
  // A line start s follows the break at s - 1: kept when that break lies
  // before the edit, shifted when it lies after the replaced bytes.
  auto kept_end = std::upper_bound(line_starts_.begin(), line_starts_.end(), start);
  out.line_starts_.assign(line_starts_.begin(), kept_end);
  const std::string_view inserted = new_text.substr(start, new_end - start);
  for (std::size_t i = inserted.find('\n'); i != std::string_view::npos; i = inserted.find('\n', i + 1))
    out.line_starts_.push_back(start + i + 1);
  const auto shifted = std::upper_bound(line_starts_.begin(), line_starts_.end(), old_end);
  // Copied as a block, then moved in place: every keystroke shifts the
  // lines after it, and a push per line costs several times as much.
  const std::size_t at = out.line_starts_.size();
  out.line_starts_.insert(out.line_starts_.end(), shifted, line_starts_.end());
  for (std::size_t* p = out.line_starts_.data() + at, *end = out.line_starts_.data() + out.line_starts_.size(); p != end; ++p)
    *p = *p - old_end + new_end;
  return out;
}

LineCol LineIndex::line_col(std::size_t offset) const {
  const std::size_t line = line_of(offset);
  return {static_cast<std::uint32_t>(line),
          static_cast<std::uint32_t>(offset - line_starts_[line])};
}

} // namespace perl_line_index

namespace {

// Scans `text` from `from`, where a line starts or the scan stands after a
// whole break, and appends the line starts found; stops at the first such
// position at or past `stop` and returns it (the text's size when it ran
// to the end).
std::size_t scan_line_starts(std::string_view text, std::size_t from, std::size_t stop,
                             std::vector<std::size_t>& starts) {
  const std::size_t n = text.size();
  // Jumps from break to break: a byte loop over a large file costs more
  // than the rest of a request that needs its positions.
  const auto next = [&](char c, std::size_t at) {
    if (at >= n) return n;
    const void* hit = std::memchr(text.data() + at, c, n - at);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
  };
  std::size_t i = from;
  std::size_t lf = next('\n', i);
  std::size_t cr = next('\r', i);
  while (true) {
    const std::size_t at = std::min(lf, cr);
    if (at >= n || at >= stop) return stop >= n ? n : std::max(i, stop);
    i = at + 1;
    if (at == cr) {
      if (i < n && text[i] == '\n') ++i;
      cr = next('\r', i);
    }
    if (lf < i) lf = next('\n', i);
    starts.push_back(i);
  }
}

} // namespace

LineIndex::LineIndex(std::string text) : text_(std::move(text)) {
  // Sized from the breaks counted first: the workspace index keeps one per
  // file, and a table grown by doubling holds up to twice its lines.
  const auto lf = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n'));
  const auto cr = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\r'));
  line_starts_.reserve(1 + lf + cr);
  line_starts_.push_back(0);
  scan_line_starts(text_, 0, text_.size(), line_starts_);
  // A CR LF counted twice above: the table holds fewer lines than reserved.
  if (cr != 0 && lf != 0) line_starts_.shrink_to_fit();
}

LineIndex::LineIndex(std::string text, const LineIndex& previous) : text_(std::move(text)) {
  const std::string_view now = text_;
  const std::string_view before = previous.text_;
  const std::size_t prefix = common_prefix(now, before, std::min(now.size(), before.size()));
  const std::size_t suffix = common_suffix(now, before, std::min(now.size(), before.size()) - prefix);
  // A start s depends on the bytes at s - 1 and s (a lone CR ends a line
  // only when no LF follows): the starts below `prefix` are shared, and the
  // last of them is where the scan resumes.
  const auto& old_starts = previous.line_starts_;
  // The first start, 0, stands whatever the bytes.
  const auto kept = std::max(old_starts.begin() + 1, std::lower_bound(old_starts.begin(), old_starts.end(), prefix));
  line_starts_.reserve(old_starts.size() + 8);
  line_starts_.assign(old_starts.begin(), kept);
  const std::size_t resume = line_starts_.back();
  // Past the changed bytes, once the byte before the scan is shared too,
  // the scan would find what it found in the previous text, shifted.
  const std::size_t changed_end = now.size() - suffix;
  const std::size_t stopped = scan_line_starts(now, resume, changed_end + 1, line_starts_);
  if (stopped >= now.size()) return;
  const std::size_t old_stopped = stopped - now.size() + before.size();
  for (auto it = std::upper_bound(old_starts.begin(), old_starts.end(), old_stopped); it != old_starts.end(); ++it)
    line_starts_.push_back(*it - before.size() + now.size());
}

LineCol LineIndex::offset_to_position(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const std::size_t line = line_of_offset(line_starts_, offset);
  return {static_cast<std::uint32_t>(line),
          static_cast<std::uint32_t>(utf16_units_between(text_, line_starts_[line], offset))};
}

std::optional<std::size_t> LineIndex::position_to_offset(std::uint32_t line,
                                                         std::uint32_t character) const {
  if (line >= line_starts_.size()) return std::nullopt;
  const std::size_t start = line_starts_[line];
  const std::size_t end = line + 1 < line_starts_.size() ? line_starts_[line + 1] : text_.size();
  const auto w = walk_utf16_column(text_, start, end, character, SurrogateSplit::After);
  // The walk stops once it reaches the column; overshooting means the column
  // split a surrogate pair, falling short means it lies past the line.
  if (w.units != character) return std::nullopt;
  return start + w.bytes;
}

} // namespace vandrel::base
