// Byte-level helpers the text scans of this folder share.
#pragma once

#include <cstddef>
#include <string_view>

namespace vandrel::ide::editing {

// An ASCII letter, digit or "_".
inline bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Just after the last line feed before `o`, or 0.
inline std::size_t line_start_of(std::string_view t, std::size_t o) {
  const std::size_t nl = o == 0 ? std::string_view::npos : t.rfind('\n', o - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// The first line feed at or after `o`, or the text's end.
inline std::size_t line_end_of(std::string_view t, std::size_t o) {
  const std::size_t nl = t.find('\n', o);
  return nl == std::string_view::npos ? t.size() : nl;
}

} // namespace vandrel::ide::editing
