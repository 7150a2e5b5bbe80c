// Line diff (Myers' greedy algorithm over the lines between the common head
// and tail) and the edits it yields.
#include "ide/format/minimal_edits.hpp"

#include "base/utf16.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vandrel::ide::format {
namespace {

// Lines with their breaks; the last may have none.
std::vector<std::string_view> protocol_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view without_break(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

struct LinePosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// The protocol position where line `k` of `lines` starts; the end of the text
// for k equal to the line count.
LinePosition position_of_line(const std::vector<std::string_view>& lines, std::size_t k) {
  if (k < lines.size() || lines.empty()) return {static_cast<std::uint32_t>(k), 0};
  const std::string_view last = lines.back();
  if (without_break(last).size() != last.size()) return {static_cast<std::uint32_t>(k), 0};
  return {static_cast<std::uint32_t>(k - 1), utf16_len(last)};
}

struct Hunk {
  std::size_t old_begin, old_end, new_begin, new_end;
};

// Runs of differing lines between a[lo_a, hi_a) and b[lo_b, hi_b), by the
// shortest edit script; past `max_cost` changes the whole span is one run.
std::vector<Hunk> diff_middle(const std::vector<std::string_view>& a, std::size_t lo_a, std::size_t hi_a,
                              const std::vector<std::string_view>& b, std::size_t lo_b, std::size_t hi_b) {
  const auto n = static_cast<std::ptrdiff_t>(hi_a - lo_a);
  const auto m = static_cast<std::ptrdiff_t>(hi_b - lo_b);
  if (n == 0 && m == 0) return {};
  if (n == 0 || m == 0) return {{lo_a, hi_a, lo_b, hi_b}};
  // The work is (n + m) per unit of cost and the trace grows with its
  // square; both stay bounded.
  const std::ptrdiff_t max_cost =
      std::min<std::ptrdiff_t>(n + m, std::clamp<std::ptrdiff_t>(20'000'000 / (n + m), 64, 1000));
  const std::ptrdiff_t offset = max_cost + 1;
  std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * max_cost + 3), 0);
  // trace[d]: the furthest x on diagonals -d..d after cost d.
  std::vector<std::vector<std::ptrdiff_t>> trace;
  auto eq = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
    return a[lo_a + static_cast<std::size_t>(x)] == b[lo_b + static_cast<std::size_t>(y)];
  };
  std::ptrdiff_t found = -1;
  for (std::ptrdiff_t d = 0; d <= max_cost && found < 0; ++d) {
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      const auto at = [&](std::ptrdiff_t kk) -> std::ptrdiff_t& { return v[static_cast<std::size_t>(kk + offset)]; };
      std::ptrdiff_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && eq(x, y)) ++x, ++y;
      at(k) = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    const auto from = v.begin() + (offset - d);
    trace.emplace_back(from, from + (2 * d + 1));
  }
  if (found < 0) return {{lo_a, hi_a, lo_b, hi_b}};

  // Walk back from the end: each step of cost one deletes a line of `a` or
  // inserts one of `b`, after (before, going back) a run of equal lines.
  std::vector<bool> old_changed(static_cast<std::size_t>(n), false), new_changed(static_cast<std::size_t>(m), false);
  std::ptrdiff_t x = n, y = m;
  for (std::ptrdiff_t d = found; d > 0; --d) {
    const auto& prev = trace[static_cast<std::size_t>(d - 1)];
    const auto at = [&](std::ptrdiff_t kk) { return prev[static_cast<std::size_t>(kk + d - 1)]; };
    const std::ptrdiff_t k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const std::ptrdiff_t prev_k = down ? k + 1 : k - 1;
    const std::ptrdiff_t prev_x = at(prev_k);
    const std::ptrdiff_t prev_y = prev_x - prev_k;
    const std::ptrdiff_t mid_x = down ? prev_x : prev_x + 1;
    while (x > mid_x) --x, --y;
    if (down) new_changed[static_cast<std::size_t>(prev_y)] = true;
    else old_changed[static_cast<std::size_t>(prev_x)] = true;
    x = prev_x;
    y = prev_y;
  }
  // Group the changed lines into runs between equal lines.
  std::vector<Hunk> hunks;
  std::ptrdiff_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && !old_changed[static_cast<std::size_t>(i)] && !new_changed[static_cast<std::size_t>(j)]) {
      ++i, ++j;
      continue;
    }
    Hunk h{lo_a + static_cast<std::size_t>(i), 0, lo_b + static_cast<std::size_t>(j), 0};
    while ((i < n && old_changed[static_cast<std::size_t>(i)]) || (j < m && new_changed[static_cast<std::size_t>(j)])) {
      while (i < n && old_changed[static_cast<std::size_t>(i)]) ++i;
      while (j < m && new_changed[static_cast<std::size_t>(j)]) ++j;
    }
    h.old_end = lo_a + static_cast<std::size_t>(i);
    h.new_end = lo_b + static_cast<std::size_t>(j);
    hunks.push_back(h);
  }
  return hunks;
}

} // namespace

std::vector<FormatTextEdit> line_diff_edits(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return {};
  const auto a = protocol_lines(old_text);
  const auto b = protocol_lines(new_text);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  std::vector<FormatTextEdit> edits;
  for (const Hunk& h : diff_middle(a, head, a.size() - tail, b, head, b.size() - tail)) {
    std::string replacement;
    for (std::size_t k = h.new_begin; k < h.new_end; ++k) replacement += b[k];
    const auto start = position_of_line(a, h.old_begin);
    const auto end = position_of_line(a, h.old_end);
    edits.push_back({std::move(replacement), {start.line, start.character, end.line, end.character}});
  }
  return edits;
}

std::string apply_format_edits(std::string_view text, const std::vector<FormatTextEdit>& edits) {
  struct Span {
    std::size_t start, end;
    const std::string* replacement;
  };
  std::vector<Span> spans;
  spans.reserve(edits.size());
  for (const auto& e : edits) {
    const std::size_t start = base::utf16_line_col_to_offset(text, e.range.start_line, e.range.start_character);
    const std::size_t end = base::utf16_line_col_to_offset(text, e.range.end_line, e.range.end_character);
    spans.push_back({start, std::max(start, end), &e.new_text});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& l, const Span& r) { return l.start < r.start; });
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const auto& s : spans) {
    if (s.start < at) continue; // overlapping: the earlier edit stands
    out.append(text.substr(at, s.start - at));
    out += *s.replacement;
    at = s.end;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

std::vector<FormatTextEdit> minimize_edits(std::string_view text, const std::vector<FormatTextEdit>& edits) {
  if (edits.empty()) return {};
  return line_diff_edits(text, apply_format_edits(text, edits));
}

} // namespace vandrel::ide::format
