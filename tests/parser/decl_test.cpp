// Declarations, parsed as whole texts through the public entry point: use/no
// import lists, signatures, subroutines and methods, packages, classes,
// formats, data sections and variable declarations, checked on the
// statement's node (fields the dump leaves out, spans) and on the errors.
// The sub-parsers and word classes on their own (qualified names, import
// values, attribute lists, builtin word classes) are white-box tests in
// decl_internals_test.cpp.
#include "face_helpers.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

using testing::displays;
using testing::expression_of;
using testing::find_first;
using testing::parse_text;
using testing::Parsed;
using Strings = std::vector<std::string>;

// A whole parse of each source records exactly this error first: the error
// its statement failed with.
struct DeclErrorCase {
  const char* source;
  // Compared with the full display() text; errors recorded after the first are not looked at.
  const char* error;
};
// The ASSERT returns from this helper at the first source without errors, so the cases after it
// are then not run.
void expect_first_errors(std::initializer_list<DeclErrorCase> cases) {
  for (const DeclErrorCase& c : cases) {
    const Parsed p = parse_text(c.source);
    ASSERT_FALSE(p.errors().empty()) << c.source;
    EXPECT_EQ(p.errors().front().display(), c.error) << c.source;
  }
}

// Gives a pointer into the node, or null when the node holds another kind. It lives no longer than
// the tree, so callers keep the Parsed in a named variable while they use it.
template <class T>
const T* kind_of(const Node& node) {
  return node.kind.get_if<T>();
}

// The first statement of a whole parse (a failure when there is none).
const Node& first_statement(const Parsed& p) {
  // Static because a reference to it is returned and must outlive the call.
  static const Node none;
  // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_FALSE(p.statements().empty()) << p.text;
  return p.statements().empty() ? none : p.statements().front();
}

// Error texts with every "position N" moved by `delta`: the same errors for
// a fragment written `delta` bytes into a larger text.
Strings shifted(const Strings& errors, std::size_t delta) {
  // Numbers are recognised by this word before them, so other digits in a message, such as those
  // in a quoted token, stay as they are.
  static constexpr std::string_view kPosition = "position ";
  Strings out;
  for (const std::string& e : errors) {
    std::string moved;
    std::size_t from = 0;
    // Each round copies the text up to the digits, then writes the number plus delta. With a delta
    // of 8, "at position 9: Mandatory" becomes "at position 17: Mandatory".
    for (std::size_t at; (at = e.find(kPosition, from)) != std::string::npos;) {
      std::size_t digits = at + kPosition.size();
      std::size_t end = digits;
      while (end < e.size() && e[end] >= '0' && e[end] <= '9') ++end;
      moved += e.substr(from, digits - from);
      // Without digits after the word nothing is inserted; std::stoul would throw on the empty
      // string.
      moved += end > digits ? std::to_string(std::stoul(e.substr(digits, end - digits)) + delta) : "";
      from = end;
    }
    // Adds what follows the last number, or the whole message when it names no position.
    out.push_back(moved + e.substr(from));
  }
  return out;
}

// ---- use and no ----

struct ImportCase {
  const char* source;
  // Name and version in one string, joined by a space when the statement has both.
  const char* module;
  // One entry for each word list, string or other token, with the quotes and brackets kept.
  Strings args;
  bool filter = false;
};

void expect_import(const ImportCase& c) {
  SCOPED_TRACE(c.source);
  const std::string_view source = c.source;
  const Parsed p = parse_text(c.source);
  // Exactly one statement also proves that nothing of the import list was left over to become a
  // second one.
  ASSERT_EQ(p.statements().size(), 1u) << p.sexp();
  const Node& node = p.statements().front();
  const std::string* module = nullptr;
  const Strings* args = nullptr;
  bool filter = false;
  // Use and No are separate node kinds with the same three fields. Pointers to the fields let one
  // set of checks serve both, and module stays null for any other kind.
  if (const auto* use = kind_of<kinds::Use>(node)) {
    module = &use->module, args = &use->args, filter = use->has_filter_risk;
  } else if (const auto* no = kind_of<kinds::No>(node)) {
    module = &no->module, args = &no->args, filter = no->has_filter_risk;
  }
  ASSERT_NE(module, nullptr) << node;
  EXPECT_EQ(*module, c.module);
  EXPECT_EQ(*args, c.args);
  EXPECT_EQ(filter, c.filter);
  // gtest evaluates the streamed message only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(p.errors().empty()) << displays(p.errors()).front();
  // The statement's ";" is the dispatch's and lies outside the node.
  EXPECT_EQ(node.location.start, 0u);
  // The last ";" is the terminator, so each source has to end with one: "use strict;" gives a node
  // from 0 to 10.
  EXPECT_EQ(node.location.end, source.rfind(';'));
}

TEST(UseStatement, ModuleNamesAndVersions) {
  // A version after the name joins the module and not the arguments: "use Foo::Bar 1.23 qw(x);"
  // has one argument. A version on its own is the module, spelled as in the source, with its "v"
  // and its underscores.
  const ImportCase cases[] = {
      {"use strict;", "strict", {}},
      {"use Foo::Bar;", "Foo::Bar", {}},
      {"use Foo ::Bar;", "Foo::Bar", {}},
      {"use Foo: :Bar;", "Foo::Bar", {}},
      {"use Foo::Bar 1.23 qw(x);", "Foo::Bar 1.23", {"qw(x)"}},
      {"use 5.010_001;", "5.010_001", {}},
      {"use 5.036;", "5.036", {}},
      {"use v5.36;", "v5.36", {}},
      // The lexer splits this one into "v5", ".", "36_01".
      {"use v5.36_01;", "v5.36_01", {}},
      {"use v5;", "v5", {}},
  };
  for (const ImportCase& c : cases) expect_import(c);
}

TEST(UseStatement, ImportLists) {
  // A word list is one argument with its blanks squeezed to single spaces. Commas between
  // arguments are dropped, and so is the arrow in `PI => 3.14159`, while commas and arrows inside
  // braces or brackets are kept as entries. `use Foo ();` and `use Foo;` both give an empty list.
  const ImportCase cases[] = {
      {"use POSIX qw(floor ceil);", "POSIX", {"qw(floor ceil)"}},
      {"use Foo qw/a b/;", "Foo", {"qw/a b/"}},
      // No comments in a word list: `#` and what follows are words.
      {"use Foo qw(a # first\n b);", "Foo", {"qw(a # first b)"}},
      {"use Foo qw(  a   b\n  c );", "Foo", {"qw(a b c)"}},
      {"use Foo qw (a b);", "Foo", {"qw(a b)"}},
      {"use Foo qw(a), qw(b);", "Foo", {"qw(a)", "qw(b)"}},
      {"use constant PI => 3.14159;", "constant", {"PI", "3.14159"}},
      {"use constant { A => 1, B => 2 };", "constant", {"{", "A", "=>", "1", ",", "B", "=>", "2", "}"}},
      {"use constant DEBUG => $ENV{X} ? 1 : 0;", "constant", {"DEBUG", "$ENV", "{", "X", "}", "?", "1", ":", "0"}},
      {"use parent -norequire, 'Base';", "parent", {"-norequire", "'Base'"}},
      {"use lib 'lib';", "lib", {"'lib'"}},
      {"use Test::More tests => 3;", "Test::More", {"tests", "3"}},
      {"use Exporter 'import';", "Exporter", {"'import'"}},
      {"use Foo ();", "Foo", {}},
      {"use Foo (a => [1, 2]);", "Foo", {"a", "=>", "[", "1", ",", "2", "]"}},
      {"use Foo;", "Foo", {}},
      {"use Foo +{ a => 1 };", "Foo", {"+", "{", "a", "=>", "1", "}"}},
      {"use lib $FindBin::Bin . '/lib';", "lib", {"$FindBin::Bin", ".", "'/lib'"}},
      {"use if $^O eq 'MSWin32', 'Win32::API';", "if", {"$^O", "eq", "'MSWin32'", "'Win32::API'"}},
  };
  for (const ImportCase& c : cases) expect_import(c);
}

TEST(UseStatement, SourceFiltersWithAndWithoutVersion) {
  // The flag depends on the name without its version, so 0.91 changes nothing, and `no` carries it
  // like `use`. The name must match as a whole: Filter::Simple::Extra is not flagged.
  const ImportCase cases[] = {
      {"use Filter::Simple;", "Filter::Simple", {}, true},
      {"use Filter::Simple 0.91;", "Filter::Simple 0.91", {}, true},
      {"use Filter::Util::Call 1.5 qw(filter_add);", "Filter::Util::Call 1.5", {"qw(filter_add)"}, true},
      {"no Filter::cpp;", "Filter::cpp", {}, true},
      {"use Filter::Crypto;", "Filter::Crypto", {}, false},
      {"use Filter::Simple::Extra 1;", "Filter::Simple::Extra 1", {}, false},
  };
  for (const ImportCase& c : cases) expect_import(c);
}

TEST(NoStatement, ImportLists) {
  // `no` collects its arguments as `use` does. The arrow in `'switch' => 1` is dropped, but the
  // one after `warnings` in the `no if` line, behind a condition and a comma, is kept.
  const ImportCase cases[] = {
      {"no warnings;", "warnings", {}},
      {"no warnings 'redefine';", "warnings", {"'redefine'"}},
      // The word list names the only categories switched off.
      {"no warnings qw(once redefine);", "warnings", {"qw(once redefine)"}},
      {"no strict qw(refs);", "strict", {"qw(refs)"}},
      {"no strict q/vars/;", "strict", {"q/vars/"}},
      {"no warnings qw(once), 'void';", "warnings", {"qw(once)", "'void'"}},
      {"no strict 'refs', 'subs';", "strict", {"'refs'", "'subs'"}},
      {"no strict (\"refs\");", "strict", {"\"refs\""}},
      {"no if $] >= 5.018, warnings => 1;", "if", {"$]", ">=", "5.018", "warnings", "=>", "1"}},
      {"no feature 'switch' => 1;", "feature", {"'switch'", "1"}},
  };
  for (const ImportCase& c : cases) expect_import(c);
}

TEST(UseStatement, ClosingBraceOfTheEnclosingBlockEndsTheList) {
  // `BEGIN { use Foo 'x' }`: the "}" belongs to the block, not the import list.
  const char* sources[] = {"use Foo }", "use Foo 'x' }", "use Foo $x }", "use if 1, 'Foo' }",
                           "no warnings }", "use Foo { a => 1 } }"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    // The opening brace added here is the partner of the last "}" in each source. In `use Foo { a
    // => 1 } }` the first "}" closes the hash and belongs to the list, the second ends the block.
    const std::string text = std::string("{ ") + source;
    const Parsed p = parse_text(text);
    // A list that swallowed the block's brace would leave the block unclosed and record an error.
    EXPECT_TRUE(p.errors().empty()) << displays(p.errors()).front();
    ASSERT_EQ(p.statements().size(), 1u) << p.sexp();
    const auto* block = kind_of<kinds::Block>(p.statements().front());
    ASSERT_NE(block, nullptr) << p.sexp();
    ASSERT_EQ(block->statements.size(), 1u) << p.sexp();
    const Node& statement = block->statements.front();
    EXPECT_TRUE(statement.kind.is<kinds::Use>() || statement.kind.is<kinds::No>()) << p.sexp();
    // Ends are exclusive, so this keeps the last byte out of the statement. For "{ use Foo }", 11
    // bytes long, the statement may end at 10 at the latest while the block ends at 11.
    EXPECT_LE(statement.location.end, text.size() - 1);
    EXPECT_EQ(p.statements().front().location.end, text.size());
  }
}

TEST(UseStatement, BadModuleNames) {
  // The position is that of the token found instead of a name, or the end of the text, as in "use"
  // at 3. `no` has a message of its own because a bare version is refused there, though `use
  // 5.036;` is accepted.
  expect_first_errors(
      {
        {"use ;", "Invalid syntax at position 4: Expected module name or version, found ';'"},
        {"use", "Invalid syntax at position 3: Expected module name or version, found end of input"},
        {"use 'Foo';", "Invalid syntax at position 4: Expected module name or version, found string"},
        {"no 5.010;", "Invalid syntax at position 3: Expected module name after 'no', found number"},
        {"no ;", "Invalid syntax at position 3: Expected module name after 'no', found ';'"},
      });
}

// A word that is a keyword elsewhere must be read as a plain name after `use`. Just the node is
// checked, not the errors.
TEST(UseStatement, KeywordsAreModuleNames) {
  const Parsed p = parse_text("use if;");
  const auto* use = kind_of<kinds::Use>(first_statement(p));
  ASSERT_NE(use, nullptr) << p.sexp();
  EXPECT_EQ(use->module, "if");
}

// ---- Qualified names ----

// ---- Signatures and attributes ----

// Parameter kinds in order: M(andatory), O(ptional), S(lurpy), N(amed).
std::string parameter_kinds(const std::vector<Node>& parameters) {
  std::string out;
  for (const Node& p : parameters) {
    // Every parameter adds one letter, with "?" for an unexpected kind, so a mismatch shows at its
    // place and the letters after it do not shift.
    if (p.kind.is<kinds::MandatoryParameter>()) out += 'M';
    else if (p.kind.is<kinds::OptionalParameter>()) out += 'O';
    else if (p.kind.is<kinds::SlurpyParameter>()) out += 'S';
    else if (p.kind.is<kinds::NamedParameter>()) out += 'N';
    else out += '?';
  }
  return out;
}

// The signature of `method f(...) {}`: a method's parentheses are always a
// signature (a sub's `()` would be a prototype). It starts at byte 8.
constexpr std::size_t kSignatureAt = 8;
// Adds an empty body to make the statement complete. Tests of unclosed lists build their text
// themselves, as a body would give the parser more tokens to read.
Parsed parse_signature(std::string_view signature) {
  return parse_text("method f" + std::string(signature) + " {}");
}
// Null stands for each way of having no parameter list: another statement kind, a method without a
// signature, or a signature node of another kind. An empty "()" gives a valid pointer to an empty
// vector.
const std::vector<Node>* parameters_of(const Parsed& p) {
  const auto* method = kind_of<kinds::Method>(first_statement(p));
  if (method == nullptr || !method->signature) return nullptr;
  const auto* signature = kind_of<kinds::Signature>(*method->signature);
  return signature ? &signature->parameters : nullptr;
}

TEST(Signature, ParameterKindsAndOrderRules) {
  // Positions in the expected errors count from the signature's own "(", not from the start of the
  // text.
  struct Case { const char* source; const char* kinds; Strings errors; };
  // Breaking an order rule records an error but does not stop the list: "(%h, @a)" reports two
  // errors and still yields both parameters. An invocant, as in "($self: $x)", counts as a
  // mandatory parameter, and a trailing comma adds none.
  const Case cases[] = {
      {"()", "", {}},
      {"($x, $y = 1, @rest)", "MOS", {}},
      {"($x, %opts)", "MS", {}},
      {"($x = 1, $y)", "OM",
       {"Invalid syntax at position 9: Mandatory parameter cannot follow an optional parameter in signature"}},
      {"(@a, $x)", "SM", {"Invalid syntax at position 1: Slurpy parameter must be the last parameter in the signature"}},
      {"(%h, @a)", "SS",
       {"Invalid syntax at position 1: Slurpy parameter must be the last parameter in the signature",
        "Invalid syntax at position 5: Signature cannot have both @ and % slurpy parameters"}},
      {"(:$name = 'x')", "N", {}},
      {"($self: $x)", "MM", {}},
      {"(Int $x, Str $y)", "MM", {}},
      {"($x :shared, $y :Foo(1, (2)))", "MM", {}},
      {"($x,)", "M", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_signature(c.source);
    const auto* parameters = parameters_of(p);
    ASSERT_NE(parameters, nullptr) << p.sexp();
    EXPECT_EQ(parameter_kinds(*parameters), c.kinds);
    // Compares the complete list, so an extra error fails as well. The 9 in the "($x = 1, $y)"
    // case is expected as 17 here.
    EXPECT_EQ(displays(p.errors()), shifted(c.errors, kSignatureAt));
    // The signature ended at its ")": the body and nothing else follows.
    EXPECT_EQ(p.statements().size(), 1u) << p.sexp();
  }
}

TEST(Signature, ParameterSpansAndFields) {
  const Parsed p = parse_signature("($x, $y = 1)");
  const auto* result = parameters_of(p);
  ASSERT_NE(result, nullptr) << p.sexp();
  ASSERT_EQ(result->size(), 2u);
  // Spans are half-open: `$x` covers bytes 9 and 10 of the whole text, and the comma at 11 lies
  // outside.
  EXPECT_EQ(result->at(0).location, (base::ByteSpan{kSignatureAt + 1, kSignatureAt + 3}));
  // An optional parameter's span runs on through its default value: `$y = 1` goes from 13 to 19.
  EXPECT_EQ(result->at(1).location, (base::ByteSpan{kSignatureAt + 5, kSignatureAt + 11}));
  const auto* optional = kind_of<kinds::OptionalParameter>(result->at(1));
  ASSERT_NE(optional, nullptr);
  const auto* variable = kind_of<kinds::Variable>(*optional->variable);
  ASSERT_NE(variable, nullptr);
  // The name is stored without its sigil.
  EXPECT_EQ(variable->name, "y");
  EXPECT_EQ(optional->default_value->to_sexp(), "(number 1)");
}

TEST(Signature, MalformedLists) {
  // A signature without its "(" cannot be written after a name: that case is
  // in decl_internals_test.cpp.
  struct Case { const char* source; const char* error; };
  // One colon may follow the invocant; the second, at 10 in "($self: $x: $y)", is met where a
  // comma or ")" is due. Attribute arguments left open are reported at the end of the text
  // instead.
  const Case cases[] = {
      {"($self: $x: $y)", "Invalid syntax at position 10: Expected comma or closing parenthesis in signature"},
      {"($x foo)", "Invalid syntax at position 4: Expected comma or closing parenthesis in signature"},
      {"($x :Foo(1", "Invalid syntax at position 10: Unterminated signature parameter attribute arguments"},
  };
  for (const Case& c : cases) {
    // No body after it: the last case runs to the end of the text.
    const Parsed p = parse_text("method f" + std::string(c.source));
    ASSERT_FALSE(p.errors().empty()) << c.source;
    // shifted works on lists, so the single text goes in as a list of one and is taken out again
    // with front().
    EXPECT_EQ(p.errors().front().display(), shifted({c.error}, kSignatureAt).front()) << c.source;
  }
}

// ---- Subroutines and methods ----

TEST(Subroutine, PrototypeOrSignature) {
  // An empty prototype is not a missing one: `sub foo()` has a prototype with the content "",
  // while a signature leaves the field unset.
  struct Case { const char* source; std::optional<std::string> prototype; int signature_params; };
  // signature_params: -1 when there is no signature.
  const Case cases[] = {
      {"sub foo($$) { }", "$$", -1},
      {"sub foo($) { }", "$", -1},
      {"sub foo() { }", "", -1},
      {"sub foo(&@) {}", "&@", -1},
      {"sub foo(\\%$) {}", "\\%$", -1},
      {"sub foo($$;@) {}", "$$;@", -1},
      {"sub foo(%) {}", "%", -1},
      {"sub foo(_) {}", "_", -1},
      {"sub foo(*) {}", "*", -1},
      {"sub foo(+) {}", "+", -1},
      {"sub foo(;$) {}", ";$", -1},
      {"sub foo(\\@\\@) {}", "\\@\\@", -1},
      {"sub foo($x, $y) { }", std::nullopt, 2},
      {"sub foo(@rest) { }", std::nullopt, 1},
      {"sub foo(:$name) { }", std::nullopt, 1},
      {"sub foo(Int $x) { }", std::nullopt, 1},
      {"sub ($a, $b) { }", std::nullopt, 2},
  };
  // Parameter names make the difference: `($)`, `(%)` and `(_)` are prototypes, while `($x, $y)`,
  // `(@rest)` and `(Int $x)` are signatures. An anonymous sub can have a signature in the same
  // way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    // An anonymous sub at statement level is an expression statement's.
    const Node* node = find_first<kinds::Subroutine>(p.outcome.tree);
    ASSERT_NE(node, nullptr) << p.sexp();
    const auto* sub = kind_of<kinds::Subroutine>(*node);
    // A subroutine gets one or the other from its parentheses, so each branch also checks that the
    // other field is empty.
    if (c.prototype) {
      ASSERT_TRUE(sub->prototype);
      EXPECT_EQ(kind_of<kinds::Prototype>(*sub->prototype)->content, *c.prototype);
      EXPECT_FALSE(sub->signature);
    } else {
      EXPECT_FALSE(sub->prototype);
      ASSERT_TRUE(sub->signature);
      // The cast is reached just by the cases without a prototype, and none of those has the count
      // -1.
      EXPECT_EQ(kind_of<kinds::Signature>(*sub->signature)->parameters.size(),
                static_cast<std::size_t>(c.signature_params));
    }
    EXPECT_TRUE(p.errors().empty()) << displays(p.errors()).front();
    EXPECT_EQ(p.statements().size(), 1u) << p.sexp();
  }
}

TEST(Subroutine, InvalidPrototypeCharactersAreRecorded) {
  // Brackets group the alternatives of a backslashed argument: valid.
  const Parsed p = parse_text("sub f(\\[$@]) {}");
  const auto* sub = kind_of<kinds::Subroutine>(first_statement(p));
  ASSERT_TRUE(sub && sub->prototype);
  EXPECT_EQ(kind_of<kinds::Prototype>(*sub->prototype)->content, "\\[$@]");
  // The span includes both parentheses, bytes 5 to 12, while the content is the five characters
  // between them.
  EXPECT_EQ(sub->prototype->location, (base::ByteSpan{5, 12}));
  EXPECT_EQ(displays(p.errors()), Strings{});

  const Parsed invalid = parse_text("sub g($.$) {}");
  // A bad character does not cost the declaration: the subroutine is still built and the error is
  // recorded beside it.
  EXPECT_TRUE(kind_of<kinds::Subroutine>(first_statement(invalid))) << invalid.sexp();
  // The error points at byte 5, the "(" of the prototype, and not at the "." in byte 7. The
  // message quotes the character instead.
  EXPECT_EQ(displays(invalid.errors()),
            Strings{"Invalid syntax at position 5: Invalid prototype character(s) '.' — valid characters are: $, @, "
                    "%, &, *, \\, ;, +, _ (see perlsub)"});
}

TEST(Subroutine, UnclosedPrototypeEndsAtEndOfInput) {
  const Parsed p = parse_text("sub f($$");
  // The prototype is accepted; the missing body is what fails.
  ASSERT_FALSE(p.errors().empty());
  EXPECT_TRUE(p.errors().front().is<ParseError::UnexpectedToken>()) << p.errors().front();
  // Leaving out the first letter makes the search match both "Prototype" and "prototype".
  EXPECT_EQ(p.errors().front().display().find("rototype"), std::string::npos) << p.errors().front();
  // With no body to read, the statement becomes an error node and not a subroutine with a part
  // missing.
  EXPECT_TRUE(first_statement(p).kind.is<kinds::Error>()) << p.sexp();
}

TEST(Subroutine, NamesAndSpans) {
  // Name and span go together: an anonymous sub has neither.
  struct Case { const char* source; std::optional<std::string> name; std::optional<base::ByteSpan> span; };
  // Leading separators belong to the name and its span, so "::foo" covers 4 to 9, and even "::"
  // alone is taken as a name, as is the keyword `if`.
  const Case cases[] = {
      {"sub foo { }", "foo", base::ByteSpan{4, 7}},
      {"sub ::foo {}", "::foo", base::ByteSpan{4, 9}},
      {"sub :: {}", "::", base::ByteSpan{4, 6}},
      {"sub if { }", "if", base::ByteSpan{4, 6}},
      {"sub Foo::bar { }", "Foo::bar", base::ByteSpan{4, 12}},
      {"sub { }", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    // An anonymous sub at statement level is an expression statement's.
    const Node* node = find_first<kinds::Subroutine>(p.outcome.tree);
    ASSERT_NE(node, nullptr) << p.sexp();
    const Node& statement = *node;
    const auto* sub = kind_of<kinds::Subroutine>(statement);
    EXPECT_EQ(sub->name, c.name);
    EXPECT_EQ(sub->name_span, c.span);
    EXPECT_FALSE(sub->declarator);
    // These sources end with the body's "}", so the node must cover the whole text.
    EXPECT_EQ(statement.location, (base::ByteSpan{0, std::string_view(c.source).size()}));
  }
}

TEST(Subroutine, ForwardDeclarationLeavesTheSemicolon) {
  const Parsed p = parse_text("sub foo;");
  const Node& statement = first_statement(p);
  const auto* sub = kind_of<kinds::Subroutine>(statement);
  ASSERT_NE(sub, nullptr) << p.sexp();
  EXPECT_EQ(statement.location, (base::ByteSpan{0, 7}));
  // A forward declaration still has a body node: an empty block of no width at byte 7, right after
  // the name. A body written as braces takes up bytes, so the width tells the two apart.
  EXPECT_EQ(sub->body->location, (base::ByteSpan{7, 7}));
  EXPECT_EQ(sub->body->to_sexp(), "(block )");
  EXPECT_TRUE(p.errors().empty());
}

TEST(Subroutine, AttributesInSourceOrder) {
  // The bool tells whether the parentheses after the name were a prototype.
  struct Case { const char* source; Strings attributes; bool prototype; };
  // Attributes before and after the signature end up in one list, lvalue first and then Bar(1).
  // The text `prototype($)` stays an ordinary entry of that list, beside the prototype node made
  // from the parentheses.
  const Case cases[] = {
      {"sub foo :lvalue { }", {"lvalue"}, false},
      {"sub foo($) :prototype($) { }", {"prototype($)"}, true},
      {"sub foo :lvalue ($x) :Bar(1) { }", {"lvalue", "Bar(1)"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    const auto* sub = kind_of<kinds::Subroutine>(first_statement(p));
    ASSERT_NE(sub, nullptr) << p.sexp();
    EXPECT_EQ(sub->attributes, c.attributes);
    EXPECT_EQ(static_cast<bool>(sub->prototype), c.prototype);
  }
}

TEST(Subroutine, AnonymousAtStatementLevelBecomesAnExpression) {
  // The comma after the "}" shows that the sub is an operand: the statement goes on and its
  // expression is the list of the sub and 2.
  const Parsed p = parse_text("sub { }, 2;");
  const Node& statement = first_statement(p);
  const auto* expression = kind_of<kinds::ExpressionStatement>(statement);
  ASSERT_NE(expression, nullptr) << p.sexp();
  EXPECT_TRUE(expression->expression->kind.is<kinds::ArrayLiteral>()) << *expression->expression;
  // The statement takes its span from the expression, so the ";" is outside.
  EXPECT_EQ(statement.location, expression->expression->location);

  // A named sub stays a statement of its own; what follows is the next one.
  const Parsed named = parse_text("sub f { } 1");
  // No ";" is needed after the body of a named sub; the number becomes the second statement.
  ASSERT_EQ(named.statements().size(), 2u) << named.sexp();
  const auto* f = kind_of<kinds::Subroutine>(named.statements()[0]);
  ASSERT_NE(f, nullptr) << named.sexp();
  EXPECT_EQ(f->name, "f");
  EXPECT_EQ(named.statements()[0].location, (base::ByteSpan{0, 9}));
}

TEST(Subroutine, DeepNestingFails) {
  // The depth restored after the refusal is checked in decl_internals_test.cpp.
  std::string source;
  for (int i = 0; i < 129; ++i) source += "sub {";
  // Calls parse directly, because the outcome's fatal error is what is checked here.
  const ParseOutcome outcome = parse(source);
  // Too deep a nesting ends the parse with a fatal error; unlike a bad prototype character, it is
  // not something the parser notes and passes over.
  ASSERT_TRUE(outcome.fatal);
  EXPECT_TRUE(outcome.fatal->is<ParseError::NestingTooDeep>()) << *outcome.fatal;
}

TEST(Method, SignatureAndName) {
  const Parsed p = parse_text("method greet($name) :common { }");
  const auto* method = kind_of<kinds::Method>(first_statement(p));
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->name, "greet");
  EXPECT_EQ(method->name_span, (base::ByteSpan{7, 12}));
  ASSERT_TRUE(method->signature);
  // As with a prototype, the span includes the parentheses: `($name)` is seven bytes, from 12 to
  // 19.
  EXPECT_EQ(method->signature->location, (base::ByteSpan{12, 19}));
  EXPECT_EQ(method->attributes, Strings{"common"});

  // Without a name the statement dispatch never takes `method` as a
  // declaration: that refusal of the method parser is in decl_internals_test.cpp.
}

// ---- Packages, classes, fields, phase blocks, formats, data ----

TEST(Package, NamesVersionsAndSpans) {
  // perl names the package alone and sets its $VERSION from the number:
  // `perl -e 'package Foo 1.02; print __PACKAGE__, " $Foo::VERSION"'` prints
  // "Foo 1.02".
  struct Case { const char* source; const char* name; const char* version; base::ByteSpan location; bool block; };
  // The form decides the end of the span: a statement stops before its ";", as in "package Foo;"
  // at 11, and a block form runs through its "}". A trailing "::" stays in the name.
  const Case cases[] = {
      {"package Foo;", "Foo", nullptr, {0, 11}, false},
      // The version is one of the statement's tokens: the span covers it.
      {"package Foo 1.02;", "Foo", "1.02", {0, 16}, false},
      {"package Foo::;", "Foo::", nullptr, {0, 13}, false},
      {"package Foo v1.2.3 { }", "Foo", "v1.2.3", {0, 22}, true},
      // The lexer splits this version into "v1", ".", "2.3_4".
      {"package Foo v1.2.3_4;", "Foo", "v1.2.3_4", {0, 20}, false},
      {"package Foo::Bar { }", "Foo::Bar", nullptr, {0, 20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    const Node& statement = first_statement(p);
    const auto* package = kind_of<kinds::Package>(statement);
    ASSERT_NE(package, nullptr) << p.sexp();
    EXPECT_EQ(package->name, c.name);
    // A null version stands for none and has to be sorted out first, since a std::string cannot be
    // made from a null pointer.
    EXPECT_EQ(package->version, c.version ? std::optional<std::string>(c.version) : std::nullopt);
    // The name begins after the eight bytes of "package ", whichever form follows.
    EXPECT_EQ(package->name_span.start, 8u);
    EXPECT_EQ(statement.location, c.location);
    EXPECT_EQ(static_cast<bool>(package->block), c.block);
  }
}

TEST(Class, ParentsFromIsaAttributes) {
  struct Case { const char* source; const char* name; Strings parents; };
  // Only `:isa` adds parents: `:repr(x)` is passed over, blanks inside the parentheses are
  // trimmed, and an empty `:isa()` adds nothing. Two `:isa` attributes add up in source order. The
  // version 1.0 is not part of the name.
  const Case cases[] = {
      {"class Point 1.0 :isa(Shape) :repr(x) { }", "Point", {"Shape"}},
      {"class Point :isa( Base ) { }", "Point", {"Base"}},
      {"class Point :isa() { }", "Point", {}},
      {"class A::B :isa(Foo::Bar) :isa(Baz) { }", "A::B", {"Foo::Bar", "Baz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    const auto* cls = kind_of<kinds::Class>(first_statement(p));
    ASSERT_NE(cls, nullptr) << p.sexp();
    EXPECT_EQ(cls->name, c.name);
    EXPECT_EQ(cls->parents, c.parents);
    EXPECT_EQ(cls->name_span->start, 6u);
  }
}

// A package may be named "Foo::", a class may not. The error is placed just after the separator:
// six bytes of "class " and five of "Foo::" make 11.
TEST(Class, TrailingSeparatorInTheName) {
  // The class depth restored after failures is checked in decl_internals_test.cpp.
  expect_first_errors({{"class Foo:: { }", "expected identifier after ::, found class body at position 11"}});
}

TEST(AdjustAndPhaseBlocks, Nodes) {
  const Parsed adjust = parse_text("ADJUST { }");
  const Node& method = first_statement(adjust);
  // ADJUST has no node kind of its own: it is a Method with a fixed name, so code that wants to
  // treat it apart has to compare the name.
  const auto* m = kind_of<kinds::Method>(method);
  ASSERT_NE(m, nullptr) << adjust.sexp();
  EXPECT_EQ(m->name, "ADJUST");
  // No name was written after a `method` keyword, so there is no name span; code that uses the
  // span of a method has to test it first.
  EXPECT_FALSE(m->name_span);
  EXPECT_FALSE(m->signature);
  EXPECT_EQ(method.location, (base::ByteSpan{0, 10}));

  const Parsed begin = parse_text("BEGIN { } 1");
  const Node& phase = first_statement(begin);
  const auto* p = kind_of<kinds::PhaseBlock>(phase);
  ASSERT_NE(p, nullptr) << begin.sexp();
  EXPECT_EQ(p->phase, "BEGIN");
  EXPECT_EQ(p->phase_span, (base::ByteSpan{0, 5}));
  // The span ends at the block's "}", and the number after it is a separate statement.
  EXPECT_EQ(phase.location, (base::ByteSpan{0, 9}));
  // "END;" without a block reads as a word at statement level; the phase
  // block parser's own refusal is in decl_internals_test.cpp.
}

TEST(Format, NamedAndUnnamed) {
  struct Case { const char* source; const char* name; bool named; };
  // An unnamed format keeps an empty name and has no name span; no default name is filled in.
  const Case cases[] = {
      {"format STDOUT =\n@<<< $x\n.\n", "STDOUT", true},
      {"format =\nplain\n.\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    const Node& statement = first_statement(p);
    const auto* format = kind_of<kinds::Format>(statement);
    ASSERT_NE(format, nullptr) << p.sexp();
    EXPECT_EQ(format->name, c.name);
    EXPECT_EQ(format->name_span.has_value(), c.named);
    // The format reaches through the terminating "." and its newline, which end both sources.
    EXPECT_EQ(statement.location, (base::ByteSpan{0, std::string_view(c.source).size()}));
    EXPECT_EQ(p.statements().size(), 1u) << p.sexp();
  }
}

// A heredoc left open on the format's line (or on the line of the statement
// before it) keeps its body; the format's lines follow it, as
// `perl -MO=Deparse,-p` prints them.
TEST(Format, LinesFollowTheHeredocBodiesOfItsLine) {
  // The format text serves twice: as the expected body and as the place from which the end of the
  // format is searched.
  struct Case { const char* source; const char* heredoc; const char* format; };
  // In the first source the line after the "=" belongs to the heredoc: "a" is its body, "A" closes
  // it, and the format begins at "line". With two heredocs open, both bodies are read in order
  // before the format's first line.
  const Case cases[] = {
      {"print <<A; format STDOUT =\na\nA\nline\n.\nwrite;\n", "a", "line\n"},
      {"sub f { return <<'END';} format STDOUT =\nbody\nEND\nfmt line\n.\nprint f();\n", "body", "fmt line\n"},
      {"print <<A, <<B; format =\na\nA\nb\nB\n@<< $x\n.\nwrite;\n", "a", "@<< $x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    EXPECT_TRUE(p.errors().empty()) << p.sexp();
    // Three statements are the one with the heredoc, the format and the line after the ".", so the
    // parser has found its way back to code.
    ASSERT_EQ(p.statements().size(), 3u) << p.sexp();
    // Gives the first heredoc in the tree; for the source with two, that is the one whose body is
    // "a".
    const auto* heredoc = find_first<kinds::Heredoc>(p.statements()[0]);
    ASSERT_NE(heredoc, nullptr) << p.sexp();
    EXPECT_EQ(heredoc->kind.get_if<kinds::Heredoc>()->content, c.heredoc);
    const auto* format = kind_of<kinds::Format>(p.statements()[1]);
    ASSERT_NE(format, nullptr) << p.sexp();
    EXPECT_EQ(format->body, c.format);
    const std::string_view source(c.source);
    // Looks for the terminator from the format's own text onwards and adds 2 for the "." and its
    // newline, which belong to the span.
    EXPECT_EQ(p.statements()[1].location.end, source.find(".\n", source.find(c.format)) + 2);
  }
}

TEST(Format, MissingBody) {
  // No line here consists of a lone ".", so the text runs out before the body is complete.
  const Parsed p = parse_text("format STDOUT =\nno terminator");
  ASSERT_FALSE(p.errors().empty());
  const ParseError& error = p.errors().front();
  EXPECT_TRUE(error.is<ParseError::UnexpectedToken>()) << error;
  // Stops the test before the pointer is used, should the error be of another kind.
  ASSERT_NE(error.get_if<ParseError::UnexpectedToken>(), nullptr);
  EXPECT_EQ(error.get_if<ParseError::UnexpectedToken>()->expected, "format body");
}

TEST(DataSection, BodyPresentOrAbsent) {
  const Parsed with_body = parse_text("__END__\nhello\n");
  const Node& data = first_statement(with_body);
  EXPECT_EQ(data.to_sexp(), "(data_section __END__ \"hello\\n\")");
  // The marker takes seven bytes, its newline one and the body six, which makes 14. The newline
  // after the marker is in the span but not in the body.
  EXPECT_EQ(data.location, (base::ByteSpan{0, 14}));

  const Parsed bare = parse_text("__DATA__");
  const auto* empty = kind_of<kinds::DataSection>(first_statement(bare));
  ASSERT_NE(empty, nullptr) << bare.sexp();
  EXPECT_EQ(empty->marker, "__DATA__");
  // A marker with nothing after it has no body at all, which is not the same as an empty one.
  EXPECT_FALSE(empty->body);
}

// ---- Variable declarations and local ----

TEST(VariableDeclaration, Forms) {
  // The end is where the declaration stops, before the ";" or before any text that it does not
  // take.
  struct Case { const char* source; const char* sexp; std::size_t end; };
  // After a single variable a compound operator makes an initializer that is itself an assignment
  // to that variable. After a list it is not taken: `my ($a, $b) += 1;` ends at 11, the closing
  // parenthesis. A class name, as in `my Dog $spot`, does not appear in the dump.
  const Case cases[] = {
      {"my $x;", "(my_declaration (variable $ x))", 5},
      {"my $x = 1, 2;", "(my_declaration (variable $ x)(array (number 1) (number 2)))", 12},
      {"my $count += 1;",
       "(my_declaration (variable $ count)(assignment_+assign (variable $ count) (number 1)))", 14},
      {"my Dog $spot;", "(my_declaration (variable $ spot))", 12},
      {"our @ISA = @base;", "(our_declaration (variable @ ISA)(variable @ base))", 16},
      {"state %seen;", "(state_declaration (variable % seen))", 11},
      {"field $name :param = 7;", "(field_declaration (variable $ name) (attributes param)(number 7))", 22},
      {"my ($a, $b) = @_;", "(my_declaration ((variable $ a) (variable $ b))(variable @ _))", 16},
      {"my ($a, $b,) = @_;", "(my_declaration ((variable $ a) (variable $ b))(variable @ _))", 17},
      {"my ($x :shared, $y);", "(my_declaration (((variable $ x) (attributes shared)) (variable $ y)))", 19},
      {"my ($a, $b) += 1;", "(my_declaration ((variable $ a) (variable $ b)))", 11},
      {"my () = f();", "(my_declaration ()(function_call_expression (function)))", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed p = parse_text(c.source);
    // The statement is reduced to its expression first, so the span compared is that of the
    // declaration.
    const Node& declaration = expression_of(first_statement(p));
    EXPECT_EQ(declaration.to_sexp(), c.sexp);
    EXPECT_EQ(declaration.location, (base::ByteSpan{0, c.end}));
  }
}

TEST(VariableDeclaration, CompoundInitializerCopiesTheVariable) {
  const Parsed p = parse_text("my $n .= 'x';");
  const auto* decl = kind_of<kinds::VariableDeclaration>(expression_of(first_statement(p)));
  ASSERT_TRUE(decl && decl->initializer);
  const auto* assignment = kind_of<kinds::Assignment>(*decl->initializer);
  ASSERT_NE(assignment, nullptr);
  EXPECT_EQ(assignment->op, ".=");
  // The left side is a second node equal to the declared variable, so a walk over the tree meets
  // `$n` twice.
  EXPECT_EQ(*assignment->lhs, *decl->variable);
  // The span begins at the variable and not at the operator: `$n .= 'x'` is bytes 3 to 12, so it
  // overlaps the declared variable's own span.
  EXPECT_EQ(decl->initializer->location, (base::ByteSpan{3, 12}));
}

TEST(VariableDeclaration, ListErrors) {
  // After a variable either a comma or ")" may come, and the message names both. After a trailing
  // comma the list may still close, so "my ($a," fails with the plain "expected ')'" at 7.
  expect_first_errors(
      {
        {"my ($a $b)", "Invalid syntax at position 7: Expected comma or closing parenthesis in variable list"},
        {"my ($a, $b", "Invalid syntax at position 10: Expected comma or closing parenthesis in variable list"},
        {"my ($a,", "expected ')', found end of input at position 7"},
      });
}

// Unlike `my`, which keeps variable and initializer apart, `local` has one target, and the "="
// with its value is inside it.
TEST(LocalStatement, TargetTakesTheWholeAssignment) {
  const Parsed assign = parse_text("local $x = 1;");
  const Node& local = expression_of(first_statement(assign));
  EXPECT_EQ(local.to_sexp(), "(local_declaration (assignment_assign (variable $ x) (number 1)))");
  EXPECT_EQ(local.location, (base::ByteSpan{0, 12}));

  // Without an assignment the target is the variable alone. The "/" must be read as the name of
  // the variable `$/` and not as an operator.
  const Parsed bare = parse_text("local $/;");
  EXPECT_EQ(expression_of(first_statement(bare)).to_sexp(), "(local_declaration (variable $ /))");
}

} // namespace
} // namespace vandrel::parser
