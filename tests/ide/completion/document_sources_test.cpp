// Test and XS items, `has` types, Object::Pad constructor parameters and
// hash keys.
#include "ide/completion/sources.hpp"

#include "ide/completion/completion_test_support.hpp"

#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vandrel::ide::completion {
namespace {

using testing::find_item;
using testing::item_labels;

// Most tests here call one completion source directly on a small text or hand-built model and
// compare labels in the order the source adds them, so reordering a source's table breaks them.
// This helper builds the context for sources that take one: the cursor sits right after the
// prefix, so "is" at start 4 gives position 6. The last test instead parses a text, builds a
// provider and sends a full request.
CompletionContext context_for(std::string prefix, std::size_t start = 0) {
  CompletionContext context;
  context.prefix = std::move(prefix);
  context.prefix_start = start;
  context.position = start + context.prefix.size();
  return context;
}

TEST(TestAndXs, XsSourcesAndPrefixes) {
  struct Case {
    const char* text;
    const char* uri;
    const char* prefix;
    std::vector<std::string> expected;
  };
  // The extension counts in either case, as ".XS" shows. A ".c" file gets items only when its text
  // includes XSUB.h, and a MODULE line is enough even with no URI. Lowercase "st" offers nothing
  // even in an XS file.
  const std::vector<Case> cases{
      {"", "file:///x/Foo.XS", "new", {"newSViv", "newSVpv"}},
      {"", "file:///x/Foo.c", "new", {}},
      {"#include \"XSUB.h\"\n", "file:///x/Foo.c", "new", {"newSViv", "newSVpv"}},
      {"MODULE = Foo  PACKAGE = Foo\n", "", "PL_sv", {"PL_sv_undef", "PL_sv_yes", "PL_sv_no"}},
      {"", "file:///x/Foo.xs", "st", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " " + c.prefix);
    CompletionItems items;
    // The range 0 to 3 is the same for each row, even the five-letter "PL_sv", because only labels
    // are compared here.
    add_xs_api_completions_for_prefix(items, c.prefix, 0, 3, c.text, c.uri);
    EXPECT_EQ(item_labels(items), c.expected);
  }
  CompletionItems all;
  add_xs_api_completions_for_prefix(all, "", 0, 0, "", "file:///a.xsi");
  // An empty prefix in an ".xsi" file lists the whole table, which the fixed indexes below rely
  // on.
  ASSERT_EQ(all.size(), 15u);
  const auto& sviv = all[3];
  EXPECT_EQ(sviv.label, "SvIV");
  EXPECT_EQ(sviv.kind, CompletionKind::Snippet); // placeholders go out as a snippet
  EXPECT_EQ(sviv.insert_text, "SvIV(${1:sv})");
  EXPECT_EQ(sviv.documentation, "Convert an SV to an IV value.");
  EXPECT_EQ(sviv.sort_text, "2_xs_SvIV");
  EXPECT_EQ(all[1].kind, CompletionKind::Variable);
  EXPECT_EQ(all[14].kind, CompletionKind::Constant);
}

TEST(TestAndXs, TestContextAndAssertions) {
  // The ".t" extension is enough without any text. Otherwise the text is searched as written, so a
  // commented-out use line still counts, while a second space after `use` prevents the match.
  EXPECT_TRUE(is_test_context("", "file:///p/t/basic.t"));
  EXPECT_TRUE(is_test_context("use Test2::V0;\n", "file:///p/s.pl"));
  EXPECT_FALSE(is_test_context("use Test::Most;\n", "file:///p/s.pl"));
  EXPECT_FALSE(is_test_context("use  Test::More;\n", "file:///p/s.pl"));
  EXPECT_TRUE(is_test_context("# use Test::More\n", ""));
  CompletionItems items;
  add_test_more_completions(items, context_for("is", 4));
  EXPECT_EQ(item_labels(items), (std::vector<std::string>{"is", "isnt", "isa_ok", "is_deeply"}));
  // The backslash before each `$` reaches the snippet, so `$got` is inserted as literal text and
  // not read as a snippet variable.
  EXPECT_EQ(items[3].insert_text, "is_deeply(${1:\\$got}, ${2:\\$expected}, ${3:name});");
  EXPECT_EQ(items[0].kind, CompletionKind::Snippet);
  EXPECT_EQ(items[0].detail, "Test::More");
  EXPECT_EQ(items[0].sort_text, "2_is");
  EXPECT_EQ(items[0].text_edit_range, (std::pair<std::size_t, std::size_t>{4, 6}));
  CompletionItems every;
  add_test_more_completions(every, context_for(""));
  EXPECT_EQ(every.size(), 23u);
}

TEST(Structural, FindKeyword) {
  // The result is the offset of the first whole word `has`. Letters, digits or underscores
  // touching it rule it out, but a sigil does not: in "%has = (); has x" the match is at 1, not at
  // the later `has`.
  EXPECT_EQ(find_keyword("has"), 0u);
  EXPECT_EQ(find_keyword("  has name => ("), 2u);
  EXPECT_EQ(find_keyword("hash chasm has_many"), std::nullopt);
  EXPECT_EQ(find_keyword("has1"), std::nullopt);
  EXPECT_EQ(find_keyword("%has = (); has x"), 1u);
}

TEST(Structural, HasTypes) {
  ImportMap imports;
  // Str is already built in and is not added twice, and the `is_Str` checker is left out. My::Type
  // comes from two modules but must appear once.
  imports["Types::Standard"] = {"Str", "ArrayRef", "is_Str", "My::Type"};
  imports["Other"] = {"My::Type", "Custom"};
  CompletionItems items;
  add_has_type_completions(items, context_for(""), imports);
  // The built-in types fill indexes 0 to 27, and the two new imported names follow in label order.
  ASSERT_EQ(items.size(), 30u);
  EXPECT_EQ(items[6].label, "Str");
  EXPECT_EQ(items[6].sort_text, "0t_Str");
  EXPECT_EQ(items[6].detail, "Built-in Moose type");
  EXPECT_EQ(items[6].documentation, "Str\n\nAccepts any defined, non-reference scalar value (a string or number).");
  EXPECT_EQ(items[28].label, "Custom");
  EXPECT_EQ(items[29].label, "My::Type");
  EXPECT_EQ(items[29].detail, "Imported type from Other"); // the module met first
  CompletionItems quoted;
  // The opening quote is not part of the name to match, so 'St still finds Str. Matching is
  // case-sensitive, as the lowercase prefix below shows.
  add_has_type_completions(quoted, context_for("'St"), {});
  EXPECT_EQ(item_labels(quoted), std::vector<std::string>{"Str"});
  CompletionItems lower;
  add_has_type_completions(lower, context_for("str"), {});
  EXPECT_TRUE(lower.empty());
}

TEST(Structural, ObjectPadConstructorPackage) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  // A package is returned only where an argument name can be typed. After `name => ` the cursor is
  // at a value, and after `)` the call is closed, so both give nothing. The comma inside `[1, 2]`
  // does not split the arguments, and `$class` is not a literal package name.
  const std::vector<Case> cases{
      {"Foo->new(", "Foo"},
      {"Foo::Bar->new(name => 'x', ", "Foo::Bar"},
      {"Foo->new(name => ", std::nullopt},
      {"Foo->new(x => [1, 2], ", "Foo"},
      {"Foo->new()", std::nullopt},
      {"$class->new(", std::nullopt},
      {"Foo->new(\n  na", "Foo"},
      {"my $x = 1; Foo->new (", "Foo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    EXPECT_EQ(object_pad_constructor_package(text, text.size()), c.expected);
  }
  // The text has 9 characters, so offset 99 lies past its end and must give no package.
  EXPECT_EQ(object_pad_constructor_package("Foo->new(", 99), std::nullopt);
}

TEST(Structural, ObjectPadParams) {
  // Both models are named Point and the Moose one comes first, so the lookup must check the
  // framework as well as the name.
  std::vector<semantic::classes::ClassModel> models(2);
  models[0].name = "Point";
  models[0].framework = semantic::classes::FrameworkKind::Moose;
  models[1].name = "Point";
  models[1].framework = semantic::classes::FrameworkKind::ObjectPad;
  models[1].fields.resize(3);
  models[1].fields[0].name = "x";
  models[1].fields[0].param = true;
  // This field keeps the default `param` value, so it must not be offered as a constructor
  // argument.
  models[1].fields[1].name = "cache";
  models[1].fields[2].name = "y";
  models[1].fields[2].param = true;
  CompletionItems items;
  add_object_pad_param_completions(items, context_for(""), models, "Point");
  ASSERT_EQ(item_labels(items), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(items[0].insert_text, "x => ");
  EXPECT_EQ(items[0].sort_text, "0f_x");
  EXPECT_EQ(items[0].documentation, "`:param` field for `Point->new(...)`.");
  CompletionItems none;
  add_object_pad_param_completions(none, context_for(""), models, "Other");
  EXPECT_TRUE(none.empty());
}

TEST(Structural, HashKeys) {
  // Keys come from the hash's own list and from elements followed by `=`, with `==` counted too,
  // which is why `cmp` is expected. A plain read, an element before `=>` and the variable key `$k`
  // add nothing.
  const std::string text =
      "my %opts = (verbose => 1, 'dry-run' => 0, 'x y' => 2, $k => 3);\n$opts{debug} = 1;\n"
      "my %h = (a => { b => 1 }, c => 2);\n$opts{read} + 1;\nfoo($opts{pair} => 1);\n"
      "if ($opts{cmp} == 1) {}\n";
  CompletionItems items;
  add_hash_key_completions(items, text.size(), text, "opts", "");
  EXPECT_EQ(item_labels(items), (std::vector<std::string>{"verbose", "dry-run", "x y", "debug", "cmp"}));
  EXPECT_EQ(items[0].detail, "key of %opts");
  EXPECT_EQ(items[0].sort_text, "0h_verbose");
  CompletionItems nested;
  // Offset 10 lies before `%h` is declared, yet its keys are found, so the cursor does not limit
  // the scan. The inner key `b` belongs to the nested hash and is left out.
  add_hash_key_completions(nested, 10, text, "h", "");
  EXPECT_EQ(item_labels(nested), (std::vector<std::string>{"a", "c"}));
  CompletionItems prefixed;
  add_hash_key_completions(prefixed, 50, text, "opts", "de");
  ASSERT_EQ(item_labels(prefixed), std::vector<std::string>{"debug"});
  // The range starts the prefix's length before the cursor: 50 - 2 = 48.
  EXPECT_EQ(prefixed[0].text_edit_range, (std::pair<std::size_t, std::size_t>{48, 50}));
}

// A hash reference's keys, through the engine: `$h->{al` completes the keys
// assigned to the hash `$h` refers to, as `$h{al` completes those of `%h`.
TEST(Structural, HashReferenceKeysLikeHashKeys) {
  // `%h`, `$h` and `$hx` are separate variables with similar names, so keys leaking from one to
  // another would show. `albatross` sits one level down and `alms` belongs to `$other`, so neither
  // may appear for `$h`.
  const std::string head =
      "my %h = (alpha => 1, beta => 2);\n$h{also} = 1;\n"
      "my $h = { alpine => 1, nested => { albatross => 1 }, 'al x' => 2 };\n$h->{alto} = 3;\n"
      "$h->{alarm} == 1;\nmy $hx = { alder => 1 };\n$h = $other->{alms};\n";
  struct Case {
    std::string typed;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"$h{al", {"alpha", "also"}},
      {"$h->{al", {"al x", "alarm", "alpine", "alto"}},
      {"$h->{", {"al x", "alarm", "alpine", "alto", "nested"}},
      {"$hx->{", {"alder"}},
      {"$nobody->{", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The typed part goes last with its brace still open, so the parser sees unfinished code and
    // the cursor is the text's end.
    const std::string text = head + c.typed;
    const auto parsed = parser::parse(text);
    const auto provider = build_completion_provider(parsed.tree, text, {});
    const auto items = request::complete(provider, text, text.size(), "file:///w/a.pl", CompletionCancelProbe());
    std::vector<std::string> labels = item_labels(items);
    // Sorting makes the check independent of the engine's order. "al x" comes first because a
    // space sorts before letters.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, c.keys);
    for (const auto& item : items) {
      EXPECT_EQ(item.kind, CompletionKind::Key);
      // Accepting an item must replace text only up to the cursor.
      EXPECT_EQ(item.text_edit_range->second, text.size());
    }
  }
}

} // namespace
} // namespace vandrel::ide::completion
