// Any text to a valid protocol URI, with the fixed fallback.
#include "config/folders/uri_parse.hpp"

#include <gtest/gtest.h>

namespace vandrel::config {
namespace {

TEST(ParseUri, Cases) {
  struct Case { const char* in; const char* want; };
  // Blank input, a lone byte order mark and relative paths give the fallback. Absolute paths
  // become file URIs, losing "." segments but keeping "..". Text that already has a scheme keeps
  // it and only has its spaces encoded. "C:" alone counts as a scheme, whereas a drive letter
  // followed by a separator is a path.
  const Case cases[] = {
      {"", "file:///unknown"},
      {"   \t", "file:///unknown"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", "file:///unknown"},
      {"/home/u/my file.pm", "file:///home/u/my%20file.pm"},
      {"/a/./b/../c", "file:///a/b/../c"},
      {"/", "file:///"},
      {"C:\\Users\\me\\lib\\A.pm", "file:///C:/Users/me/lib/A.pm"},
      {"d:/x y/z.pl", "file:///d:/x%20y/z.pl"},
      {"  file:///w/lib/A.pm \n", "file:///w/lib/A.pm"},
      {"file:///w/my file.pm", "file:///w/my%20file.pm"},
      {"\xEF\xBB\xBF" "file:///w/a.pl", "file:///w/a.pl"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"perldoc://Foo::Bar", "perldoc://Foo::Bar"},
      {"C:", "C:"},
      {"relative/path.pm", "file:///unknown"},
      {"%%%", "file:///unknown"},
  };
  for (const auto& c : cases) {
    const std::string got = parse_uri(c.in);
    EXPECT_EQ(got, c.want) << '"' << c.in << '"';
    // Holds for the fallback results too, so callers get a valid URI even from "%%%".
    EXPECT_TRUE(is_valid_uri(got)) << got;
  }
  EXPECT_EQ(fallback_uri(), "file:///unknown");
}

TEST(ParseUri, Validity) {
  struct Case { const char* in; bool want; };
  // Brackets pass around an IPv6 host but not in a path, a percent sign needs two hex digits after
  // it, and a second "#" is refused.
  const Case cases[] = {
      {"file:///a", true}, {"http://[::1]:80/x?q#f", true}, {"a+b.c-d:x", true}, {"urn:vandrel:unknown", true},
      {"file:///a b", false}, {"1abc:x", false}, {"nocolon", false}, {"x:%zz", false}, {"x:%4", false},
      {"x:a#b#c", false}, {"x:/a[0]", false}, {"x:a\"b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_uri(c.in), c.want) << c.in;
}

} // namespace
} // namespace vandrel::config
