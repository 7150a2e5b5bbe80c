// The outline: the symbol table's file-level entries in source order with
// their children, the line scan of a document without a tree, the POD
// headings after them and the cap.
#include "ide/symbols/document_symbols.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/rope.hpp"
#include "parser/parse.hpp"

namespace vandrel::ide::symbols {
namespace {

std::vector<DocumentSymbol> outline_of(const std::string& text, std::size_t cap = kDocumentSymbolCap) {
  const auto parsed = parser::parse(text);
  return document_outline(text, &parsed.tree, nullptr, cap).entries;
}

std::string names(const std::vector<DocumentSymbol>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ' ';
    out += e.name;
    if (!e.children.empty()) out += "(" + names(e.children) + ")";
  }
  return out;
}

base::WireRange range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
  return {{l1, c1}, {l2, c2}};
}

TEST(DocumentSymbols, OutlinesFileLevelDeclarationsInSourceOrder) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      // a sub's children are its signature, never its body's variables
      {"my ($x, @y, %z);\nsub f ($a, $b) { my $c; }\n", "$x @y %z f($a $b)"},
      // `package NAME;` opens nothing: what follows stays at file level
      {"package Foo;\nsub a {}\nour $v;\n", "Foo a $v"},
      // a block package and a class keep their declarations as children, subs
      // before variables
      {"package Foo { sub a {} our $v; }\nsub b {}\n", "Foo(a $v) b"},
      {"use v5.38;\nuse experimental 'class';\nclass Pt { field $x; method len { 1 } }\n", "Pt(len $x)"},
      // variables inside other blocks are listed nowhere; a named sub there
      // is still its package's (perl compiles it as main::inner), listed
      // where its block stands
      {"if (1) { my $in; sub inner {} }\nmy $out;\n", "inner $out"},
      {"{ my $state; sub counter { $state++ } }\nsub after {}\n", "counter after"},
      {"package P { { sub hidden {} } our $v; }\n", "P(hidden $v)"},
      // a named sub in another sub's body is a package sub all the same
      // (perl defines main::nested when the file compiles): a child of the
      // sub around it, subs before the signature; the body's variables stay
      // out
      {"sub outer { sub nested {} }\n", "outer(nested)"},
      {"sub outer ($p) { my $v; if (1) { sub deep { my $w; sub deeper {} } } }\nsub after {}\n",
       "outer(deep(deeper) $p) after"},
      {"sub outer { my $body = 1; for my $i (1) { } }\n", "outer"},
      // an anonymous sub lists nothing: a named sub in it goes to the scope
      // around it
      {"my $c = sub { sub in_anon {} };\n", "$c in_anon"},
      {"sub f { my $c = sub { sub g {} }; }\n", "f(g)"},
      {"package P { sub f { sub g {} } }\n", "P(f(g))"},
  };
  for (const auto& c : cases) EXPECT_EQ(names(outline_of(c.text)), c.expected) << c.text;
}

TEST(DocumentSymbols, KindsDetailsAndRanges) {
  const auto entries = outline_of("my ($x, @y, %z);\nsub f ($a, $b) { my $c; }\n");
  ASSERT_EQ(entries.size(), 4u);
  const std::uint32_t kinds[] = {13, 18, 19, 12};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].kind, kinds[i]);
    EXPECT_EQ(entries[i].range, entries[i].selection_range);
    EXPECT_EQ(entries[i].shape, OutlineShape::Structured);
  }
  EXPECT_EQ(entries[0].detail, "my");
  EXPECT_EQ(entries[3].detail, "");
  EXPECT_EQ(entries[3].range, range(1, 0, 1, 25));
  // a character outside the BMP before a name counts two UTF-16 units
  const auto wide = outline_of("my $s = '\xF0\x9F\x98\x80'; our $t;\n");
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[1].range, range(0, 18, 0, 20));
}

TEST(DocumentSymbols, LineScanWithoutTree) {
  const std::string text = "# x\nsub foo {\n  sub bar\npackage A::B;\nsubroutine x\n";
  const auto entries = document_outline(text, nullptr, nullptr).entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "foo");
  EXPECT_EQ(entries[0].kind, 12u);
  EXPECT_EQ(entries[0].range, range(1, 0, 1, 9));
  EXPECT_EQ(entries[0].selection_range, range(1, 4, 1, 7));
  EXPECT_EQ(entries[0].shape, OutlineShape::TextScan);
  EXPECT_EQ(entries[1].name, "bar");
  EXPECT_EQ(entries[2].name, "A::B");
  EXPECT_EQ(entries[2].kind, 4u);
}

TEST(DocumentSymbols, PodHeadings) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"=head2   Usage  \n", {"Usage"}},
      {"=head1 A\n=head4 D\n=head5 X\n=head1   \n=head1\n=headline\n", {"A", "D"}},
      {"=head1 Before\n__END__\n=head1 After\n", {"Before"}},
      {"=head1 A\r\n__DATA__\r\n=head1 B\r\n", {"A"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& e : pod_section_symbols(c.text)) {
      got.push_back(e.name);
      EXPECT_EQ(e.kind, 26u);
      EXPECT_EQ(e.detail, "");
      EXPECT_EQ(e.shape, OutlineShape::PodHeading);
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
  EXPECT_EQ(pod_section_symbols("=head2   Usage  \n")[0].range, range(0, 0, 0, 16));
}

// An open document's line starts place every entry where the outline's own
// index does: CR LF, a lone CR, characters outside ASCII, POD headings.
TEST(DocumentSymbols, OpenDocumentLinesGiveTheSamePositions) {
  const std::string text = "package A;\r\nmy ($x, @y);\rsub f ($p) { 1 }\nmy $s = \"\xc3\xa9\xf0\x9f\x98\x80\"; sub g { 2 }\r\n"
                           "package B { sub h { 3 } }\n\n=head1 NAME \xc3\xa9\n\n=cut\n";
  const auto parsed = parser::parse(text);
  const base::Rope rope(text);
  const base::LineStartsCache lines(rope);
  for (const std::size_t cap : {kDocumentSymbolCap, std::size_t{3}}) {
    const auto own = document_outline(text, &parsed.tree, nullptr, cap);
    const auto open = document_outline(text, &parsed.tree, nullptr, lines, cap);
    EXPECT_EQ(open.entries, own.entries);
    EXPECT_EQ(open.uncapped, own.uncapped);
  }
  EXPECT_EQ(names(outline_of(text)), "A $x @y f($p) $s g B(h) NAME \xc3\xa9");
}

TEST(DocumentSymbols, CapKeepsTheFirstEntries) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "sub s" + std::to_string(i) + " { 1 }\n";
  text += "__END__\n";
  std::string pod;
  for (int i = 0; i < 10; ++i) pod += "=head1 H" + std::to_string(i) + "\n\n";
  text = pod + "=cut\n\n" + text;
  const auto parsed = parser::parse(text);
  const auto outline = document_outline(text, &parsed.tree, nullptr);
  EXPECT_EQ(outline.uncapped, 610u);
  ASSERT_EQ(outline.entries.size(), 500u);
  for (const auto& e : outline.entries) EXPECT_NE(e.kind, 26u);
  EXPECT_EQ(outline.entries.front().name, "s0");
}

} // namespace
} // namespace vandrel::ide::symbols
