/*
 * Checks the helpers that turn written Perl names and values into plain strings. The string
 * helpers are called directly, while those that work on syntax nodes get theirs from
 * `expression_of`, which parses a small declaration and hands back its initializer.
 */
#include "semantic/symbols/name_helpers.hpp"

#include <gtest/gtest.h>

namespace vandrel::semantic {
namespace {

using namespace parser::kinds;
using parser::Node;

// The value of `expression` as the initializer of a declaration.
Node expression_of(std::string_view expression) {
  // The caller's text brings its own closing semicolon.
  const std::string code = "my $v = " + std::string(expression);
  auto outcome = parser::parse(code);
  auto* program = outcome.tree.kind.get_if<Program>();
  EXPECT_TRUE(program && !program->statements.empty()) << code;
  auto* decl = program->statements.front().kind.get_if<VariableDeclaration>();
  EXPECT_TRUE(decl && decl->initializer) << code;
  // Moved out because the tree that owns the node ends with this function.
  return std::move(*decl->initializer);
}

TEST(NameHelpers, NormalizeSymbolName) {
  EXPECT_EQ(normalize_symbol_name(" 'ab' "), "ab");
  EXPECT_EQ(normalize_symbol_name("\"\""), std::nullopt);
  EXPECT_EQ(normalize_symbol_name("  \"'x'\"\t"), "'x'") << "single quotes go before double quotes";
  EXPECT_EQ(normalize_symbol_name("   "), std::nullopt);
}

// perl -e 'sub ::Foo::go {} sub main::Bar::go {} sub ::top {}' defines
// &Foo::go, &Bar::go and &main::top.
TEST(NameHelpers, MainRootedName) {
  // A leading `::` means main, so `::top` gains the prefix, while a bare `go` stays unqualified.
  const std::pair<const char*, const char*> rows[] = {
      {"::top", "main::top"},       {"::Foo::go", "Foo::go"}, {"main::Bar::go", "Bar::go"},
      {"main::top", "main::top"},   {"Foo::go", "Foo::go"},   {"go", "go"},
      {"::main::Foo::go", "Foo::go"},
  };
  for (const auto& [written, filed] : rows) EXPECT_EQ(main_rooted_name(written), filed) << written;
}

TEST(NameHelpers, CollectSymbolNames) {
  // Nested lists are flattened and barewords count as names; the number 3 and the variable `$d`
  // are skipped.
  EXPECT_EQ(collect_symbol_names(expression_of("('a', b, 3, ['c', $d]);")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(collect_symbol_names(expression_of("$x;")).empty());
}

TEST(NameHelpers, ValueSummary) {
  // Names in an array are sorted and deduplicated; with no names, as in `[1, 2]`, only the word
  // array is left. A hash entry shows its value only when that is a name, hence `x` alone but
  // `y->z`.
  const std::pair<const char*, const char*> cases[] = {
      {"['b', 'a', 'b'];", "[a,b]"}, {"[1, 2];", "array"},   {"{ x => 1, y => 'z' };", "{x,y->z}"},
      {"foo(1);", "expr"},           {"undef;", "undef"},    {"$v;", "$v"},
      {"42;", "42"},                 {"'  s ';", "s"},       {"{};", "hash"},
  };
  for (const auto& [code, summary] : cases) EXPECT_EQ(value_summary(expression_of(code)), summary) << code;
}

TEST(NameHelpers, FindHashOptionValueTakesTheFirstMatch) {
  const Node hash = expression_of("{ is => 'ro', is => 'rw', isa => 'Str' };");
  const Node* value = find_hash_option_value(hash, "is");
  ASSERT_NE(value, nullptr) << hash.to_sexp();
  EXPECT_EQ(value_summary(*value), "ro");
  EXPECT_EQ(find_hash_option_value(hash, "default"), nullptr);
  // An array is no hash, so the lookup gives null rather than failing.
  EXPECT_EQ(find_hash_option_value(expression_of("[1];"), "is"), nullptr);
}

} // namespace
} // namespace vandrel::semantic
