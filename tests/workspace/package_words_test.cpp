#include "workspace/index/package_words.hpp"

#include "base/common_ends.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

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

// The tally of an edited text, carried from edit to edit, holds the words a
// fresh read of the text finds: edits that join two words, split one, cut a
// `::` or a byte from 0x80 out of a name, and edits at either end.
TEST(PackageWords, TallyAfterEditsEqualsAFreshRead) {
  const struct {
    const char* what;
    std::string find, with;
  } edits[] = {
      {"a letter typed inside a name", "Foo::Bar->new", "Foo::Baar->new"},
      {"two names joined", "Foo Bar", "FooBar"},
      {"a name split", "Carp::croak", "Carp:: croak"},
      {"a separator cut out", "Foo::Bar->new", "FooBar->new"},
      {"a lone colon typed", "$x ? A : Foo", "$x ? A :Foo"},
      {"a byte from 0x80 in a name", "Carp", "Ca\xc3\xa9rp"},
      {"a word typed at the start", "package", "Zed package"},
      {"a word typed at the end", "1;\n", "1;\nEnd::Of::File"},
      {"everything removed", "", ""},
      {"an old separator", "Foo Bar", "Foo'Bar"},
      {"the same word again (counted twice, then once)", "use Carp;", "use Carp; Carp"},
  };
  const std::string start =
      "package Shop::Cart;\nuse Carp;\nmy $x = Foo::Bar->new;\n$x ? A : Foo->x;\nFoo Bar;\nCarp::croak();\n1;\n";
  std::string text;
  PackageWords::Tally tally;
  const auto move_to = [&](const std::string& next) {
    const std::size_t shorter = std::min(text.size(), next.size());
    const std::size_t prefix = base::common_prefix(text, next, shorter);
    const std::size_t suffix = base::common_suffix(text, next, shorter - prefix);
    tally.edit(text, next, prefix, suffix);
    text = next;
  };
  move_to(start);
  EXPECT_EQ(tally.words(), PackageWords::of(start));
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.what);
    std::string next = start;
    if (edit.find.empty()) next.clear();
    else next.replace(next.find(edit.find), edit.find.size(), edit.with);
    move_to(next);
    EXPECT_EQ(tally.words(), PackageWords::of(next));
    move_to(start); // and undone
    EXPECT_EQ(tally.words(), PackageWords::of(start));
  }
  // One character at a time, typed and deleted at every place: each edit
  // touches only the runs beside it.
  for (std::size_t at = 0; at <= start.size(); ++at) {
    for (const char typed : {'X', ':', ' '}) {
      std::string next = start;
      next.insert(at, 1, typed);
      move_to(next);
      ASSERT_EQ(tally.words(), PackageWords::of(next)) << at << " " << typed;
    }
    move_to(start);
  }
}

} // namespace
} // namespace vandrel::workspace
