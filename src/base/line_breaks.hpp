// Line-break scanning shared by the lexer and the parser: LF, CR and CR LF
// all end a line, as perl reads them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vandrel::base {

// First LF or CR at or after `from`, or `s.size()`. Eight bytes at a time:
// comments, POD and heredoc bodies are long runs that contain neither byte.
inline std::size_t find_line_break(std::string_view s, std::size_t from) {
  const std::size_t n = s.size();
  std::size_t p = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (p + 8 <= n) {
      std::uint64_t v;
      std::memcpy(&v, s.data() + p, 8);
      const std::uint64_t lf = v ^ (ones * '\n');
      const std::uint64_t cr = v ^ (ones * '\r');
      const std::uint64_t hit = ((lf - ones) & ~lf & highs) | ((cr - ones) & ~cr & highs);
      // The lowest flagged byte is always a true match (false positives only
      // appear above a real one), so the first break is exact.
      if (hit != 0) return p + (static_cast<std::size_t>(std::countr_zero(hit)) >> 3);
      p += 8;
    }
  }
  while (p < n && s[p] != '\n' && s[p] != '\r') ++p;
  return p;
}

// Offset after the line break at `at` (LF, CR, or CR LF); the end of `s`
// when `at` is there.
inline std::size_t past_line_break(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  if (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') return at + 2;
  return at + 1;
}

// Bit 7 of each byte of the result is set where `v` has a zero byte, and
// nowhere else.
constexpr std::uint64_t zero_bytes(std::uint64_t v) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((v & low7) + low7) | v | low7);
}

// The outcome of `find_lf_line`: where the line starts (npos: no such line
// before the limit), and whether the text searched had only LF breaks.
struct LineSearch {
  std::size_t found = std::string_view::npos;
  bool lf_only = true;
};

// From the line start `from`, the first line whose whole text is `word`
// (non-empty, without line breaks) and that starts at or before `limit`.
// Eight bytes at a time, looking only at the byte after each LF, so lines
// cost nothing by themselves. Text with a CR is not searched: `lf_only` is
// then false and the caller reads it line by line.
inline LineSearch find_lf_line(std::string_view s, std::size_t from, std::string_view word,
                               std::size_t limit = std::string_view::npos) {
  const std::size_t n = s.size();
  const std::size_t m = word.size();
  auto is_line = [&](std::size_t at) {
    if (at + m > n || s[at] != word[0] || s.compare(at, m, word) != 0) return false;
    return at + m == n || s[at + m] == '\n' || s[at + m] == '\r';
  };
  if (from > n || m == 0) return {};
  if (from <= limit && is_line(from)) return {from, true};
  std::size_t p = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    while (p + 8 <= n) {
      std::uint64_t v;
      std::memcpy(&v, s.data() + p, 8);
      if (zero_bytes(v ^ (ones * '\r')) != 0) return {std::string_view::npos, false};
      for (std::uint64_t lf = zero_bytes(v ^ (ones * '\n')); lf != 0; lf &= lf - 1) {
        const std::size_t start = p + (static_cast<std::size_t>(std::countr_zero(lf)) >> 3) + 1;
        if (start > limit) return {};
        if (is_line(start)) return {start, true};
      }
      p += 8;
    }
  }
  for (; p < n; ++p) {
    if (s[p] == '\r') return {std::string_view::npos, false};
    if (s[p] != '\n') continue;
    if (p + 1 > limit) return {};
    if (is_line(p + 1)) return {p + 1, true};
  }
  return {};
}

} // namespace vandrel::base
