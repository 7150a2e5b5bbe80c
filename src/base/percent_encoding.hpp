// Percent-encoding as the URI, document-key and link builders use it: each
// says which bytes it escapes; the escape itself and its reading are here.
#pragma once

#include "base/text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::base {

// Appends `%XX` for `byte`, in upper-case hex as the URL Standard writes it.
inline void append_percent_escape(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// `text` with every byte for which `escaped(byte)` holds written as `%XX`.
template <class Escaped> std::string percent_encode(std::string_view text, Escaped&& escaped) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) append_percent_escape(out, byte);
    else out += c;
  }
  return out;
}

// `text` with each `%XX` of two hex digits read back as its byte; a `%`
// without two hex digits after it stays as written.
inline std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]);
      const int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

} // namespace vandrel::base
