// Scans for a few kinds of byte over long texts: a whole document arrives in
// every full-synchronisation change and is read several times on the way
// in, so these go sixteen bytes at a time where the machine allows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vandrel::base {

// A byte a JSON string scan stops at: a quote, an escape's backslash, or a
// control character (which JSON forbids raw inside a string).
inline constexpr bool is_json_string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

#if defined(__SSE2__)
// The JSON string stops among sixteen bytes, one bit each, lowest first.
inline unsigned json_string_stops(__m128i v) {
  // Unsigned v <= 0x1F exactly when min(v, 0x1F) == v.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i quote_or_backslash =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quote_or_backslash, control)));
}
#endif

// The first JSON string stop at or after `at`, or `s.size()` when none.
inline std::size_t next_json_string_stop(std::string_view s, std::size_t at) {
#if defined(__SSE2__)
  while (at + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    if (const unsigned mask = json_string_stops(v)) return at + static_cast<std::size_t>(std::countr_zero(mask));
    at += 16;
  }
#endif
  while (at < s.size() && !is_json_string_stop(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

// Copies the bytes of `s` from `at` up to its next JSON string stop or
// byte with its high bit set (a character a decoder checks on its own) to
// `dst`, and returns that byte's offset (or `s.size()`), with `dst` moved
// past the copy. One pass does the copy, the search and the ASCII check.
// Whole blocks are stored before the stop is known: `dst` must have room
// for sixteen bytes beyond the run.
inline std::size_t copy_to_json_string_stop_or_high(std::string_view s, std::size_t at, char*& dst) {
#if defined(__SSE2__)
  while (at + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    if (const unsigned mask = json_string_stops(v) | static_cast<unsigned>(_mm_movemask_epi8(v))) {
      const auto run = static_cast<std::size_t>(std::countr_zero(mask));
      dst += run;
      return at + run;
    }
    at += 16;
    dst += 16;
  }
#endif
  while (at < s.size()) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (is_json_string_stop(c) || c >= 0x80) break;
    *dst++ = s[at++];
  }
  return at;
}

// The first `first` at or after `at` that `second` follows, or npos.
inline std::size_t find_byte_pair(std::string_view s, char first, char second, std::size_t at = 0) {
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(first);
  const __m128i b = _mm_set1_epi8(second);
  while (at + 17 <= s.size()) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at + 1));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(here, a), _mm_cmpeq_epi8(next, b));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return at + static_cast<std::size_t>(std::countr_zero(mask));
    at += 16;
  }
#endif
  for (; at + 1 < s.size(); ++at)
    if (s[at] == first && s[at + 1] == second) return at;
  return std::string_view::npos;
}

// The first CR or LF at or after `at`, or `s.size()` when none: line breaks
// are one byte in thirty or so of code, so most blocks hold none.
inline std::size_t next_cr_or_lf(std::string_view s, std::size_t at) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (at + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (mask) return at + static_cast<std::size_t>(std::countr_zero(mask));
    at += 16;
  }
#endif
  while (at < s.size() && s[at] != '\n' && s[at] != '\r') ++at;
  return at;
}

// True when no byte of `s` has its high bit set.
inline bool is_ascii(std::string_view s) {
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= s.size(); at += 16)
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at))) != 0) return false;
#endif
  for (; at < s.size(); ++at)
    if (static_cast<unsigned char>(s[at]) >= 0x80) return false;
  return true;
}

} // namespace vandrel::base
