// Position to byte offset on plain text.
#include <gtest/gtest.h>

#include "lsp/util/position_to_offset.hpp"

namespace vandrel::lsp {
namespace {

TEST(PositionToOffset, Cases) {
  struct Case {
    const char* text;
    // `character` counts UTF-16 units, while `offset` counts bytes.
    std::uint32_t line, character;
    // Empty when the position names no character boundary in the text; it is not clamped to the
    // line's end.
    std::optional<std::size_t> offset;
  };
  // In "x😀y" the emoji takes two units and four bytes, so character 3 gives 1 + 4 = 5, and
  // character 2 falls inside it.
  const Case cases[] = {
      {"", 0, 0, 0},
      {"", 0, 1, std::nullopt},
      {"ab\ncd", 1, 1, 4},
      {"ab\ncd", 1, 2, 5},
      {"ab\ncd", 1, 3, std::nullopt},
      {"ab\ncd", 0, 5, std::nullopt},
      {"ab\ncd", 2, 0, std::nullopt},
      {"ab\r\ncd", 1, 0, 4},
      {"ab\r\ncd", 1, 1, 5},
      {"ab\r\n", 1, 0, 4},
      {"a\rb", 1, 0, 2},
      {"x\xF0\x9F\x98\x80y", 0, 3, 5},
      {"x\xF0\x9F\x98\x80y", 0, 2, std::nullopt},
      {"\xC3\xA9", 0, 1, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(position_to_offset(c.text, c.line, c.character), c.offset) << c.text << " " << c.line << ":" << c.character;
}

} // namespace
} // namespace vandrel::lsp
