// Document highlights: a lexical is the variable its scopes bind, other
// symbols match by name; writes and reads; a call is marked on its name.
#include "ide/editing/highlights.hpp"

#include <gtest/gtest.h>

#include "parser/parse.hpp"

namespace vandrel::ide::editing {
namespace {

using K = HighlightKind;

struct Marked {
  std::string text;
  HighlightKind kind;
  friend bool operator==(const Marked&, const Marked&) = default;
};

// The highlights at the first occurrence of `at` (plus `shift` bytes) as
// (text, kind), in order.
std::vector<Marked> marks(const std::string& text, const std::string& at, std::size_t shift = 0) {
  const auto parsed = parser::parse(text);
  const std::size_t offset = text.find(at) + shift;
  std::vector<Marked> out;
  for (const auto& h : document_highlights(text, parsed.tree, offset))
    out.push_back({text.substr(h.start, h.end - h.start), h.kind});
  return out;
}

std::vector<std::size_t> starts(const std::string& text, std::size_t offset) {
  const auto parsed = parser::parse(text);
  std::vector<std::size_t> out;
  for (const auto& h : document_highlights(text, parsed.tree, offset)) out.push_back(h.start);
  return out;
}

TEST(Highlights, LexicalReadsAndWrites) {
  const std::string text = "my $x = 1; print $x; $x = 2;";
  for (std::size_t at : {3u, 17u, 21u}) EXPECT_EQ(starts(text, at), (std::vector<std::size_t>{3, 17, 21})) << at;
  EXPECT_EQ(marks(text, "$x"), (std::vector<Marked>{{"$x", K::Write}, {"$x", K::Read}, {"$x", K::Write}}));
  EXPECT_EQ(marks("my $n = 0; $n++; print \"n=$n\\n\";", "$n"),
            (std::vector<Marked>{{"$n", K::Write}, {"$n", K::Write}, {"$n", K::Read}}));
}

// perl reads `$v[0]` and `$#v` as `@v`'s and `$v{k}` as `%v`'s, whatever
// scalar of the name there is (perl -MO=Deparse,-p keeps each as written).
TEST(Highlights, ElementsAreTheirContainersUses) {
  const std::string text = "my (@v, $v, %v);\n$v[0] = 1; print $#v, $v, $v{k}, \"@v $v[1]\";\n";
  const std::vector<std::size_t> array{4, 17, 34, 51, 54};
  for (const std::size_t at : array) EXPECT_EQ(starts(text, at + 1), array) << at;
  EXPECT_EQ(starts(text, text.find("$v{k}")), (std::vector<std::size_t>{12, text.find("$v{k}")}));
  EXPECT_EQ(starts(text, text.rfind("$v,")), (std::vector<std::size_t>{8, text.rfind("$v,")}));
}

// A name runs on over `::` and over `'` before a word: in `"$x's $x::y"`
// perl reads `$x::s` and `$x::y` (perl -MO=Deparse prints them so).
TEST(Highlights, AStringsNameRunsOnOverAPackageSeparator) {
  for (const std::string declared : {"my", "our"}) {
    const std::string text = declared + " $x = 1;\nprint \"$x's $x::y $x\\n\";\n";
    EXPECT_EQ(starts(text, text.find("$x") + 1), (std::vector<std::size_t>{text.find("$x"), text.rfind("$x")}))
        << declared;
  }
}

TEST(Highlights, TwoLexicalsOfOneNameAreTwoSymbols) {
  const std::string text = "sub a { my $x = 1; return $x }\nsub b { my $x = 2; return $x }\n";
  const auto first = starts(text, text.find("$x"));
  const auto second = starts(text, text.rfind("$x"));
  EXPECT_EQ(first, (std::vector<std::size_t>{text.find("$x"), text.find("return $x") + 7}));
  EXPECT_EQ(second, (std::vector<std::size_t>{text.find("my $x = 2") + 3, text.rfind("$x")}));
  // An attribute of the same name around the declaration (Moo's `has`
  // declares one over its whole statement) leaves the lexical its own: perl
  // binds the `$fh` of each sub to that sub's `my`.
  const std::string moo = "use Moo;\nhas fh => (default => sub { my $fh = 1; $fh });\nsub b { my $fh = 2; $fh }\n";
  for (const std::size_t at : {moo.find("$fh"), moo.find("$fh }")})
    EXPECT_EQ(starts(moo, at + 1), (std::vector<std::size_t>{moo.find("$fh"), moo.find("$fh }")})) << at;
  EXPECT_EQ(starts(moo, moo.rfind("my $fh") + 4), (std::vector<std::size_t>{moo.rfind("my $fh") + 3, moo.rfind("$fh")}));
}

TEST(Highlights, CallsAreMarkedOnTheirNames) {
  EXPECT_EQ(marks("sub greet { } greet(); greet(1, 2); $obj->greet;", "greet"),
            (std::vector<Marked>{{"greet", K::Write}, {"greet", K::Read}, {"greet", K::Read}}));
  EXPECT_EQ(marks("$a->save(1); $b->save; sub save {}", "save"),
            (std::vector<Marked>{{"save", K::Read}, {"save", K::Read}}));
}

TEST(Highlights, NothingUnderTheCursor) {
  EXPECT_TRUE(marks("1 + 2;\n", "+").empty());
  EXPECT_TRUE(marks("# $x\n", "$x").empty());
}

} // namespace
} // namespace vandrel::ide::editing
