// ByteSpan: a half-open range of byte offsets into a UTF-8 source text.
// It is the location of every syntax-tree node, so it stays a trivially
// copyable pair that hashes and compares by both ends.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>

namespace vandrel::base {

struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0; // just past the last byte

  constexpr std::size_t len() const { return end > start ? end - start : 0; }
  constexpr bool empty() const { return end <= start; }
  // True when `offset` lies in [start, end).
  constexpr bool contains(std::size_t offset) const { return offset >= start && offset < end; }

  friend constexpr bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// Hash of both ends together (the semantic layer keys tables by span).
struct ByteSpanHash {
  std::size_t operator()(const ByteSpan& s) const noexcept {
    // 64-bit mix of the two words; spans of nearby nodes differ in few bits.
    std::size_t h = s.start * 0x9E3779B97F4A7C15ull;
    h ^= s.end + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
  }
};

// Debug form: "ByteSpan { start: 1, end: 4 }".
std::ostream& operator<<(std::ostream& os, const ByteSpan& span);

} // namespace vandrel::base

template <>
struct std::hash<vandrel::base::ByteSpan> : vandrel::base::ByteSpanHash {};
