// Module-name tokens: recognition at an offset, standalone boundaries and
// replacement of standalone occurrences.
#include "perl/modules/module_token.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

using base::ByteSpan;

TEST(ParseModuleToken, RecognisesWholeNamesOnly) {
  struct Case {
    std::string text;
    std::size_t start;
    std::optional<ByteSpan> span;
  };
  const Case cases[] = {
      {"use Foo::Bar;", 4, ByteSpan{4, 12}},
      {"Foo'Bar x", 0, ByteSpan{0, 7}},
      {"_x1::Y2", 0, ByteSpan{0, 7}},
      {"Foo", 0, ByteSpan{0, 3}},
      {"Foo\xC3\xA9", 0, ByteSpan{0, 3}}, // a non-ASCII letter ends the segment
      {"Foo->new", 0, ByteSpan{0, 3}},
      {"Foo:Bar", 0, ByteSpan{0, 3}},    // a single colon is no separator
      {"Foo::", 0, std::nullopt},
      {"Foo::9x", 0, std::nullopt},
      {"Foo::Bar::", 0, std::nullopt},
      {"Foo'", 0, std::nullopt},
      {"Foo'9", 0, std::nullopt},
      {"9Foo", 0, std::nullopt},
      {"::Foo", 0, std::nullopt},
      {"Foo", 3, std::nullopt},
      {"Foo", 99, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_module_token(c.text, c.start), c.span) << c.text << " @" << c.start;
}

std::vector<ByteSpan> occurrences(std::string_view text, std::string_view needle) {
  std::vector<ByteSpan> out;
  ModuleTokenRangeIter it(text, needle);
  for (auto s = it.next(); s; s = it.next()) out.push_back(*s);
  EXPECT_FALSE(it.next()); // stays exhausted
  return out;
}

TEST(ModuleTokenRangeIter, YieldsOnlyStandaloneOccurrences) {
  struct Case {
    std::string text;
    std::string needle;
    std::vector<ByteSpan> hits;
  };
  const Case cases[] = {
      {"use Foo::Bar;", "Foo::Bar", {{4, 12}}},
      {"Foo::Barista", "Foo::Bar", {}},  // glued right by a letter
      {"My::Foo::Bar", "Foo::Bar", {}},  // glued left by ':'
      {"Foo::Bar::Baz", "Foo::Bar", {}}, // glued right by ':'
      {"$Foo::Bar", "Foo::Bar", {{1, 9}}},
      {"Foo::Bar's", "Foo::Bar", {}},    // old-style separator on the right
      {"X'Foo::Bar", "Foo::Bar", {}},    // ... and on the left
      {"'Foo::Bar'", "Foo::Bar", {{1, 9}}}, // quotes, not separators
      {"FooFoo Foo", "Foo", {{7, 10}}},  // matches never overlap
      {"Foo Foo", "Foo", {{0, 3}, {4, 7}}},
      {"\xC3\xA9" "Foo", "Foo", {{2, 5}}}, // a non-ASCII character never glues
      {"Foo::Bar", "", {}},
      {"", "Foo", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(occurrences(c.text, c.needle), c.hits) << c.text << " / " << c.needle;
}

TEST(StandaloneBoundaries, ApostropheGluesOnlyBetweenIdentifiers) {
  EXPECT_TRUE(has_standalone_module_token_boundaries("'Foo", 1, 4));  // apostrophe at offset 0
  EXPECT_TRUE(has_standalone_module_token_boundaries("Foo'", 0, 3));  // apostrophe at the very end
  EXPECT_FALSE(has_standalone_module_token_boundaries("a'Foo", 2, 5));
  EXPECT_FALSE(has_standalone_module_token_boundaries("Foo'a", 0, 3));
  EXPECT_TRUE(has_standalone_module_token_boundaries("Foo", 0, 3));
  EXPECT_FALSE(has_standalone_module_token_boundaries("Foo", 9, 12)); // out of range never crashes
}

TEST(ReplaceModuleToken, RewritesEveryStandaloneOccurrence) {
  auto r = replace_module_token("use Foo; Foo->new", "Foo", "Bar");
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(r.text, "use Bar; Bar->new");

  r = replace_module_token("use Foo::Bar; My::Foo", "Foo", "X");
  EXPECT_FALSE(r.replaced);
  EXPECT_EQ(r.text, "use Foo::Bar; My::Foo");

  r = replace_module_token("Foo", "", "X"); // an empty name never matches
  EXPECT_FALSE(r.replaced);
  EXPECT_EQ(r.text, "Foo");

  r = replace_module_token("A::B + A::B::C + A::B", "A::B", "Long::Name");
  EXPECT_EQ(r.text, "Long::Name + A::B::C + Long::Name");
}

} // namespace
} // namespace vandrel::perl
