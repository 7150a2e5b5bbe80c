// Line and UTF-16 column of a byte offset, for tests that edit ASCII texts
// through ranged changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/content_changes.hpp"

namespace vandrel::test {

inline documents::LspPosition position_of(const std::string& text, std::size_t offset) {
  documents::LspPosition p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') ++p.line, line_start = i + 1;
  p.character = static_cast<std::uint32_t>(offset - line_start);
  return p;
}

} // namespace vandrel::test
