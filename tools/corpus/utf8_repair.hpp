// UTF-8 validation and repair for inputs that did not come through the
// server's document store: each maximal ill-formed subsequence becomes one
// U+FFFD (the Unicode "maximal subpart" practice, as lossy decoders do).
// Header-only so the fuzz targets can share it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::corpus {

namespace detail {

// Length of the well-formed sequence at `at`, or 0 when it is ill-formed; in
// that case `bad_len` is the length of the maximal subpart to replace (>= 1).
inline std::size_t utf8_sequence_at(std::string_view s, std::size_t at, std::size_t& bad_len) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  bad_len = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;      // no overlong forms
    else if (b0 == 0xED) hi = 0x9F; // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;      // no overlong forms
    else if (b0 == 0xF4) hi = 0x8F; // nothing above U+10FFFF
  } else {
    return 0; // a continuation byte, C0, C1 or F5..FF
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= s.size()) {
      bad_len = k;
      return 0;
    }
    const unsigned char b = byte(at + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      bad_len = k;
      return 0;
    }
  }
  return need + 1;
}

} // namespace detail

inline bool is_valid_utf8(std::string_view s) {
  std::size_t bad = 0;
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = detail::utf8_sequence_at(s, at, bad);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// A copy of `s` with every maximal ill-formed subsequence replaced by U+FFFD.
// `replaced`, when given, receives the number of replacements made.
inline std::string repair_utf8(std::string_view s, std::size_t* replaced = nullptr) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  std::size_t count = 0;
  for (std::size_t at = 0; at < s.size();) {
    std::size_t bad = 0;
    const std::size_t n = detail::utf8_sequence_at(s, at, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++count;
      at += bad;
    } else {
      out.append(s.substr(at, n));
      at += n;
    }
  }
  if (replaced) *replaced = count;
  return out;
}

// `s` itself when it is valid UTF-8, else its repair kept in `storage`: the
// text a document has by the time the server analyses it.
inline std::string_view as_valid_utf8(std::string_view s, std::string& storage) {
  if (is_valid_utf8(s)) return s;
  storage = repair_utf8(s);
  return storage;
}

} // namespace vandrel::corpus
