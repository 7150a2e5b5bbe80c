// Many offsets of one text placed at once give, offset by offset, the
// position the line index gives each alone: in order, in reverse, mostly
// in order with jumps of many lines back and ahead, and shuffled, on lines
// ended by LF and CR LF and holding characters of two UTF-16 units, each
// offset on a character's first byte.
#include "lsp/diagnostics/positions.hpp"

#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TEST(PositionsOfOffsets, EqualTheLineIndexWhateverTheOrder) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += i % 3 == 0 ? "sub f" + std::to_string(i) + " { '\xF0\x9F\x98\x80' }" : "# \xC3\xA9 line " + std::to_string(i);
    text += i % 5 == 0 ? "\r\n" : "\n";
  }
  const vandrel::base::Rope rope(text);
  const vandrel::base::LineStartsCache lines(rope);
  // Findings start and end on characters' first bytes.
  const auto on_character = [&text](std::size_t at) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  std::vector<std::size_t> ordered;
  for (std::size_t at = 0; at <= text.size(); at += 7) ordered.push_back(on_character(at));
  std::vector<std::size_t> reversed(ordered.rbegin(), ordered.rend());
  std::vector<std::size_t> jumping; // ascending runs, a few far steps back
  for (std::size_t run = 0; run < 4; ++run)
    for (std::size_t at = run * 13; at < text.size(); at += 97) jumping.push_back(on_character(at));
  std::vector<std::size_t> shuffled = ordered;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const auto& [name, offsets] : {std::pair{"ordered", ordered}, std::pair{"reversed", reversed},
                                      std::pair{"jumping", jumping}, std::pair{"shuffled", shuffled}}) {
    SCOPED_TRACE(name);
    const auto placed = vandrel::lsp::positions_of_offsets(offsets, text, lines);
    ASSERT_EQ(placed.size(), offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const auto alone = lines.offset_to_position(text, offsets[i]);
      EXPECT_EQ(placed[i].line, alone.line) << offsets[i];
      EXPECT_EQ(placed[i].character, alone.column) << offsets[i];
    }
  }
}

} // namespace
