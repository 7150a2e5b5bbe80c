// Minimal UTF-8 decoding shared by the lexer and the position conversions.
// Inputs are assumed to be valid UTF-8 (documents are validated on entry);
// malformed bytes decode as U+FFFD with a length of one so scans always advance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vandrel::base {

struct Utf8Char {
  char32_t cp;      // the decoded scalar (U+FFFD for a malformed sequence)
  std::uint8_t len; // bytes consumed, 1..4; 0 only at the end of the input
};

inline constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the character that starts at `at`. At or past the end: {0, 0}.
inline Utf8Char decode_utf8(std::string_view s, std::size_t at) {
  if (at >= s.size()) return {0, 0};
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i) -> int {
    if (at + i >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[at + i]);
    return is_utf8_continuation(b) ? (b & 0x3F) : -1;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    const int c1 = cont(1);
    if (c1 >= 0) return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0) {
      const char32_t cp = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
      const char32_t cp = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
      if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
    }
  }
  return {0xFFFD, 1};
}

// True when every byte sequence in `s` is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Source text is mostly ASCII: eight bytes with no high bit set are
    // passed at once (a whole-text change validates the document twice).
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { ++i; continue; }
    const auto d = decode_utf8(s, i);
    if (d.cp == 0xFFFD && d.len == 1) return false;
    i += d.len;
  }
  return true;
}

// Number of bytes the UTF-8 encoding of `cp` takes.
inline constexpr std::size_t utf8_length(char32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Appends the UTF-8 encoding of `c` to `out`; a value that is no Unicode
// scalar (a surrogate, or above U+10FFFF) is written as U+FFFD so the text
// stays valid UTF-8.
inline void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `s` with every invalid byte replaced by U+FFFD: a text that can be shown
// (paths, messages) whatever bytes it held.
std::string lossy_utf8(std::string_view s);

// The characters of `s`, each as `decode_utf8` reads it.
std::u32string decode_utf8_text(std::string_view s);

// Offset of the character that contains byte `at` (moves back over continuation bytes).
inline std::size_t utf8_floor(std::string_view s, std::size_t at) {
  if (at > s.size()) at = s.size();
  while (at > 0 && at < s.size() && is_utf8_continuation(static_cast<unsigned char>(s[at]))) --at;
  return at;
}

// Offset just before the character that ends at `at` (start of the previous character).
inline std::size_t utf8_prev(std::string_view s, std::size_t at) {
  if (at == 0) return 0;
  std::size_t i = at - 1;
  while (i > 0 && is_utf8_continuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

// Start of the run of characters that ends at `at` and whose every code
// point satisfies `in_run`; `at` itself when the one before it does not.
template <class InRun> std::size_t utf8_run_start(std::string_view s, std::size_t at, InRun&& in_run) {
  while (at > 0) {
    const std::size_t prev = utf8_prev(s, at);
    if (!in_run(decode_utf8(s, prev).cp)) break;
    at = prev;
  }
  return at;
}

} // namespace vandrel::base
