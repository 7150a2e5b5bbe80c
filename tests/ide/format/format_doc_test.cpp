// The layout model: flat measures, the renderer's modes, and the list and
// block builders that decide where a formatted line breaks.
#include "ide/format/format_doc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::ide::format {
namespace {

NativeFormatStyle width(std::uint32_t line_width) {
  NativeFormatStyle style;
  style.line_width = line_width;
  return style;
}

std::string render(const FormatDoc& doc, const NativeFormatStyle& style = {}) {
  DocRenderer renderer(style);
  renderer.render_doc(doc, 0, false, false);
  return renderer.output;
}

std::vector<FormatDoc> docs(std::vector<std::string> texts) {
  std::vector<FormatDoc> out;
  for (auto& t : texts) out.push_back(FormatDoc::text(std::move(t)));
  return out;
}

TEST(FormatDoc, FlatWidthCountsCharactersAndStopsAtABreak) {
  EXPECT_EQ(FormatDoc::text("abc").flat_width().width, 3u);
  EXPECT_EQ(FormatDoc::text("\xC3\xA9\xE2\x82\xAC").flat_width().width, 2u); // two characters, five bytes
  EXPECT_FALSE(FormatDoc::text("a\nb").flat_width().can_be_flat);
  EXPECT_FALSE(FormatDoc{FormatDoc::HardLine{}}.flat_width().can_be_flat);
  EXPECT_FALSE(FormatDoc::newline().flat_width().can_be_flat);
  EXPECT_EQ(FormatDoc::line().flat_width().width, 1u);
  EXPECT_EQ(FormatDoc{FormatDoc::Space{}}.flat_width().width, 1u);

  std::vector<FormatDoc> children = docs({"ab", "c"});
  children.push_back(FormatDoc::line());
  const auto group = FormatDoc::group(std::move(children));
  EXPECT_TRUE(group.flat_width().can_be_flat);
  EXPECT_EQ(group.flat_width().width, 4u);

  std::vector<FormatDoc> broken = docs({"ab"});
  broken.push_back(FormatDoc::newline());
  EXPECT_FALSE(FormatDoc::indent(std::move(broken)).flat_width().can_be_flat);

  // An if-break measures as its flat alternative, whatever the other one holds.
  const auto choice = FormatDoc::if_break(FormatDoc::text("x\ny"), FormatDoc::text("four"));
  EXPECT_TRUE(choice.flat_width().can_be_flat);
  EXPECT_EQ(choice.flat_width().width, 4u);
}

TEST(DocRenderer, OutsideEveryGroupLinesBreakAndIfBreakTakesItsFlatSide) {
  std::vector<FormatDoc> parts = docs({"a"});
  parts.push_back(FormatDoc::line());
  parts.push_back(FormatDoc::if_break(FormatDoc::text("BROKEN"), FormatDoc::text("flat")));
  parts.push_back(FormatDoc{FormatDoc::Space{}});
  parts.push_back(FormatDoc::text("b"));
  EXPECT_EQ(render(FormatDoc::indent(std::move(parts))), "a\n    flat b");
}

TEST(DocRenderer, EachGroupDecidesForItself) {
  // The outer group cannot be flat (hard line), the inner one fits.
  std::vector<FormatDoc> inner = docs({"x"});
  inner.push_back(FormatDoc::line());
  inner.push_back(FormatDoc::text("y"));
  std::vector<FormatDoc> outer = docs({"o"});
  outer.push_back(FormatDoc::line());
  outer.push_back(FormatDoc::group(std::move(inner)));
  outer.push_back(FormatDoc{FormatDoc::HardLine{}});
  outer.push_back(FormatDoc::text("z"));
  EXPECT_EQ(render(FormatDoc::group(std::move(outer))), "o\nx y\nz");

  // Equality fits; the text after a group on the same line is not measured.
  std::vector<FormatDoc> exact = docs({"abc"});
  exact.push_back(FormatDoc::line());
  exact.push_back(FormatDoc::text("de"));
  std::vector<FormatDoc> line = docs({"1234"});
  line.push_back(FormatDoc::group(std::move(exact)));
  line.push_back(FormatDoc::text("-after"));
  EXPECT_EQ(render(FormatDoc::indent(std::move(line)), width(10)), "1234abc de-after");
}

TEST(DocRenderer, ColumnFollowsTheLastLineAndTabsCountOne) {
  NativeFormatStyle tabs;
  tabs.use_tabs = true;
  tabs.indent_width = 8;
  DocRenderer renderer(tabs);
  renderer.push_text("ab\xC3\xA9");
  EXPECT_EQ(renderer.column, 3u);
  renderer.push_text("x\nhij");
  EXPECT_EQ(renderer.column, 3u);
  renderer.push_text("q\n");
  EXPECT_EQ(renderer.column, 0u);
  renderer.push_line(2);
  EXPECT_EQ(renderer.column, 2u);
  EXPECT_EQ(renderer.output, "ab\xC3\xA9x\nhijq\n\n\t\t");

  DocRenderer blanks(NativeFormatStyle{});
  blanks.push_text("trailing ");
  blanks.push_line(0); // nothing trimmed, no indentation at level 0
  EXPECT_EQ(blanks.column, 0u);
  blanks.push_line(1);
  EXPECT_EQ(blanks.column, 4u);
  EXPECT_EQ(blanks.output, "trailing \n\n    ");
}

TEST(RenderDelimitedDoc, BreaksExactlyPastTheWidthLeftAfterThePrefix) {
  const std::vector<std::string> items{"aaaa", "bbbb"}; // flat: f(aaaa, bbbb) = 13 characters
  const std::string flat = "f(aaaa, bbbb)";
  const std::string broken = "f(\n    aaaa,\n    bbbb\n)";
  struct Case {
    std::uint32_t line_width;
    std::size_t prefix;
    const std::string& expected;
  };
  const Case cases[] = {
      {13, 0, flat}, {12, 0, broken}, {20, 7, flat}, {20, 8, broken},
      {20, 20, broken}, {20, 500, broken}, // no room at all: width 1
      {NativeFormatStyle::kNoLineLimit, 1'000'000, flat},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_delimited_doc("f(", ')', items, width(c.line_width), c.prefix), c.expected)
        << c.line_width << " after " << c.prefix;
}

TEST(RenderDelimitedDoc, EdgesOfTheList) {
  // No items: opening and closing joined, whatever the width.
  EXPECT_EQ(render_delimited_doc("foo(", ')', {}, width(1), 50), "foo()");
  EXPECT_EQ(render_delimited_doc("{", '}', {}, width(1), 0), "{}");

  // A single item does not fit a width of one either.
  EXPECT_EQ(render_delimited_doc("(", ')', {"1"}, width(10), 10), "(\n    1\n)");

  // An item holding a line feed breaks the list even without a limit; its
  // own lines are printed as they are.
  NativeFormatStyle unlimited = width(NativeFormatStyle::kNoLineLimit);
  EXPECT_EQ(render_delimited_doc("f(", ')', {"g(\n    x\n)", "y"}, unlimited, 0), "f(\n    g(\n    x\n),\n    y\n)");

  // An opening text that already holds a line feed (a chain whose earlier
  // link broke) never prints flat.
  EXPECT_EQ(render_delimited_doc("$o->a(\n)->b(", ')', {"3"}, unlimited, 0), "$o->a(\n)->b(\n    3\n)");
}

TEST(RenderDelimitedDoc, TrailingCommaOnlyWhenBroken) {
  NativeFormatStyle style = width(10);
  style.trailing_comma = true;
  EXPECT_EQ(render_delimited_doc("f(", ')', {"$a", "$b"}, style, 0), "f($a, $b)");
  EXPECT_EQ(render_delimited_doc("f(", ')', {"$a", "$bcd"}, style, 0), "f(\n    $a,\n    $bcd,\n)");
  style.trailing_comma = false;
  EXPECT_EQ(render_delimited_doc("f(", ')', {"$a", "$bcd"}, style, 0), "f(\n    $a,\n    $bcd\n)");
}

TEST(RenderDelimitedDoc, TabsAndMultiByteWidths) {
  NativeFormatStyle tabs = width(8);
  tabs.use_tabs = true;
  EXPECT_EQ(render_delimited_doc("f(", ')', {"$a", "$bc"}, tabs, 0), "f(\n\t$a,\n\t$bc\n)");

  // "f(éé, €€)" is 9 characters but 15 bytes.
  const std::vector<std::string> wide{"\xC3\xA9\xC3\xA9", "\xE2\x82\xAC\xE2\x82\xAC"};
  EXPECT_EQ(render_delimited_doc("f(", ')', wide, width(9), 0), "f(\xC3\xA9\xC3\xA9, \xE2\x82\xAC\xE2\x82\xAC)");
  EXPECT_NE(render_delimited_doc("f(", ')', wide, width(8), 0).find('\n'), std::string::npos);
}

TEST(RenderSimpleHashDoc, PairsWithFatCommas) {
  const std::vector<std::pair<std::string, std::string>> pairs{{"a", "1"}, {"'b'", "$x"}};
  EXPECT_EQ(render_simple_hash_doc(pairs, width(100), 0), "{a => 1, 'b' => $x}");
  EXPECT_EQ(render_simple_hash_doc(pairs, width(20), 2), "{\n    a => 1,\n    'b' => $x\n}");
  EXPECT_EQ(render_simple_hash_doc({}, width(1), 0), "{}");
}

TEST(RenderBlockHeader, BraceMovesOnlyAfterABlank) {
  EXPECT_EQ(render_block_header("if ($x) {", "  ", true), "if ($x)\n  {");
  EXPECT_EQ(render_block_header(" {", "\t", true), "\n\t{");
  EXPECT_EQ(render_block_header("if ($x){", "  ", true), "if ($x){");
  EXPECT_EQ(render_block_header("{", "  ", true), "{");
  EXPECT_EQ(render_block_header("if ($x) {", "  ", false), "if ($x) {");
}

TEST(PushSimpleBlockBodyDocs, BodyLinesThenTheClosingBrace) {
  std::vector<FormatDoc> block = docs({"  sub f {"});
  push_simple_block_body_docs(block, {"a();", "b();"}, "  ", "      ");
  EXPECT_EQ(render(FormatDoc::group(std::move(block))), "  sub f {\n      a();\n      b();\n  }");

  std::vector<FormatDoc> empty = docs({"if ($x) {"});
  push_simple_block_body_docs(empty, {}, "", "    ");
  EXPECT_EQ(render(FormatDoc::group(std::move(empty))), "if ($x) {\n}");
}

} // namespace
} // namespace vandrel::ide::format
