/*
 * Checks the string helpers that sort source URIs and extensions, join completion paths, split
 * qualified names, and find line bounds, indents and quoted content. Each test passes literal text
 * straight to the helpers, so no parser or shared state takes part. Many cases sit at the edges:
 * empty input, doubled separators, offsets past the end and missing closers.
 */
#include "parser/support/source_file.hpp"
#include "parser/support/text_utils.hpp"

#include <gtest/gtest.h>

namespace vandrel::parser {
namespace {

TEST(SourceFile, PerlSourceUris) {
  struct Case { const char* uri; bool perl; };
  const Case cases[] = {
      {"file:///home/u/lib/Foo/Bar.pm", true},
      {"file:///home/u/t/basic.t?x=1#frag", true},
      {"file:///home/u/lib/Foo%2Epm", true},
      {"file:///home/u/lib/Foo%2epm", true},
      {"untitled:Script.PL", true},
      {"https://example.com/a/b.psgi/", true},
      {"file:///home/u/README", false},
      {"file:///home/u/.pm", false},
      {"file:///home/u/x.py", false},
      {"file:///home/u/x.pm/..", false},
      {"file:///", false},
      {"file:///a/%ZZ.pm", true},
  };
  // The verdict rests on the last path segment, with query, fragment and trailing slash ignored
  // and `%2E` read as a dot: `b.psgi/` passes, while `x.pm/..` ends in `..` and fails.
  for (const auto& c : cases) EXPECT_EQ(is_perl_source_uri(c.uri), c.perl) << c.uri;
}

TEST(SourceFile, Extensions) {
  for (const char* e : {"PL", ".pm", "tt2", "Mason", "t"}) EXPECT_TRUE(is_perl_source_extension(e)) << e;
  for (const char* e : {"", ".", "p", "pls", "..pm"}) EXPECT_FALSE(is_perl_source_extension(e)) << e;
}

TEST(SourceFile, CompletionPaths) {
  EXPECT_EQ(build_completion_path(".", "lib", true), "lib/");
  EXPECT_EQ(build_completion_path("lib//", "Foo.pm", false), "lib/Foo.pm");
  EXPECT_EQ(build_completion_path("", "x", false), "/x");
  EXPECT_EQ(build_completion_path("//", "x", false), "/x");
}

TEST(TextUtils, SplitQualifiedName) {
  auto [pkg, last] = split_qualified_name("Foo::Bar::baz");
  ASSERT_TRUE(pkg.has_value());
  EXPECT_EQ(*pkg, "Foo::Bar");
  EXPECT_EQ(last, "baz");
  auto [pkg2, last2] = split_qualified_name("baz");
  EXPECT_FALSE(pkg2.has_value());
  EXPECT_EQ(last2, "baz");
  auto [pkg3, last3] = split_qualified_name("::x");
  ASSERT_TRUE(pkg3.has_value());
  // An empty package differs from no package: `::x` has a separator, `baz` has none.
  EXPECT_EQ(*pkg3, "");
  EXPECT_EQ(last3, "x");
  EXPECT_EQ(split_qualified_name("Foo::").second, "");
}

TEST(TextUtils, LineBoundsAndIndent) {
  // Byte offsets: CR 2, LF 3, tab 4, `c` 7, LF 9, `e` 10, size 12. Ends exclude the LF but keep
  // the CR.
  const std::string_view t = "ab\r\n\t  cd\nef";
  EXPECT_EQ(line_bounds_at(t, 0), (std::pair<std::size_t, std::size_t>{0, 3}));
  EXPECT_EQ(line_bounds_at(t, 3), (std::pair<std::size_t, std::size_t>{0, 3})); // the LF ends line 0
  EXPECT_EQ(line_bounds_at(t, 6), (std::pair<std::size_t, std::size_t>{4, 9}));
  EXPECT_EQ(line_bounds_at(t, 999), (std::pair<std::size_t, std::size_t>{10, 12}));
  EXPECT_EQ(line_bounds_at("abc", 1), (std::pair<std::size_t, std::size_t>{0, 3}));
  EXPECT_EQ(get_indent_at(t, 8), "\t  ");
  EXPECT_EQ(get_indent_at(t, 1), "");
}

TEST(TextUtils, QuoteOperatorContent) {
  EXPECT_EQ(parse_quote_operator_content("qw{}", "qw"), std::optional<std::string_view>(""));
  EXPECT_EQ(parse_quote_operator_content("qw( a b )", "qw"), std::optional<std::string_view>(" a b "));
  EXPECT_EQ(parse_quote_operator_content("qw  /a b/", "qw"), std::optional<std::string_view>("a b"));
  // The delimiter is one two-byte UTF-8 character, so it must be matched whole. The literal is
  // split because `a` is a hex digit and would extend the escape before it.
  EXPECT_EQ(parse_quote_operator_content("qw\xC2\xA7" "a\xC2\xA7", "qw"), std::optional<std::string_view>("a"));
  EXPECT_FALSE(parse_quote_operator_content("qw(a b", "qw").has_value());
  EXPECT_FALSE(parse_quote_operator_content("qwx(a)", "qw").has_value());
  EXPECT_FALSE(parse_quote_operator_content("qw(", "qw").has_value());
  EXPECT_FALSE(parse_quote_operator_content("q(a)", "qw").has_value());
}

} // namespace
} // namespace vandrel::parser
