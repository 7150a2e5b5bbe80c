// Tests of the S-expression dump: the form of every node kind, the text
// escaping rules, the top-level, subroutine and call rules, and deep trees.
#include "parser/syntax/sexp.hpp"

#include <gtest/gtest.h>

namespace vandrel::parser {
namespace {

using base::ByteSpan;

// Spans never reach the dump, so the builders give every node the same one.
Node n(NodeKind k) { return Node({0, 1}, std::move(k)); }
// Builds a node of the given kind and boxes it as a child. Children are moved into their parent,
// so a tree is written inside out as one nested expression.
Child c(NodeKind k) { return box(n(std::move(k))); }
// The value is the literal's source spelling rather than a parsed number, so 0x1f comes back as
// 0x1f in the dump.
Node num(std::string v) { return n(kinds::Number{std::move(v)}); }
Node var(std::string sigil, std::string name) { return n(kinds::Variable{std::move(sigil), std::move(name)}); }
Child cvar(std::string sigil, std::string name) { return box(var(std::move(sigil), std::move(name))); }
// A fresh empty block for each call, since a child is moved into the tree that takes it. Its dump
// is "(block )", the filler body in most expected strings below.
Child cblock() { return c(kinds::Block{}); }

// Collects the arguments into a vector in the order written. A braced vector initializer would
// copy its elements out of the initializer list; pushing each forwarded argument moves the
// temporaries in instead.
template <class... Ns>
std::vector<Node> node_list(Ns&&... nodes) {
  std::vector<Node> out;
  (out.push_back(std::forward<Ns>(nodes)), ...);
  return out;
}
Node block_node(std::vector<Node> statements) { return n(kinds::Block{std::move(statements)}); }
// Wraps an expression the way it stands as a statement. The wrapper shows in the dump as
// "(expression_statement ...)", except where the top-level subroutine rule drops it.
Node stmt(Node expr) { return n(kinds::ExpressionStatement{box(std::move(expr))}); }

// Owns one tree together with the whole text its dump must equal. The comparison is exact, so the
// spacing in the expected text is part of what is tested.
struct Case {
  Node node;
  std::string expected;
};

// EXPECT_EQ does not stop at a mismatch, so one run reports every differing case in the table. The
// debug string identifies the tree when its dump alone is not enough to tell.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.node.to_sexp(), c.expected) << debug_string(c.node);
}

// Spacing is irregular here and has to be kept: attributes are set off by a space, while an
// initializer follows the previous part directly, as in "(variable $ x)(number 1)".
TEST(Sexp, DeclarationsVariablesAndOperators) {
  std::vector<Case> v;
  // A childless list node keeps the space after its name, giving "(source_file )". Kinds that have
  // no child list, such as the diamond or undef further down, close without it.
  v.push_back({n(kinds::Program{}), "(source_file )"});
  v.push_back({n(kinds::Block{}), "(block )"});
  v.push_back({stmt(num("1")), "(expression_statement (number 1))"});
  // The declarator word is the start of the node name, so "my", "our" and "state" give
  // my_declaration, our_declaration and state_declaration.
  v.push_back({n(kinds::VariableDeclaration{"my", cvar("$", "x"), {}, nullptr}), "(my_declaration (variable $ x))"});
  v.push_back({n(kinds::VariableDeclaration{"my", cvar("$", "x"), {}, box(num("1"))}),
               "(my_declaration (variable $ x)(number 1))"});
  v.push_back({n(kinds::VariableDeclaration{"our", cvar("@", "a"), {"shared", "x"}, box(num("1"))}),
               "(our_declaration (variable @ a) (attributes shared x)(number 1))"});
  // The declared variables sit in parentheses of their own with spaces between them, which keeps
  // them apart from the initializer that follows. With no variables the inner pair stays as "()".
  v.push_back({n(kinds::VariableListDeclaration{"my", node_list(var("$", "a"), var("@", "b")), {},
                                                c(kinds::ArrayLiteral{node_list(num("1"))})}),
               "(my_declaration ((variable $ a) (variable @ b))(array (number 1)))"});
  v.push_back({n(kinds::VariableListDeclaration{"state", node_list(var("$", "a")), {"x"}, nullptr}),
               "(state_declaration ((variable $ a)) (attributes x))"});
  v.push_back({n(kinds::VariableListDeclaration{"my", {}, {}, nullptr}), "(my_declaration ())"});
  v.push_back({n(kinds::NestedVariableList{node_list(var("$", "a"), var("$", "b"))}),
               "(nested_variable_list (variable $ a) (variable $ b))"});
  v.push_back({n(kinds::VariableWithAttributes{cvar("$", "x"), {"a", "b"}}), "((variable $ x) (attributes a b))"});
  // An empty attribute list still prints "(attributes )" on this node, whereas the declarations
  // above leave the part out when they have no attributes. The node also has no name, hence the
  // doubled opening parenthesis.
  v.push_back({n(kinds::VariableWithAttributes{cvar("$", "x"), {}}), "((variable $ x) (attributes ))"});
  // The "=" of the operator turns into "assign" and whatever stands before it is kept: "=" gives
  // assignment_assign, "//=" gives assignment_//assign and "+=" gives assignment_+assign.
  v.push_back({n(kinds::Assignment{cvar("$", "x"), box(num("1")), "="}), "(assignment_assign (variable $ x) (number 1))"});
  v.push_back({n(kinds::Assignment{cvar("$", "x"), box(num("1")), "//="}), "(assignment_//assign (variable $ x) (number 1))"});
  v.push_back({n(kinds::Assignment{cvar("$", "x"), box(num("1")), "+="}), "(assignment_+assign (variable $ x) (number 1))"});
  v.push_back({n(kinds::Binary{"+", box(num("1")), box(num("2"))}), "(binary_+ (number 1) (number 2))"});
  // The two arrow subscripts have names of their own and skip the "binary_" prefix that other
  // operators get.
  v.push_back({n(kinds::Binary{"->{}", cvar("$", "h"), c(kinds::Identifier{"k"})}),
               "(arrow_hash_deref (variable $ h) (identifier k))"});
  v.push_back({n(kinds::Binary{"->[]", cvar("$", "a"), box(num("0"))}), "(arrow_array_deref (variable $ a) (number 0))"});
  v.push_back({n(kinds::Ternary{cvar("$", "c"), box(num("1")), box(num("2"))}),
               "(ternary (variable $ c) (number 1) (number 2))"});
  v.push_back({n(kinds::Unary{"!", cvar("$", "x")}), "(unary_not (variable $ x))"});
  v.push_back({n(kinds::Unary{"\\", cvar("@", "x")}), "(unary_ref (variable @ x))"});
  v.push_back({n(kinds::Unary{"-e", c(kinds::String{"f", false})}), "(unary_-e (string \"f\"))"});
  v.push_back({n(kinds::Diamond{}), "(diamond)"});
  v.push_back({n(kinds::Ellipsis{}), "(ellipsis)"});
  v.push_back({n(kinds::Undef{}), "(undef)"});
  v.push_back({n(kinds::Readline{"STDIN"}), "(readline STDIN)"});
  // No handle and an empty handle are different inputs: std::nullopt gives "(readline)", while an
  // empty string still gets its separating space and gives "(readline )".
  v.push_back({n(kinds::Readline{std::nullopt}), "(readline)"});
  v.push_back({n(kinds::Readline{""}), "(readline )"});
  v.push_back({n(kinds::Glob{"*.c"}), "(glob *.c)"});
  v.push_back({n(kinds::Typeglob{"STDOUT"}), "(typeglob STDOUT)"});
  v.push_back({num("0x1f"), "(number 0x1f)"});
  v.push_back({n(kinds::Identifier{"Foo::Bar"}), "(identifier Foo::Bar)"});
  expect_all(v);
}

// Several text forms meet here: plain strings keep line breaks and tabs raw, while heredoc, format
// and data section bodies write a line break as \n. Swapping one form for another would change
// dumps of multi-line text.
TEST(Sexp, LiteralsAndTheirTextForms) {
  std::vector<Case> v;
  // String literals: backslashes doubled, quotes escaped, line breaks raw.
  v.push_back({n(kinds::String{"a\\b\"c\nd\te'", false}), "(string \"a\\\\b\\\"c\nd\te'\")"});
  v.push_back({n(kinds::String{"hi $x", true}), "(string_interpolated \"hi $x\")"});
  // The three flags are interpolated, indented and command, in that order. The trailing body span
  // is given here and left out in the next cases, with no effect on the text.
  v.push_back({n(kinds::Heredoc{"EOT", "line1\nline2", true, false, false, ByteSpan{1, 2}}),
               "(heredoc_interpolated \"EOT\" \"line1\\nline2\")"});
  v.push_back({n(kinds::Heredoc{"E", "", false, false, false, std::nullopt}), "(heredoc \"E\" \"\")"});
  v.push_back({n(kinds::Heredoc{"E", "x", false, true, false, std::nullopt}), "(heredoc_indented \"E\" \"x\")"});
  v.push_back({n(kinds::Heredoc{"E", "x", true, true, false, std::nullopt}),
               "(heredoc_indented_interpolated \"E\" \"x\")"});
  // The command flag outranks the other two: with both of them set here and both clear in the next
  // case, the name is heredoc_command either way.
  v.push_back({n(kinds::Heredoc{"E", "ls", true, true, true, std::nullopt}), "(heredoc_command \"E\" \"ls\")"});
  v.push_back({n(kinds::Heredoc{"E", "ls", false, false, true, std::nullopt}), "(heredoc_command \"E\" \"ls\")"});
  v.push_back({n(kinds::ArrayLiteral{node_list(num("1"), num("2"))}), "(array (number 1) (number 2))"});
  v.push_back({n(kinds::ArrayLiteral{}), "(array )"});
  {
    // Filled pair by pair so the nodes are moved in. In the dump each pair has its own
    // parentheses, key first, which keeps keys and values apart.
    kinds::NodePairs p;
    p.emplace_back(n(kinds::String{"a", false}), num("1"));
    p.emplace_back(n(kinds::String{"b", false}), num("2"));
    v.push_back({n(kinds::HashLiteral{std::move(p)}), "(hash ((string \"a\") (number 1)) ((string \"b\") (number 2)))"});
  }
  v.push_back({n(kinds::HashLiteral{}), "(hash )"});
  // The second field is the replacement, printed as None when absent and as Some("...") when
  // present. A single backslash in it is doubled: b\1 comes out as b\\1. The last flag adds the
  // (risk:code) marker.
  v.push_back({n(kinds::Regex{"a+", std::nullopt, "gi", false}), "(regex \"a+\" None \"gi\")"});
  v.push_back({n(kinds::Regex{"a", "b\\1", "e", true}), "(regex \"a\" Some(\"b\\\\1\") \"e\" (risk:code))"});
  // A match nests its pattern and modifiers in a regex part that has no None or Some slot, unlike
  // a standalone regex. Its code marker goes inside that part.
  v.push_back({n(kinds::Match{cvar("$", "x"), "foo", "i", false, false}), "(match (variable $ x) (regex \"foo\" \"i\"))"});
  v.push_back({n(kinds::Match{cvar("$", "x"), "(?{1})", "", true, true}),
               "(not_match (variable $ x) (regex \"(?{1})\" \"\" (risk:code)))"});
  v.push_back({n(kinds::Substitution{cvar("$", "x"), "a", "b", "g", false, false}),
               "(substitution (variable $ x) \"a\" \"b\" \"g\")"});
  // Negation is an extra "(negated)" marker on substitutions and transliterations, placed last,
  // whereas a negated match changes its node name to not_match.
  v.push_back({n(kinds::Substitution{cvar("$", "x"), "a", "f()", "e", true, true}),
               "(substitution (variable $ x) \"a\" \"f()\" \"e\" (risk:code) (negated))"});
  v.push_back({n(kinds::Transliteration{cvar("$", "x"), "a-z", "A-Z", "", false}),
               "(transliteration (variable $ x) \"a-z\" \"A-Z\" \"\")"});
  v.push_back({n(kinds::Transliteration{cvar("$", "x"), "a", "b", "r", true}),
               "(transliteration (variable $ x) \"a\" \"b\" \"r\" (negated))"});
  v.push_back({n(kinds::DataSection{"__END__", std::nullopt}), "(data_section __END__)"});
  v.push_back({n(kinds::DataSection{"__DATA__", "line 1\nit's \"q\" caf\xC3\xA9\t~\\"}),
               "(data_section __DATA__ \"line 1\\nit\\'s \\\"q\\\" caf\\u{e9}\\t~\\\\\")"});
  v.push_back({n(kinds::Format{"STDOUT", ByteSpan{7, 13}, "@<<< @>>>\n."}), "(format STDOUT \"@<<< @>>>\\n.\")"});
  expect_all(v);
}

// Follow-up clauses of a statement are mostly written after its closing parenthesis, so the dump
// of a single node may be several expressions in a row. Foreach is the exception tested below.
TEST(Sexp, ControlFlow) {
  std::vector<Case> v;
  v.push_back({n(kinds::Eval{cblock()}), "(eval (block ))"});
  v.push_back({n(kinds::Do{cblock()}), "(do (block ))"});
  v.push_back({n(kinds::Defer{cblock()}), "(defer (block ))"});
  {
    kinds::CatchClauses catches;
    // The first clause binds a variable and the second does not; the variable's place is simply
    // left out, giving "(catch (block ))".
    catches.emplace_back("$e", block_node({}));
    catches.emplace_back(std::nullopt, block_node({}));
    v.push_back({n(kinds::Try{cblock(), std::move(catches), cblock()}),
                 "(try (block )) (catch $e (block )) (catch (block )) (finally (block ))"});
  }
  v.push_back({n(kinds::Try{cblock(), {}, nullptr}), "(try (block ))"});
  {
    kinds::NodePairs elsifs;
    elsifs.emplace_back(var("$", "b"), block_node({}));
    // The elsif and else parts follow the closed "(if ...)" as siblings instead of nesting in it,
    // in source order.
    v.push_back({n(kinds::If{cvar("$", "a"), cblock(), std::move(elsifs), cblock(), std::nullopt}),
                 "(if (variable $ a) (block )) (elsif (variable $ b) (block )) (else (block ))"});
  }
  // The last field replaces the keyword: std::nullopt prints "if", "unless" prints itself. While
  // loops treat "until" the same way.
  v.push_back({n(kinds::If{cvar("$", "a"), cblock(), {}, nullptr, "unless"}), "(unless (variable $ a) (block ))"});
  v.push_back({n(kinds::LabeledStatement{"OUTER", box(stmt(num("1")))}),
               "(labeled_statement OUTER (expression_statement (number 1)))"});
  v.push_back({n(kinds::While{cvar("$", "x"), cblock(), cblock(), std::nullopt}),
               "(while (variable $ x) (block )) (continue (block ))"});
  v.push_back({n(kinds::While{box(num("1")), cblock(), nullptr, "until"}), "(until (number 1) (block ))"});
  v.push_back({n(kinds::Tie{cvar("%", "h"), c(kinds::String{"Pkg", false}), node_list(num("1"), num("2"))}),
               "(tie (variable % h) (string \"Pkg\") (number 1) (number 2))"});
  // With no extra arguments nothing follows the package, not even a space, unlike the empty list
  // nodes.
  v.push_back({n(kinds::Tie{cvar("%", "h"), c(kinds::String{"Pkg", false}), {}}), "(tie (variable % h) (string \"Pkg\"))"});
  v.push_back({n(kinds::Untie{cvar("%", "h")}), "(untie (variable % h))"});
  // The three header slots are positional, so a missing one prints "()" and is not dropped.
  // Otherwise a loop with only a condition would read like one with only an initializer.
  v.push_back({n(kinds::For{nullptr, nullptr, nullptr, cblock(), nullptr}), "(for () () () (block ))"});
  v.push_back({n(kinds::For{c(kinds::VariableDeclaration{"my", cvar("$", "i"), {}, box(num("0"))}),
                            c(kinds::Binary{"<", cvar("$", "i"), box(num("3"))}), c(kinds::Unary{"++", cvar("$", "i")}),
                            cblock(), cblock()}),
               "(for (my_declaration (variable $ i)(number 0)) (binary_< (variable $ i) (number 3)) "
               "(unary_++ (variable $ i)) (block )) (continue (block ))"});
  v.push_back({n(kinds::Foreach{cvar("$", "x"), cvar("@", "l"), cblock(), nullptr}),
               "(foreach (variable $ x) (variable @ l) (block ))"});
  // A foreach keeps its continue block inside its own parentheses and without the word "continue",
  // while "while" and the three-part "for" put "(continue ...)" after theirs.
  v.push_back({n(kinds::Foreach{cvar("$", "x"), cvar("@", "l"), cblock(), box(block_node(node_list(stmt(num("1")))))}),
               "(foreach (variable $ x) (variable @ l) (block ) (block (expression_statement (number 1))))"});
  v.push_back({n(kinds::Given{cvar("$", "x"), cblock()}), "(given (variable $ x) (block ))"});
  v.push_back({n(kinds::When{box(num("1")), cblock()}), "(when (number 1) (block ))"});
  v.push_back({n(kinds::Default{cblock()}), "(default (block ))"});
  // The modifier word becomes part of the node name, and the modified statement comes before the
  // modifier's expression, as in the source.
  v.push_back({n(kinds::StatementModifier{box(stmt(num("1"))), "foreach", cvar("@", "l")}),
               "(statement_modifier_foreach (expression_statement (number 1)) (variable @ l))"});
  v.push_back({n(kinds::Return{box(num("1"))}), "(return (number 1))"});
  v.push_back({n(kinds::Return{}), "(return)"});
  // The control word is itself the node name, with the label appended if there is one. Phase
  // blocks such as BEGIN are named in the same way.
  v.push_back({n(kinds::LoopControl{"next", std::nullopt}), "(next)"});
  v.push_back({n(kinds::LoopControl{"last", "OUTER"}), "(last OUTER)"});
  v.push_back({n(kinds::Goto{c(kinds::Identifier{"L"})}), "(goto (identifier L))"});
  v.push_back({n(kinds::PhaseBlock{"BEGIN", ByteSpan{0, 5}, cblock()}), "(BEGIN (block ))"});
  expect_all(v);
}

TEST(Sexp, PackagesModulesAndErrors) {
  std::vector<Case> v;
  v.push_back({n(kinds::Package{"Foo", ByteSpan{8, 11}, nullptr}), "(package Foo)"});
  v.push_back({n(kinds::Package{"Foo", ByteSpan{8, 11}, cblock()}), "(package Foo (block ))"});
  v.push_back({n(kinds::Use{"strict", {}, false}), "(use strict)"});
  // Imports are grouped in parentheses that appear only when there are some. The filter flag is
  // independent of them, so "(risk:filter)" may follow the module name directly.
  v.push_back({n(kinds::Use{"POSIX", {"floor", "ceil"}, false}), "(use POSIX (floor ceil))"});
  v.push_back({n(kinds::Use{"Filter::Simple", {}, true}), "(use Filter::Simple (risk:filter))"});
  v.push_back({n(kinds::Use{"Switch", {"x"}, true}), "(use Switch (x) (risk:filter))"});
  v.push_back({n(kinds::No{"warnings", {"once"}, false}), "(no warnings (once))"});
  v.push_back({n(kinds::No{"strict", {}, false}), "(no strict)"});
  v.push_back({n(kinds::Class{"Point", ByteSpan{6, 11}, {}, cblock()}), "(class Point (block ))"});
  // Parent classes are joined by commas without spaces inside ":isa(...)", and the clause
  // disappears when the list is empty.
  v.push_back({n(kinds::Class{"P3", std::nullopt, {"Point", "Base"}, cblock()}), "(class P3 :isa(Point,Base) (block ))"});
  // The expected kinds and the found token are filled in to show that they leave no trace: only
  // the message is printed, followed by the partial node when one exists, as in the next case.
  v.push_back({n(kinds::Error{"Unexpected token", {lexer::TokenKind::Comma},
                              FoundToken{lexer::TokenKind::Comma, std::make_shared<const std::string>(","), 3, 4},
                              nullptr}),
               "(ERROR \"Unexpected token\")"});
  v.push_back({n(kinds::Error{"Expected method name", {}, std::nullopt, cvar("$", "x")}),
               "(ERROR \"Expected method name\" (variable $ x))"});
  v.push_back({n(kinds::Error{"caf\xC3\xA9 'x' \"y\"\n", {}, std::nullopt, nullptr}),
               "(ERROR \"caf\\u{e9} \\'x\\' \\\"y\\\"\\n\")"});
  v.push_back({n(kinds::MissingExpression{}), "(missing_expression)"});
  v.push_back({n(kinds::MissingStatement{}), "(missing_statement)"});
  v.push_back({n(kinds::MissingIdentifier{}), "(missing_identifier)"});
  v.push_back({n(kinds::MissingBlock{}), "(missing_block)"});
  v.push_back({n(kinds::UnknownRest{}), "(UNKNOWN_REST)"});
  expect_all(v);
}

TEST(Sexp, SubroutinesMethodsAndSignatures) {
  // Varies name, prototype, signature, attributes and body; the two fields after the name stay
  // empty in these cases. A missing name selects the anonymous form, whose layout differs from the
  // named one.
  auto sub = [](std::optional<std::string> name, Child proto, Child sig, std::vector<std::string> attrs, Child body) {
    return n(kinds::Subroutine{std::move(name), std::nullopt, std::nullopt, std::move(proto), std::move(sig),
                               std::move(attrs), std::move(body)});
  };
  // Prototype and signature come from factories because each child is moved into the tree that
  // uses it.
  auto proto = [] { return c(kinds::Prototype{"$$"}); };
  auto sig = [] { return c(kinds::Signature{node_list(n(kinds::MandatoryParameter{cvar("$", "x")}))}); };
  std::vector<Case> v;
  v.push_back({sub(std::nullopt, nullptr, nullptr, {}, cblock()), "(anonymous_subroutine_expression (block ))"});
  // The anonymous form joins its parts without spaces, attributes first. Attribute names are lost:
  // "lvalue" and "method" give two identical placeholders, so only their number can be read back.
  v.push_back({sub(std::nullopt, proto(), sig(), {"lvalue", "method"}, cblock()),
               "(anonymous_subroutine_expression (attrlist (attribute (attribute_name))(attribute (attribute_name)))"
               "(prototype)(signature (mandatory_parameter (variable $ x)))(block ))"});
  // Without a prototype the named form prints "()" with the body directly behind it; with one it
  // prints "((prototype))" and then a space. Here attributes do keep their names, as in ":lvalue".
  v.push_back({sub("foo", nullptr, nullptr, {}, cblock()), "(sub foo ()(block ))"});
  v.push_back({sub("foo", nullptr, sig(), {}, cblock()), "(sub foo ()(block ))"}); // signature never shown
  v.push_back({sub("foo", nullptr, nullptr, {"lvalue", "method"}, cblock()), "(sub foo :lvalue :method ()(block ))"});
  v.push_back({sub("foo", proto(), nullptr, {}, cblock()), "(sub foo ((prototype)) (block ))"});
  v.push_back({sub("foo", proto(), sig(), {"lvalue"}, box(block_node(node_list(stmt(num("1")))))),
               "(sub foo :lvalue ((prototype)) (block (expression_statement (number 1))))"});
  // The prototype's characters do not reach the dump, so "$$" and "\@" print alike.
  v.push_back({n(kinds::Prototype{"\\@"}), "(prototype)"});
  v.push_back({n(kinds::Signature{node_list(n(kinds::MandatoryParameter{cvar("$", "a")}),
                                       n(kinds::OptionalParameter{cvar("$", "b"), box(num("1"))}),
                                       n(kinds::SlurpyParameter{cvar("@", "rest")}),
                                       n(kinds::NamedParameter{cvar("$", "k")}))}),
               "(signature (mandatory_parameter (variable $ a)) (optional_parameter (variable $ b) (number 1)) "
               "(slurpy_parameter (variable @ rest)) (named_parameter (variable $ k)))"});
  v.push_back({n(kinds::Signature{}), "(signature )"});
  v.push_back({n(kinds::Method{.name = "m", .body = cblock()}), "(method_declaration_statement (bareword) (block ))"});
  // A method prints the signature before the attributes, the reverse of an anonymous subroutine,
  // and separates its parts with spaces. Its name is reduced to "(bareword)".
  v.push_back({n(kinds::Method{"m", ByteSpan{7, 8}, c(kinds::Signature{}), {"common", "x"},
                               box(block_node(node_list(stmt(num("1")), stmt(num("2")))))}),
               "(method_declaration_statement (bareword) (signature ) (attrlist (attribute (attribute_name))"
               "(attribute (attribute_name))) (block (expression_statement (number 1)) (expression_statement (number 2))))"});
  // A missing body is put inside a "(block ...)" of its own, so the method still shows a block
  // where its body belongs.
  v.push_back({n(kinds::Method{.name = "m", .body = c(kinds::MissingBlock{})}),
               "(method_declaration_statement (bareword) (block (missing_block)))"});
  expect_all(v);
}

TEST(Sexp, TopLevelNamedSubroutinesLoseTheirWrapper) {
  auto named = [] { return stmt(n(kinds::Subroutine{.name = "foo", .body = cblock()})); };
  auto anon = [] { return stmt(n(kinds::Subroutine{.body = cblock()})); };
  // Four statements mark the limits of the rule: the direct named subroutine loses its wrapper,
  // while the anonymous one, the plain expression and the named one inside a nested block keep
  // theirs.
  const Node program = n(kinds::Program{node_list(named(), anon(), stmt(num("1")), block_node(node_list(named())))});
  EXPECT_EQ(program.to_sexp(),
            "(source_file (sub foo ()(block )) "
            "(expression_statement (anonymous_subroutine_expression (block ))) "
            "(expression_statement (number 1)) "
            "(block (expression_statement (sub foo ()(block )))))");
  // Only the root of a dump is a program; a statement printed alone keeps its wrapper.
  EXPECT_EQ(named().to_sexp(), "(expression_statement (sub foo ()(block )))");
}

TEST(Sexp, Calls) {
  std::vector<Case> v;
  v.push_back({n(kinds::FunctionCall{"print", node_list(num("1"))}), "(call print ((number 1)))"});
  v.push_back({n(kinds::FunctionCall{"push", node_list(var("@", "a"), num("1"))}), "(call push ((variable @ a) (number 1)))"});
  v.push_back({n(kinds::FunctionCall{"shift", {}}), "(call shift ())"});
  // These names print as "(call name (...))" with the argument parentheses present even when
  // empty. A name outside the set loses its text in the dump, so adding or removing one changes
  // existing dumps.
  for (const char* name : {"die", "say", "pop", "map", "ref", "open", "warn", "push", "sort", "grep", "keys", "each",
                           "bless", "shift", "print", "printf", "values", "scalar", "unshift", "defined"})
    v.push_back({n(kinds::FunctionCall{name, {}}), std::string("(call ") + name + " ())"});
  v.push_back({n(kinds::FunctionCall{"my_helper", {}}), "(function_call_expression (function))"});
  // The lookup is case-sensitive: "Print" is treated as a user function although "print" is in the
  // set.
  v.push_back({n(kinds::FunctionCall{"Print", {}}), "(function_call_expression (function))"});
  // For other names the node name depends on the arguments: none gives function_call_expression,
  // one or more gives ambiguous_function_call_expression with the arguments listed directly,
  // without a group around them.
  v.push_back({n(kinds::FunctionCall{"length", node_list(var("$", "s"))}),
               "(ambiguous_function_call_expression (function) (variable $ s))"});
  v.push_back({n(kinds::FunctionCall{"f", node_list(num("1"), num("2"))}),
               "(ambiguous_function_call_expression (function) (number 1) (number 2))"});
  // Method and indirect calls keep the called name and group their arguments, with "()" for none,
  // whatever the name is.
  v.push_back({n(kinds::MethodCall{cvar("$", "obj"), "frob", node_list(num("1"), num("2"))}),
               "(method_call (variable $ obj) frob ((number 1) (number 2)))"});
  v.push_back({n(kinds::MethodCall{c(kinds::Identifier{"Foo"}), "new", {}}), "(method_call (identifier Foo) new ())"});
  v.push_back({n(kinds::IndirectCall{"new", c(kinds::Identifier{"Foo"}), node_list(num("1"))}),
               "(indirect_call new (identifier Foo) ((number 1)))"});
  expect_all(v);
}

TEST(Sexp, OperatorNames) {
  // Spaces inside an operator become underscores so that the node name stays one word: "a b c"
  // gives binary_a_b_c. An empty operator leaves the bare prefix.
  const std::pair<const char*, const char*> binary[] = {
      {"+", "binary_+"},       {"eq", "binary_eq"},   {"<=>", "binary_<=>"},        {"->", "binary_->"},
      {"->{}", "arrow_hash_deref"}, {"->[]", "arrow_array_deref"}, {"=~", "binary_=~"}, {"a b c", "binary_a_b_c"},
      {"", "binary_"},
  };
  for (const auto& [op, word] : binary) EXPECT_EQ(format_binary_operator(op), word) << op;
  // Renaming needs the whole operator to match: "~" becomes complement but "~~" stays as it is.
  // "!" and "not" share one name, so a dump cannot tell them apart.
  const std::pair<const char*, const char*> unary[] = {
      {"!", "unary_not"},   {"not", "unary_not"},       {"\\", "unary_ref"},     {"~", "unary_complement"},
      {"-", "unary_-"},     {"++", "unary_++"},         {"-e", "unary_-e"},      {"defined", "unary_defined"},
      {"->@*", "unary_->@*"}, {"a b", "unary_a_b"},     {"~~", "unary_~~"},
  };
  for (const auto& [op, word] : unary) EXPECT_EQ(format_unary_operator(op), word) << op;
}

// The quoted form keeps printable characters (non-ASCII letters included) and
// escapes control, format, separator, private-use, unassigned and
// grapheme-extending characters.
TEST(Sexp, QuotedFormCharacterClasses) {
  // Dumps a regex with the text as its pattern and cuts the fixed wrapper off both ends, checking
  // it first so that a changed layout is reported as such. EXPECT is used because ASSERT cannot
  // appear in a function that returns a value.
  auto quoted = [](std::string text) {
    const std::string s = n(kinds::Regex{std::move(text), std::nullopt, "", false}).to_sexp();
    const std::string head = "(regex \"", tail = "\" None \"\")";
    EXPECT_EQ(s.substr(0, head.size()), head);
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
    return s.substr(head.size(), s.size() - head.size() - tail.size());
  };
  const std::pair<std::string, std::string> cases[] = {
      {"a b'c", "a b'c"},
      {"\\\"", "\\\\\\\""},
      {std::string("\n\r\t\0", 4), "\\n\\r\\t\\0"},
      {"\x01\x1b\x7f", "\\u{1}\\u{1b}\\u{7f}"},
      {"caf\xC3\xA9 \xCE\xBB \xE6\x97\xA5", "caf\xC3\xA9 \xCE\xBB \xE6\x97\xA5"}, // letters stay
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                              // emoji (So)
      {"\xF0\x9F\x8F\xBB", "\xF0\x9F\x8F\xBB"},                              // skin-tone modifier (Sk)
      {"\xC2\xA0", "\\u{a0}"},                                                // no-break space (Zs)
      {"\xE3\x80\x80", "\\u{3000}"},                                          // ideographic space (Zs)
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u{2028}\\u{2029}"},                     // Zl, Zp
      {"\xE2\x80\x8B\xC2\xAD", "\\u{200b}\\u{ad}"},                           // Cf
      {"\xC2\x85", "\\u{85}"},                                                // Cc above ASCII
      {"\xEE\x80\x80", "\\u{e000}"},                                          // Co
      {"\xCD\xB8", "\\u{378}"},                                               // Cn (unassigned)
      {"e\xCC\x81", "e\\u{301}"},                                             // combining acute (Mn)
      {"\xE0\xA6\xBE", "\\u{9be}"},                                           // Mc with Grapheme_Extend
      {"\xE0\xA6\xBF", "\xE0\xA6\xBF"},                                       // Mc without it
      {"a\xFFz", "a\xEF\xBF\xBDz"},                                           // malformed byte reads as U+FFFD
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted(in), out) << in;
}

TEST(Sexp, EscapedFormIsAscii) {
  // The head takes 8 characters and the closing quote and parenthesis 2, which makes the 10
  // subtracted. For the text "a" the dump has 11 characters and one is left.
  auto escaped = [](std::string text) {
    const std::string s = n(kinds::Error{std::move(text), {}, std::nullopt, nullptr}).to_sexp();
    return s.substr(8, s.size() - 10); // between (ERROR " and ")
  };
  const std::pair<std::string, std::string> cases[] = {
      {" !~", " !~"},
      {"\t\r\n", "\\t\\r\\n"},
      {"\\'\"", "\\\\\\'\\\""},
      {std::string("\0\x7f", 2), "\\u{0}\\u{7f}"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\\u{e9}\\u{1f600}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escaped(in), out) << in;
  // The same character is escaped in a message and kept in a pattern.
  EXPECT_EQ(n(kinds::Regex{"\xC3\xA9", std::nullopt, "", false}).to_sexp(), "(regex \"\xC3\xA9\" None \"\")");
}

// A dump that recursed would need a stack frame or more per level and could overflow at this
// depth. Both trees are also destroyed when the test ends, so node destruction has to cope with
// the same depth.
TEST(Sexp, DeepTreesDumpWithoutRecursion) {
  constexpr std::size_t depth = 100'000;
  // Each round makes the old tree the left operand of a new sum, so the depth grows through boxed
  // children.
  Node sum({0, 1}, kinds::Number{"1"});
  for (std::size_t i = 0; i < depth; ++i)
    sum = Node({0, 1}, kinds::Binary{"+", box(std::move(sum)), box(num("1"))});
  const std::string s = sum.to_sexp();
  // The innermost number takes 10 characters. Each level adds "(binary_+ " (10), " (number 1)"
  // (11) and ")" (1), so 22 per level and 2,200,010 in total. ASSERT stops here on a mismatch,
  // since the offset from the end below would wrap around on a very short string.
  ASSERT_EQ(s.size(), 22 * depth + 10);
  EXPECT_EQ(s.substr(0, 30), "(binary_+ (binary_+ (binary_+ ");
  EXPECT_EQ(s.substr(s.size() - 23), "(number 1)) (number 1))");

  // The same depth again, this time through the statement vector of a block, which is a different
  // kind of child storage from the boxed operands above.
  Node blocks({0, 1}, kinds::Block{});
  for (std::size_t i = 0; i < depth; ++i) blocks = Node({0, 1}, kinds::Block{node_list(std::move(blocks))});
  std::string expected;
  // The bound is inclusive because the starting block adds one to the wrapped levels. With a depth
  // of 1 the result is "(block (block ))": the openings, each with its space, then as many closing
  // parentheses.
  for (std::size_t i = 0; i <= depth; ++i) expected += "(block ";
  expected.append(depth + 1, ')');
  EXPECT_EQ(blocks.to_sexp(), expected);
}

} // namespace
} // namespace vandrel::parser
