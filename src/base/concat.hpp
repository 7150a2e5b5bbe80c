// Text built from pieces in one expression: `concat("**", name, "**\n\n",
// body)` instead of a run of `+=` lines. Each piece is anything a
// `std::string_view` is made from, or one `char`.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::base {

namespace concat_detail {
inline std::string_view piece(std::string_view text) { return text; }
inline std::string_view piece(const char& c) { return {&c, 1}; }
} // namespace concat_detail

// The pieces one after another.
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  const std::array<std::string_view, sizeof...(Pieces)> views{concat_detail::piece(pieces)...};
  std::size_t size = 0;
  for (const std::string_view v : views) size += v.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view v : views) out += v;
  return out;
}

// The same appended to `out`.
template <class... Pieces>
void append(std::string& out, const Pieces&... pieces) {
  (out += ... += concat_detail::piece(pieces));
}

} // namespace vandrel::base
