// Colour literals and the texts that may replace a picked colour.
#include "ide/editing/colors.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::editing {
namespace {

// Checks colour detection and colour presentation against tables of worked cases. Detected colours
// carry channels as fractions, so the helpers turn each one into this plain record with
// whole-number channels, which compares exactly and member by member. The expected lists are
// compared as vectors, so the order of the results counts as much as their content.
struct Found {
  base::WireRange range;
  int r, g, b, a;
  ColorNotation notation;
  friend bool operator==(const Found&, const Found&) = default;
};

// Adding a half before the cast drops the fraction rounds to the nearest step: 0.5 gives 127.5,
// then 128.
int byte(double v) { return static_cast<int>(v * 255.0 + 0.5); }

std::vector<Found> found(std::string_view text) {
  std::vector<Found> out;
  for (const auto& c : detect_colors(text))
    out.push_back({c.range, byte(c.color.red), byte(c.color.green), byte(c.color.blue), byte(c.color.alpha), c.notation});
  return out;
}

// A range on one line whose end column is exclusive: on(0, 9, 16) covers the seven characters of
// #FF0000.
base::WireRange on(std::uint32_t line, std::uint32_t s, std::uint32_t e) { return {{line, s}, {line, e}}; }

TEST(Colors, Detection) {
  using N = ColorNotation;
  // What is absent matters too: four or seven hex digits, a component of 300 and the background
  // code 41 must yield no entry.
  const struct {
    const char* text;
    std::vector<Found> colors;
  } cases[] = {
      {"my $c = \"#FF0000\"; my $d = \"red\";",
       {{on(0, 9, 16), 255, 0, 0, 255, N::Hex}, {on(0, 28, 31), 255, 0, 0, 255, N::Named}}},
      {"'#abc' '#aabbcc80' '#abcd' '#abcdef0'", {{on(0, 1, 5), 170, 187, 204, 255, N::Hex},
                                                 {on(0, 8, 17), 170, 187, 204, 128, N::Hex}}},
      {"print \"\\e[31mx\\033[1;31m\\x1b[91m\";",
       {{on(0, 7, 13), 204, 0, 0, 255, N::AnsiEscape}, {on(0, 14, 24), 255, 0, 0, 255, N::AnsiEscape},
        {on(0, 24, 32), 255, 0, 0, 255, N::AnsiEscape}}},
      {"\"\\x{1B}[38;5;196m\" \"\\e[38;2;255;128;0m\" \"\\e[1;38;5;21m\" \"\\e[38;2;300;0;0m\" \"\\e[1;41m\"",
       {{on(0, 1, 17), 255, 0, 0, 255, N::AnsiEscape}, {on(0, 20, 38), 255, 128, 0, 255, N::AnsiEscape},
        {on(0, 41, 54), 0, 0, 255, 255, N::AnsiEscape}}},
      // Names count only inside quotes, as whole words.
      {"my $red = 1; # red\nmy $x = 'dark red'; 'reddish';",
       {{on(1, 14, 17), 255, 0, 0, 255, N::Named}}},
      // A colour word in a Term::ANSIColor call is that call's, found once.
      {"print colored('hi', 'yellow');", {{on(0, 21, 27), 255, 255, 0, 255, N::TermAnsiColor}}},
      // Columns are UTF-16 units; a CR is no column.
      {"# \xF0\x9F\x98\x80 #fff\r\n", {{on(0, 5, 9), 255, 255, 255, 255, N::Hex}}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.colors) << c.text;
}

TEST(Colors, Presentations) {
  // An alpha of 0.99 is expected to be written as opaque, name included, while 0.5 adds the hex
  // pair 80 and drops the name.
  const struct {
    Color color;
    std::vector<std::string> labels;
  } cases[] = {
      {{1, 0, 0, 1}, {"#FF0000", "rgb(255, 0, 0)", "hsl(0, 100%, 50%)", "red"}},
      {{0.5, 0.5, 0.5, 1}, {"#808080", "rgb(128, 128, 128)", "hsl(0, 0%, 50%)", "gray"}},
      {{1, 0, 0, 0.5}, {"#FF000080", "rgba(255, 0, 0, 0.50)", "hsla(0, 100%, 50%, 0.50)"}},
      {{0, 0, 1, 0.99}, {"#0000FF", "rgb(0, 0, 255)", "hsl(240, 100%, 50%)", "blue"}},
      {{1, 0, 1, 1}, {"#FF00FF", "rgb(255, 0, 255)", "hsl(300, 100%, 50%)", "fuchsia"}},
      {{0.2, 0.4, 0.6, 1}, {"#336699", "rgb(51, 102, 153)", "hsl(210, 50%, 40%)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(color_to_presentations(c.color), c.labels) << c.labels.front();
}

} // namespace
} // namespace vandrel::ide::editing
