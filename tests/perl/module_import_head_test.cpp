// Import heads, known export tags and the module reference under the cursor.
#include "perl/modules/import_head.hpp"
#include "perl/modules/module_export_tags.hpp"
#include "perl/modules/module_reference.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

using Kind = ImportHeadKind;
using Shape = ImportListShape;

// One row of the table below. An empty head says that the parser must refuse the whole line, which
// is a different answer from a head whose import list is absent.
struct HeadCase {
  std::string line;
  std::optional<ModuleImportHead> head; // module views are compared by text
};

// The two numbers are a half-open byte range around the name alone: in "  use Foo::Bar qw(a b);"
// it runs from 6 to 14. For a quoted require the quotes stay outside, so Foo/Bar.pm is 9..19, and
// the last flag is true. In these rows a list is Empty only when at most a semicolon or a comment
// follows the closing parenthesis; "() if 1" and an unclosed "(" are Explicit.
TEST(ImportHead, ReadsUseAndRequireHeads) {
  const HeadCase cases[] = {
      {"use Foo::Bar;", ModuleImportHead{"Foo::Bar", 4, 12, Kind::Use, Shape::Absent, false}},
      {"use Foo::Bar", ModuleImportHead{"Foo::Bar", 4, 12, Kind::Use, Shape::Absent, false}},
      {"  use Foo::Bar qw(a b);", ModuleImportHead{"Foo::Bar", 6, 14, Kind::Use, Shape::Explicit, false}},
      {"use Foo::Bar ();", ModuleImportHead{"Foo::Bar", 4, 12, Kind::Use, Shape::Empty, false}},
      {"use Foo::Bar () # none", ModuleImportHead{"Foo::Bar", 4, 12, Kind::Use, Shape::Empty, false}},
      {"use Foo::Bar () if 1;", ModuleImportHead{"Foo::Bar", 4, 12, Kind::Use, Shape::Explicit, false}},
      {"use POSIX ( );", ModuleImportHead{"POSIX", 4, 9, Kind::Use, Shape::Empty, false}},
      {"use POSIX ('floor');", ModuleImportHead{"POSIX", 4, 9, Kind::Use, Shape::Explicit, false}},
      {"use POSIX (", ModuleImportHead{"POSIX", 4, 9, Kind::Use, Shape::Explicit, false}},
      {"use Foo(x);", ModuleImportHead{"Foo", 4, 7, Kind::Use, Shape::Explicit, false}},
      {"use strict;", ModuleImportHead{"strict", 4, 10, Kind::Use, Shape::Absent, false}},
      {"use 5.010;", ModuleImportHead{"5.010", 4, 9, Kind::Use, Shape::Absent, false}},
      {"use parent -norequire, 'Foo';", ModuleImportHead{"parent", 4, 10, Kind::UseParent, Shape::NotApplicable, false}},
      {"use base 'Foo';", ModuleImportHead{"base", 4, 8, Kind::UseBase, Shape::NotApplicable, false}},
      {"require Foo::Bar;", ModuleImportHead{"Foo::Bar", 8, 16, Kind::Require, Shape::NotApplicable, false}},
      {"require 'Foo/Bar.pm';", ModuleImportHead{"Foo/Bar.pm", 9, 19, Kind::Require, Shape::NotApplicable, true}},
      {"require  \"x.pl\"", ModuleImportHead{"x.pl", 10, 14, Kind::Require, Shape::NotApplicable, true}},
      {"require 'Foo", std::nullopt},
      {"require ;", std::nullopt},
      {"no Foo;", std::nullopt},
      {"use ;", std::nullopt},
      {"use", std::nullopt},
      {"user Foo;", std::nullopt},
      {"my $x = 1;", std::nullopt},
      {"", std::nullopt},
  };
  // All rows share this one assertion, so the line is streamed to tell which row failed. EXPECT
  // goes on after a failure, and one run reports each bad row.
  for (const auto& c : cases) EXPECT_EQ(parse_module_import_head(c.line), c.head) << c.line;
}

TEST(ImportHead, FirstTokenSkipsParensAndSemicolons) {
  // Two spaces, the parenthesis and the semicolon are skipped, so the token starts at 4. It ends
  // at 12, before the closing parenthesis, and the x behind that is not joined on.
  EXPECT_EQ(first_token_with_range("  (;Foo::Bar)x"), (TokenWithRange{"Foo::Bar", 4, 12}));
  EXPECT_EQ(first_token_with_range(" ( ) ; "), std::nullopt);
  // U+3000 (ideographic space) is white space.
  EXPECT_EQ(first_token_with_range("\xE3\x80\x80X"), (TokenWithRange{"X", 3, 4}));
}

// Flattens the optional result: an unknown module or tag gives an empty vector, the same as a
// known tag with no names would. The names are copied into strings so that they compare directly
// with the expected lists.
std::vector<std::string> names(std::string_view module, std::string_view tag) {
  std::vector<std::string> out;
  if (auto list = resolve_known_export_tag(module, tag)) {
    for (auto n : *list) out.emplace_back(n);
  }
  return out;
}

TEST(ExportTags, KnownTagsExpand) {
  using V = std::vector<std::string>;
  const V locks = {"LOCK_SH", "LOCK_EX", "LOCK_NB", "LOCK_UN"};
  EXPECT_EQ(names("Fcntl", ":flock"), locks);
  EXPECT_EQ(names("Fcntl", "flock"), locks);
  EXPECT_EQ(names("Fcntl", ":lock"), V{}); // Fcntl has no :lock tag
  // Module names are matched by case, so fcntl is not Fcntl.
  EXPECT_EQ(names("fcntl", ":flock"), V{});
  EXPECT_EQ(names("Fcntl", ":seek"), (V{"SEEK_SET", "SEEK_CUR", "SEEK_END"}));
  EXPECT_EQ(names("POSIX", ":sys_wait_h"), (V{"WIFEXITED", "WEXITSTATUS", "WIFSIGNALED", "WTERMSIG", "WIFSTOPPED"}));
  // Only the number of names is pinned here; a swapped name would go unnoticed as long as the
  // count stays 6.
  EXPECT_EQ(names("POSIX", "termios_h").size(), 6u);
  EXPECT_EQ(names("POSIX", "fcntl_h").size(), 5u);
  // Encode's tag is `:fallbacks` (perl: "fallback" is not defined in %Encode::EXPORT_TAGS).
  EXPECT_EQ(names("Encode", ":fallbacks").size(), 7u);
  EXPECT_EQ(names("Encode", ":fallback"), V{});
  EXPECT_EQ(names("File::Find", ":find"), (V{"find", "finddepth"}));
  EXPECT_EQ(names("Encode", "::fallbacks"), V{}); // only one colon is removed
  EXPECT_EQ(names("POSIX", ""), V{});
}

// The module reference with the cursor at `marker`'s first byte + `delta`.
std::optional<std::string> ref_at(std::string_view text, std::string_view marker, std::size_t delta = 0) {
  // The first occurrence of the marker counts, so a marker must be unique enough to hit the
  // intended place. It must also occur in the text: find gives npos otherwise, and npos plus a
  // delta of 1 wraps round to offset 0.
  return extract_module_reference_extended(text, text.find(marker) + delta);
}

TEST(ModuleReference, UnderTheCursor) {
  EXPECT_EQ(ref_at("use Foo::Bar;", "Bar"), "Foo::Bar");
  EXPECT_EQ(ref_at("use Foo::Bar;", "Foo"), "Foo::Bar");
  EXPECT_EQ(ref_at("use Foo::Bar;", ";"), "Foo::Bar"); // the end is included
  // The cursor has to be on the name; standing on the keyword of the same statement gives nothing.
  EXPECT_EQ(ref_at("use Foo::Bar;", "use"), std::nullopt);
  // The old apostrophe separator is accepted in the source but the answer always uses "::", so
  // callers see one spelling.
  EXPECT_EQ(ref_at("  require Foo'Bar;", "Bar"), "Foo::Bar");
  EXPECT_EQ(ref_at("my $use = 1;", "use"), std::nullopt);
  EXPECT_EQ(ref_at("my $use = 1;", "1"), std::nullopt);
  EXPECT_EQ(ref_at("x(); use Foo;", "Foo"), "Foo"); // anywhere in the line
  // The keyword must be a whole word: the "use" at the end of "reuse" does not open an import.
  EXPECT_EQ(ref_at("reuse Foo;", "Foo"), std::nullopt);
  EXPECT_EQ(ref_at("first;\nuse A::B;\nlast", "B"), "A::B");
  EXPECT_EQ(ref_at("use A::B;\n", "\n", 1), std::nullopt); // an empty last line
}

TEST(ModuleReference, ParentAndBaseLists) {
  const std::string line = "use parent -norequire, 'My::Base', 'Other';";
  EXPECT_EQ(ref_at(line, "Base"), "My::Base");
  EXPECT_EQ(ref_at(line, "Other"), "Other");
  EXPECT_EQ(ref_at(line, "norequire"), std::nullopt);
  EXPECT_EQ(ref_at("use parent qw(Foo::Bar)", "Bar"), "Foo::Bar");
  // A bare lower-case word in the list is not taken for a module; the next row shows that a "::"
  // in the name lifts this rule.
  EXPECT_EQ(ref_at("use parent qw(lower)", "lower"), std::nullopt);
  EXPECT_EQ(ref_at("use base 'x::y';", "y"), "x::y"); // a qualified name counts whatever its case
  EXPECT_EQ(ref_at("use parentx 'Foo';", "Foo"), std::nullopt);
}

TEST(ModuleReference, FindInLineShiftsTheRange) {
  // The arguments are the line, the offset of its start in the document, the cursor column in the
  // line and the keyword. The name is at 4..12 in the line, so with a line start of 100 the hit is
  // 104..112.
  const auto hit = find_in_line_for_keyword("use Foo::Bar;", 100, 5, "use");
  // This has to be an ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, (ModuleReferenceHit{"Foo::Bar", 104, 112}));
  EXPECT_EQ(find_in_line_for_keyword("use\x0BFoo;", 0, 5, "use"), std::nullopt); // vertical tab is no separator
  EXPECT_EQ(find_in_line_for_keyword("use ", 0, 4, "use"), std::nullopt);
  EXPECT_EQ(find_in_line_for_keyword("use Foo", 0, 4, ""), std::nullopt);
}

TEST(ModuleReference, OutOfRangeOffsets) {
  EXPECT_EQ(extract_module_reference_extended("", 0), std::nullopt);
  EXPECT_EQ(extract_module_reference_extended("use Foo;", 99), std::nullopt);
  // Offset 8 is the end of the text, one past the semicolon. The name ends at 7, so even the
  // inclusive end does not reach it.
  EXPECT_EQ(extract_module_reference_extended("use Foo;", 8), std::nullopt);
  EXPECT_EQ(extract_module_reference_extended("use Foo", 7), "Foo");
}

} // namespace
} // namespace vandrel::perl
