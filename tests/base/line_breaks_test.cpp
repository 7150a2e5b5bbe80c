#include "base/line_breaks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vandrel::base {
namespace {

constexpr auto npos = std::string_view::npos;

TEST(LineBreaks, FindAndPass) {
  EXPECT_EQ(find_line_break("abc\ndef", 0), 3u);
  EXPECT_EQ(find_line_break("abc\rdef", 1), 3u);
  EXPECT_EQ(find_line_break("abcdefghijkl\n", 0), 12u); // past one eight-byte step
  EXPECT_EQ(find_line_break("abcdefghijkl", 2), 12u);
  EXPECT_EQ(past_line_break("a\r\nb", 1), 3u);
  EXPECT_EQ(past_line_break("a\rb", 1), 2u);
  EXPECT_EQ(past_line_break("a\nb", 1), 2u);
  EXPECT_EQ(past_line_break("a", 1), 1u);
}

TEST(LineBreaks, FindLfLine) {
  struct Case {
    std::string text;
    std::size_t from;
    std::string word;
    std::size_t limit;
    std::size_t found;
    bool lf_only;
  };
  // Built by append: g++ 12 warns falsely (array-bounds) on string + literal here.
  const std::string long_body = std::string(40, 'x').append("\nEN\nENDX\n END\nEND\ntail");
  for (const Case& c : {
           Case{"END\nx", 0, "END", npos, 0, true},
           Case{"a\nEND", 0, "END", npos, 2, true},
           Case{"a\nEND\n", 0, "END", npos, 2, true},
           Case{long_body, 0, "END", npos, 54, true},              // prefixes, longer and indented lines are not it
           Case{long_body, 0, "END", 53, npos, true},              // the line starts past the limit
           Case{"0041\t0042\nE000\tE0FF\nEND\n", 0, "END", npos, 20, true},
           Case{"a\nb\nc", 0, "END", npos, npos, true},
           Case{"a\r\nEND\r\n", 0, "END", npos, npos, false},      // CR: read line by line
           Case{"aaaaaaaa\nEND\r\n", 0, "END", npos, 9, true},   // its own break may be CR LF
           Case{"aaa\r\naaaaaa\nEND\n", 0, "END", npos, npos, false},
           Case{"x\nEND\nEND\n", 2, "END", npos, 2, true},         // from a later line start
           Case{"x\nEND", 0, "", npos, npos, true},                // no empty words
       }) {
    const LineSearch r = find_lf_line(c.text, c.from, c.word, c.limit);
    EXPECT_EQ(r.found, c.found) << c.text;
    EXPECT_EQ(r.lf_only, c.lf_only) << c.text;
  }
}

} // namespace
} // namespace vandrel::base
