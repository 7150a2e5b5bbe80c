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

} // namespace vandrel::base
