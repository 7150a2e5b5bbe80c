#include "workspace/index/package_words.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vandrel::workspace {
namespace {

// A package is spelled where a site of its method can count: as a receiver,
// a qualifier, after `package`, `use` or an indirect method name; never as
// a piece of a longer name or after a `::`.
TEST(PackageWords, SpelledWhereAPackageCanBeNamed) {
  const struct {
    const char* text;
    const char* package;
    bool spelled;
  } cases[] = {
      {"Foo->new;", "Foo", true},
      {"Foo::Bar::baz();", "Foo", true},
      {"Foo::Bar::baz();", "Foo::Bar", true},
      {"Foo::Bar::baz();", "Foo::Bar::baz", true},
      {"Foo::Bar::baz();", "Bar", false},
      {"Foo::Bar::baz();", "Bar::baz", false},
      {"package IO::Handle;\nsub new {}\n", "IO::Handle", true},
      {"use Carp;\ncarp 'x';\n", "Carp", true},
      {"MyCarp->new; Carpenter::x(); $Carp2;", "Carp", false},
      {"my $x = new Foo(1);", "Foo", true},
      {"$x ? A :Foo->new;", "Foo", true},   // after a lone colon
      {"'Foo'->new;", "Foo", true},         // a quote before: kept, never missed
      {"Foo'Bar->new;", "Foo", true},       // the old package separator
      {"Foo'Bar->new;", "Foo'Bar", true},
      {"return IO::File::->new(@_);", "IO::File::", true},
      {"return IO::Filer::->new(@_);", "IO::File::", false},
      {"Caf\xc3\xa9->new;", "Caf\xc3\xa9", true},
      {"Foo\xc3\xa9->new;", "Foo", true},   // a word ends before a byte from 0x80
      {"# uses Carp, in a comment\n", "Carp", true},
      {"lower::case();", "lower::case", true},
      {"lower::case();", "lower", false},   // not covered: the caller searches the text
      {"", "Foo", false},
  };
  for (const auto& c : cases) {
    const auto words = PackageWords::of(c.text);
    if (!PackageWords::covers(c.package)) {
      EXPECT_FALSE(c.spelled) << c.text << " " << c.package;
      continue;
    }
    EXPECT_EQ(words.may_spell(c.package), c.spelled) << c.text << " " << c.package;
  }
}

TEST(PackageWords, CoversNamesWithACapitalOrASeparator) {
  EXPECT_TRUE(PackageWords::covers("Foo"));
  EXPECT_TRUE(PackageWords::covers("fOo"));
  EXPECT_TRUE(PackageWords::covers("a::b"));
  EXPECT_FALSE(PackageWords::covers("strict"));
  EXPECT_FALSE(PackageWords::covers("main"));
  EXPECT_TRUE(PackageWords::covers("IO::File::")); // `IO::File::->new`, asked for as `IO::File`
  EXPECT_FALSE(PackageWords::covers("strict::"));
  EXPECT_FALSE(PackageWords::covers(""));
}

// Words without a capital or `::` are not kept: a file of lower-case code
// costs little.
TEST(PackageWords, KeepsOnlyCoveredWordsOnce) {
  EXPECT_EQ(PackageWords::of("my $x = foo(bar, baz); print $x;").size(), 0u);
  EXPECT_EQ(PackageWords::of("Foo->a; Foo->b; Foo->c;").size(), 1u);
}

} // namespace
} // namespace vandrel::workspace
