// The line recognisers, the semantic facts and the generators on the
// texts where their rules differ.
#include "ide/inline_rules/fragments.hpp"
#include "ide/inline_rules/generators.hpp"
#include "ide/inline_rules/semantic_context.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::inline_rules {
namespace {

// Brackets keep an empty fragment apart from no match at all: "$obj->" gives "[]" because anything
// may follow the arrow, while "reuse " gives "none".
std::string show(const std::optional<std::string_view>& f) { return f ? "[" + std::string(*f) + "]" : "none"; }

TEST(InlineFragments, Recognisers) {
  struct Case {
    const char* text;
    // Only recognisers that return a single view fit this table; test_assertion_fragment yields a
    // name and a fragment, so it is checked separately below.
    std::optional<std::string_view> (*fn)(std::string_view);
    const char* expected;
  };
  // A fragment is the unfinished word before the cursor, so "$a->b->cu" gives just "cu", and text
  // that has gone past it, as in "return $x + 1", gives nothing. condition_expression_prefix
  // differs: it returns the keyword itself.
  const std::vector<Case> cases = {
      {"$a->b->cu", method_arrow_fragment, "[cu]"},
      {"$obj->method(", method_arrow_fragment, "none"},
      {"$obj->", method_arrow_fragment, "[]"},
      {"use Foo::Ba", use_completion_fragment, "[Foo::Ba]"},
      {"use Foo::Bar;", use_completion_fragment, "none"},
      {"use ", use_completion_fragment, "[]"},
      {"reuse ", use_completion_fragment, "none"},
      {"require Data::", module_statement_fragment, "[Data::]"},
      {"return $x", return_expression_fragment, "[$x]"},
      {"return $x + 1", return_expression_fragment, "none"},
      {"return unless $re", guard_condition_fragment, "[$re]"},
      {"next if", guard_condition_fragment, "none"},
      {"} elsif (", condition_expression_prefix, "none"},
      {"while ", condition_expression_prefix, "[while]"},
      {"foreach %h", loop_binding_fragment, "[%h]"},
      {"for my $x (", loop_binding_fragment, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.fn(c.text)), c.expected) << c.text;

  // The blank belongs to the keyword, so a bare "use" does not match yet. The match must also
  // start at a word boundary: "(" before "my $" is fine, the "ar" of "army $" is not.
  EXPECT_TRUE(ends_with_keyword("use ", "use "));
  EXPECT_FALSE(ends_with_keyword("use", "use "));
  EXPECT_TRUE(ends_with_keyword("(my $", "my $"));
  EXPECT_FALSE(ends_with_keyword("army $", "my $"));
  // The result is the offset of the last occurrence: "use Foo;" fills 0 to 7, the blank is 8, and
  // the second "use " starts at 9.
  EXPECT_EQ(last_keyword_index("use Foo; use ", "use "), 9u);

  const auto ok = test_assertion_fragment("  ok($go");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "ok");
  EXPECT_EQ(ok->fragment, "$go");
  EXPECT_FALSE(test_assertion_fragment("is_deeply("));

  // A name comes back only while the text stops right after it; once "{" or "(" is typed, or no
  // name is there yet, there is nothing to complete.
  EXPECT_EQ(match_sub_declaration("sub build_list"), "build_list");
  EXPECT_EQ(match_sub_declaration("sub foo {"), std::nullopt);
  EXPECT_EQ(match_sub_declaration("sub foo("), std::nullopt);
  EXPECT_EQ(match_sub_declaration("sub "), std::nullopt);
}

// Builds the facts for a cursor position from the prepared context plus the text before the
// cursor.
SemanticInlineContext facts(const std::string& text, std::uint32_t line, std::uint32_t character,
                            InlineCompletionEnvironment env = {}) {
  const auto prepared = prepare_context(text, line, character);
  EXPECT_TRUE(prepared) << text;
  // gtest's ASSERT macros need a void function, so a failed preparation is reported above and left
  // here, before the optional is dereferenced.
  if (!prepared) return {};
  // Start of the text's last line, or 0 without a newline. For "use DBI;\n$main_dbh->" the newline
  // is at 8, so cut is 9, and character 11 gives a prefix of 20 bytes. Adding character as bytes
  // requires ASCII before the cursor.
  const std::size_t cut = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  return semantic_context(text, text.substr(0, cut + character), *prepared, env);
}

TEST(InlineSemantic, ReceiversAndHandles) {
  EXPECT_EQ(facts("$self->", 0, 7).receiver, InlineReceiver(SelfObject{}));
  EXPECT_EQ(facts("$obj->", 0, 6).receiver, InlineReceiver(VariableFact{"obj", VariableKind::Scalar}));
  EXPECT_EQ(facts("Foo::Bar->", 0, 10).receiver, InlineReceiver(PackageReceiver{"Foo::Bar"}));
  EXPECT_EQ(facts("$h{x}->", 0, 7).receiver, InlineReceiver(NoReceiver{}));

  // The import and the variable's name are enough for a database handle, with no connect in sight;
  // without `use DBI` the same kind of name gives no handle.
  EXPECT_EQ(facts("use DBI;\n$main_dbh->", 1, 11).dbi_handle, DbiHandleKind::Database);
  EXPECT_EQ(facts("$dbh->", 0, 6).dbi_handle, DbiHandleKind::NoHandle);
  EXPECT_EQ(facts("use DBI;\nmy $sth = $dbh->prepare($sql);\n$sth->", 2, 6).dbi_handle, DbiHandleKind::Statement);
}

TEST(InlineSemantic, DocumentFacts) {
  // Test2::V0 wins although Test::More is imported as well.
  const auto test = facts("use Test::More;\nuse Test2::V0;\n", 2, 0);
  EXPECT_EQ(test.test_framework, TestFramework::Test2V0);
  EXPECT_EQ(test.document_kind, DocumentKind::Test);
  // The interpreter line outweighs the package declaration.
  EXPECT_EQ(facts("#!/usr/bin/perl\npackage Foo;\n", 2, 0).document_kind, DocumentKind::Script);
  EXPECT_EQ(facts("sub new ($class, %args) {}\nsub x { my ($self) = @_; }\n", 2, 0).argument_style,
            ArgumentStyle::Signatures);
  EXPECT_EQ(facts("sub new { my ($class) = @_; }\n", 1, 0).argument_style, ArgumentStyle::ListAssignment);
  // Perl reads ($$) as a prototype while signatures are off, yet it counts as Signatures here, so
  // this value alone does not prove that signatures are enabled.
  EXPECT_EQ(facts("sub max($$) { 1 }\n", 1, 0).argument_style, ArgumentStyle::Signatures);

  struct Done {
    const char* text;
    bool expected;
  };
  // Only an unqualified call with parentheses in real code counts; a blank before the parenthesis
  // or an argument inside makes no difference.
  for (const Done& d : std::vector<Done>{{"done_testing();\n", true},
                                         {"done_testing (3);\n", true},
                                         {"# done_testing();\n", false},
                                         {"print 'done_testing();';\n", false},
                                         {"Test::More::done_testing();\n", false},
                                         {"done_testing;\n", false}})
    EXPECT_EQ(facts(d.text, 1, 0).has_done_testing, d.expected) << d.text;

  const std::string moose = "package Foo;\nuse Moose;\nhas 'name' => (is => 'rw');\nsub greet {\n\n}\n";
  EXPECT_EQ(facts(moose, 6, 0).package_methods, (std::vector<std::string>{"name", "greet"}));
  EXPECT_EQ(facts(moose, 4, 0).package_methods, (std::vector<std::string>{"name"}));
  // Names come out sorted, without the empty one and the repeated "B".
  const auto modules = facts("", 0, 0, {{"B", "", "A", "B"}, {}}).module_names;
  EXPECT_EQ(modules, (std::vector<std::string>{"A", "B"}));
}

TEST(InlineGenerators, ChoicesFollowTheVariableList) {
  const auto vars = [](std::initializer_list<const char*> names) {
    std::vector<VariableFact> out;
    // The result is dereferenced unchecked, so each name needs a sigil that from_perl_variable
    // accepts.
    for (const char* n : names) out.push_back(*VariableFact::from_perl_variable(n));
    return out;
  };
  SemanticInlineContext s;
  s.test_framework = TestFramework::TestMore;
  s.variables = vars({"$result", "$got"});
  EXPECT_EQ(preferred_ok_assertion_arguments(s), "$result, 'test description');");
  // `is` compares scalars, so @want is passed over and $want becomes the expected value.
  s.variables = vars({"$got", "@want", "$want"});
  EXPECT_EQ(preferred_is_assertion_arguments(s), "$got, $want, 'test description');");
  s.test_framework = TestFramework::NoFramework;
  EXPECT_EQ(preferred_is_assertion_arguments(s), std::nullopt);

  EXPECT_EQ(preferred_guard_condition(vars({"$self", "$is_ready", "$count"})), "$is_ready");
  EXPECT_EQ(preferred_guard_condition(vars({"$self", "$count"})), "$count");
  // $self never serves as a guard, so a list holding nothing else yields no condition.
  EXPECT_EQ(preferred_guard_condition(vars({"$self"})), std::nullopt);

  // The sub's name picks the body: "get_" is stripped to find the field to return, "has_" turns
  // the field into 1 or 0, and other names such as "run" get `...`, which compiles but dies when
  // executed.
  EXPECT_EQ(generate_smart_body("get_name", ArgumentStyle::Shift), "    my $self = shift;\n    return $self->{name};");
  EXPECT_EQ(generate_smart_body("has_items", ArgumentStyle::Shift),
            "    my $self = shift;\n    return $self->{items} ? 1 : 0;");
  EXPECT_EQ(generate_smart_body("run", ArgumentStyle::Shift), "    my $self = shift;\n    ...");

  // Of four entries, the repeated bar and the one from Qux drop out, leaving two; the empty
  // fragment filters nothing.
  const auto indexed = indexed_package_method_items({{"Foo", "bar"}, {"Foo", "baz"}, {"Foo", "bar"}, {"Qux", "bar"}},
                                                    "Foo", "");
  ASSERT_EQ(indexed.size(), 2u);
  EXPECT_EQ(indexed[0].insert_text, "bar()");
  EXPECT_EQ(indexed[1].insert_text, "baz()");
  const auto fetch = method_call_items(kStatementHandleMethods, "fetchrow_h");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].insert_text, "fetchrow_hashref()");
  // The sigil is part of the match, so "$c" keeps $count and rejects @cache.
  const auto returns = variable_return_items(vars({"$count", "@cache", "$self"}), "$c");
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(returns[0].insert_text, "$count;");
}

} // namespace
} // namespace vandrel::ide::inline_rules
