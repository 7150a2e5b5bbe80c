// UTF-16 measures and the LF-only conversions. Every walk decodes with
// decode_utf8, so plain-text and rope walks agree on malformed bytes too.
#include "base/utf16.hpp"

#include <algorithm>

#include "base/rope.hpp"
#include "base/utf8.hpp"

namespace vandrel::base {

namespace {

// Decode with an ASCII fast path; most source text is ASCII.
inline Utf8Char next_char(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return {b, 1};
  return decode_utf8(s, at);
}

std::size_t count_lf(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Content end of the segment [start, end): drop one trailing LF, then one CR.
std::size_t content_end(std::string_view text, std::size_t start, std::size_t end) {
  if (end > start && text[end - 1] == '\n') --end;
  if (end > start && text[end - 1] == '\r') --end;
  return end;
}

// Offset just past the LF that ends the segment starting at `start`, or the
// text length when the segment is the last one.
std::size_t segment_end(std::string_view text, std::size_t start) {
  const std::size_t lf = text.find('\n', start);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// One step of a column walk. Returns false when the walk stops before `c`.
inline bool take(Utf8Char c, std::uint32_t column, SurrogateSplit split, Utf16Walk& w) {
  const std::uint32_t width = utf16_width(c.cp);
  if (split == SurrogateSplit::After ? w.units >= column : w.units + width > column) return false;
  w.units += width;
  w.bytes += c.len;
  return true;
}

} // namespace

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = next_char(text, i);
    units += utf16_width(c.cp);
    i += c.len;
  }
  return units;
}

Utf16Walk walk_utf16_column(std::string_view text, std::size_t from, std::size_t limit,
                            std::uint32_t column, SurrogateSplit split) {
  limit = std::min(limit, text.size());
  const std::string_view bounded = text.substr(0, limit);
  Utf16Walk w;
  for (std::size_t i = from; i < limit;) {
    const auto c = next_char(bounded, i);
    if (!take(c, column, split, w)) break;
    i += c.len;
  }
  return w;
}

Utf16Walk walk_utf16_column(const Rope& rope, std::size_t from, std::size_t limit,
                            std::uint32_t column, SurrogateSplit split) {
  Utf16Walk w;
  // Chunks never split a valid character, so each piece decodes on its own.
  for (const std::string_view piece : rope.slice(from, limit).chunks()) {
    for (std::size_t i = 0; i < piece.size();) {
      const auto c = next_char(piece, i);
      if (!take(c, column, split, w)) return w;
      i += c.len;
    }
  }
  return w;
}

std::size_t utf16_units_between(std::string_view text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  std::size_t units = 0;
  for (std::size_t i = from; i < to;) {
    const auto c = next_char(text, i);
    if (i + c.len > to) break; // `to` falls inside this character
    units += utf16_width(c.cp);
    i += c.len;
  }
  return units;
}

std::size_t utf16_units_between(const Rope& rope, std::size_t from, std::size_t to) {
  to = std::min(to, rope.len_bytes());
  std::size_t units = 0;
  // The slice runs to the rope's end so the character holding `to` decodes whole.
  auto chunks = rope.slice(from, rope.len_bytes()).chunks();
  for (auto it = chunks.begin(); it != chunks.end(); ++it) {
    const std::string_view piece = *it;
    const std::size_t base = it.offset();
    if (base >= to) break;
    for (std::size_t i = 0; i < piece.size();) {
      const auto c = next_char(piece, i);
      if (base + i + c.len > to) return units;
      units += utf16_width(c.cp);
      i += c.len;
    }
  }
  return units;
}

// --- LF-only conversions ----------------------------------------------------

LineCol text_end_utf16_line_col(std::string_view text) {
  if (text.empty()) return {0, 0};
  const std::size_t lfs = count_lf(text);
  if (text.back() == '\n') return {static_cast<std::uint32_t>(lfs), 0};
  const std::size_t last_lf = text.rfind('\n');
  const std::size_t start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  const std::size_t end = content_end(text, start, text.size());
  return {static_cast<std::uint32_t>(lfs),
          static_cast<std::uint32_t>(utf16_length(text.substr(start, end - start)))};
}

LineCol offset_to_utf16_line_col(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text_end_utf16_line_col(text);
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = count_lf(before);
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  if (offset == start) return {static_cast<std::uint32_t>(line), 0};
  const std::size_t end = content_end(text, start, segment_end(text, start));
  // Inside the break (the CR of CR LF, or the LF): the end of the content.
  const std::size_t upto = std::min(offset, end);
  return {static_cast<std::uint32_t>(line),
          static_cast<std::uint32_t>(utf16_units_between(text, start, upto))};
}

std::size_t utf16_line_col_to_offset(std::string_view text, std::uint32_t line,
                                     std::uint32_t character) {
  std::size_t start = 0;
  for (std::uint32_t n = 0; n < line; ++n) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return text.size();
    start = lf + 1;
  }
  // No segment follows a final LF (nor exists in the empty text).
  if (start >= text.size()) return text.size();
  if (character == 0) return start;
  const std::size_t end = content_end(text, start, segment_end(text, start));
  return start + walk_utf16_column(text, start, end, character, SurrogateSplit::Before).bytes;
}

} // namespace vandrel::base
