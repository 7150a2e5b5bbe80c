// Declarations called directly on a parser over a short text: use/no import
// lists, qualified names, signatures and attributes, subroutines, packages,
// classes, formats, data sections, variable declarations, and the builtin
// word classes that steer call parsing.
#include "lexer/builtins.hpp"
#include "parser/grammar/parser.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

// Each source fails with exactly the given error text.
struct ErrorCase {
  const char* source;
  const char* error;
};
template <class Parse>
void expect_errors(std::initializer_list<ErrorCase> cases, Parse parse) {
  for (const ErrorCase& c : cases) {
    Parser parser(c.source);
    auto result = parse(parser, c.source);
    ASSERT_FALSE(result) << c.source;
    EXPECT_EQ(result.error().display(), c.error);
  }
}


using lexer::TokenKind;
using Strings = std::vector<std::string>;

template <class T>
const T* kind_of(const Node& node) {
  return node.kind.get_if<T>();
}

std::vector<std::string> error_texts(const Parser& parser) {
  std::vector<std::string> out;
  for (const ParseError& e : parser.errors_) out.push_back(e.display());
  return out;
}

// ---- Builtin word classes ----

TEST(BuiltinWords, BuiltinFunctionIsTheLexerSetWithoutNullaryAndStatementWords) {
  std::size_t count = 0;
  for (std::string_view name : lexer::builtin_names()) count += Parser::is_builtin_function(name) ? 1 : 0;
  EXPECT_EQ(count, 214u);

  for (const char* w : {"print", "defined", "-e", "utf8::upgrade", "DynaLoader::bootstrap", "write", "return"})
    EXPECT_TRUE(Parser::is_builtin_function(w)) << w;
  for (const char* w : {"my", "our", "do", "eval", "goto", "local", "state", "tie", "untie", "use", "time", "shift",
                        "wantarray", "first", "field", "Print", "print ", ""})
    EXPECT_FALSE(Parser::is_builtin_function(w)) << w;
}

TEST(BuiltinWords, Nullary) {
  std::size_t outside_lexer_set = 0;
  const char* nullary[] = {"pop", "time", "fork", "wait", "dump", "shift", "times", "caller", "gmtime", "getppid",
                           "__FILE__", "__LINE__", "getlogin", "getpwent", "getgrent", "setpwent", "setgrent",
                           "endpwent", "endgrent", "wantarray", "localtime", "getnetent", "endnetent", "gethostent",
                           "getservent", "endhostent", "endservent", "__PACKAGE__", "getprotoent", "endprotoent"};
  for (const char* w : nullary) {
    EXPECT_TRUE(Parser::is_nullary_builtin(w)) << w;
    outside_lexer_set += lexer::is_builtin(w) ? 0 : 1;
  }
  EXPECT_EQ(outside_lexer_set, 3u);
  for (const char* w : {"Time", "times ", "print", "__SUB__", ""}) EXPECT_FALSE(Parser::is_nullary_builtin(w)) << w;
}

TEST(BuiltinWords, BlockListOptionalArgAndLvalue) {
  for (const char* w : {"map", "grep", "sort", "first", "any", "all_u", "none_u", "reduce", "pairmap", "indexes",
                        "pairgrep", "pairfirst", "last_index", "first_index", "none", "any_u", "all"})
    EXPECT_TRUE(Parser::is_block_list_func(w)) << w;
  for (const char* w : {"sum", "uniq", "Map", "first_idx"}) EXPECT_FALSE(Parser::is_block_list_func(w)) << w;

  for (const char* w : {"lc", "uc", "ref", "ord", "chr", "pos", "hex", "oct", "abs", "int", "cos", "sin", "log",
                        "exp", "chop", "sqrt", "chomp", "undef", "umask", "length", "defined", "lcfirst", "ucfirst"})
    EXPECT_TRUE(Parser::is_optional_arg_builtin(w)) << w;
  for (const char* w : {"print", "rand", "LC", "chdir"}) EXPECT_FALSE(Parser::is_optional_arg_builtin(w)) << w;

  for (const char* w : {"substr", "pos", "vec"}) EXPECT_TRUE(Parser::is_lvalue_builtin(w)) << w;
  for (const char* w : {"SUBSTR", "local", "keys", "substr "}) EXPECT_FALSE(Parser::is_lvalue_builtin(w)) << w;
}

TEST(BuiltinWords, CoreQualifiedName) {
  struct Case { const char* word; std::optional<std::string_view> name; };
  const Case cases[] = {
      {"CORE::print", "print"}, {"CORE::time", "time"},   {"CORE::__PACKAGE__", "__PACKAGE__"},
      {"CORE::", std::nullopt}, {"CORE::my", std::nullopt}, {"CORE::GLOBAL::die", std::nullopt},
      {"core::print", std::nullopt}, {"CORE:", std::nullopt}, {"print", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::core_qualified_builtin_name(c.word), c.name) << c.word;
}

// ---- use and no ----

struct ImportCase {
  const char* source;
  const char* module;
  Strings args;
  bool filter = false;
};

// Parses the statement with `parse_use` or `parse_no` by its first word.
ParseResult<Node> parse_import(Parser& parser, std::string_view source) {
  return source.starts_with("no") ? parser.parse_no() : parser.parse_use();
}

void expect_import(const ImportCase& c) {
  SCOPED_TRACE(c.source);
  const std::string_view source = c.source;
  Parser parser(source);
  auto result = parse_import(parser, source);
  ASSERT_TRUE(result) << result.error();
  const Node& node = result.value();
  const std::string* module = nullptr;
  const Strings* args = nullptr;
  bool filter = false;
  if (const auto* use = kind_of<kinds::Use>(node)) {
    module = &use->module, args = &use->args, filter = use->has_filter_risk;
  } else if (const auto* no = kind_of<kinds::No>(node)) {
    module = &no->module, args = &no->args, filter = no->has_filter_risk;
  }
  ASSERT_NE(module, nullptr) << node;
  EXPECT_EQ(*module, c.module);
  EXPECT_EQ(*args, c.args);
  EXPECT_EQ(filter, c.filter);
  EXPECT_TRUE(parser.errors_.empty());
  // The statement's ";" is the dispatch's and lies outside the node.
  EXPECT_EQ(node.location.start, 0u);
  EXPECT_EQ(parser.peek_kind(), TokenKind::Semicolon);
  EXPECT_EQ(node.location.end, source.rfind(';'));
}

TEST(UseStatement, ModuleNamesAndVersions) {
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
    Parser parser(source);
    auto result = parse_import(parser, source);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(parser.peek_kind(), TokenKind::RightBrace);
    EXPECT_EQ(parser.current_position(), std::string_view(source).size() - 1);
  }
}

TEST(UseStatement, BadModuleNames) {
  expect_errors(
      {
        {"use ;", "Invalid syntax at position 4: Expected module name or version, found ';'"},
        {"use", "Invalid syntax at position 3: Expected module name or version, found end of input"},
        {"use 'Foo';", "Invalid syntax at position 4: Expected module name or version, found string"},
        {"no 5.010;", "Invalid syntax at position 3: Expected module name after 'no', found number"},
        {"no ;", "Invalid syntax at position 3: Expected module name after 'no', found ';'"},
      },
      [](Parser& parser, [[maybe_unused]] const char* source) { return parse_import(parser, source); });
}

TEST(UseStatement, KeywordsAreModuleNames) {
  Parser parser("use if;");
  auto result = parser.parse_use();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(kind_of<kinds::Use>(result.value())->module, "if");
}

// ---- Qualified names ----

TEST(QualifiedName, Parts) {
  struct Case { const char* source; bool trailing_ok; const char* name; std::size_t end; };
  const Case cases[] = {
      {"Foo", false, "Foo", 3},
      {"Foo::Bar", false, "Foo::Bar", 8},
      {"Foo: :Bar", false, "Foo::Bar", 9},
      {"Foo ::Bar", false, "Foo::Bar", 9},
      {"Foo: :if", false, "Foo::if", 8},
      {"if", false, "if", 2},
      {"Foo::", true, "Foo::", 5},
      {"Foo ::", true, "Foo::", 6},
      {"Foo::Bar {", true, "Foo::Bar", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    auto result = parser.parse_qualified_name(c.trailing_ok);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->name, c.name);
    EXPECT_EQ(result->start, 0u);
    EXPECT_EQ(result->end, c.end);
    EXPECT_EQ(parser.last_end_, c.end);
  }
}

TEST(QualifiedName, TrailingSeparatorWhereNotAllowed) {
  expect_errors(
      {
        {"Foo::", "expected identifier after ::, found class body at position 5"},
        {"Foo ::{", "expected identifier after ::, found '{' at position 6"},
        {"Foo ::", "expected identifier after ::, found end of input at position 6"},
        {"{", "expected identifier, found '{' at position 0"},
      },
      [](Parser& parser, [[maybe_unused]] const char* source) { return parser.parse_qualified_name(false); });
}

TEST(UseImportValue, StopsAtTheEndOfTheValue) {
  struct Case { const char* source; Strings taken; std::optional<TokenKind> next; };
  const Case cases[] = {
      {"[1, 2], x", {"[", "1", ",", "2", "]"}, TokenKind::Comma},
      {"$c ? 1, 2 : 3, x", {"$c", "?", "1", ",", "2", ":", "3"}, TokenKind::Comma},
      {"{ a => 1 } => 2", {"{", "a", "=>", "1", "}"}, TokenKind::FatArrow},
      {"foo(1, 2);", {"foo", "(", "1", ",", "2", ")"}, TokenKind::Semicolon},
      {"KEY => 1", {}, TokenKind::Identifier},
      {")", {}, TokenKind::RightParen},
      {"", {}, TokenKind::Eof},
      {"'x'", {"'x'"}, TokenKind::Eof},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    Strings taken;
    ASSERT_TRUE(parser.consume_use_import_value(taken));
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(parser.peek_kind(), c.next);
  }
}

TEST(QwDelimiters, OnlyBracketPairs) {
  struct Case { const char* text; std::optional<std::string_view> inner; };
  const Case cases[] = {
      {"(a b)", "a b"}, {"<a>", "a"}, {"[ ]", " "}, {"{x}", "x"}, {"()", ""},
      {"/a b/", std::nullopt}, {"(a b", std::nullopt}, {"(a b]", std::nullopt}, {"(", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_qw_delimiters(c.text), c.inner) << c.text;
}

TEST(FilterModules, WholeNameOnly) {
  for (const char* m : {"Filter", "Filter::sh", "Filter::cpp", "Filter::tee", "Filter::exec", "Filter::Simple",
                        "Filter::decrypt", "Filter::Util::Call"})
    EXPECT_TRUE(Parser::is_filter_module(m)) << m;
  for (const char* m : {"Filter::Crypto", "filter", "Filter::Simple 0.91", "Filter::", ""})
    EXPECT_FALSE(Parser::is_filter_module(m)) << m;
}

// ---- Signatures and attributes ----

// Parameter kinds in order: M(andatory), O(ptional), S(lurpy), N(amed).
std::string parameter_kinds(const std::vector<Node>& parameters) {
  std::string out;
  for (const Node& p : parameters) {
    if (p.kind.is<kinds::MandatoryParameter>()) out += 'M';
    else if (p.kind.is<kinds::OptionalParameter>()) out += 'O';
    else if (p.kind.is<kinds::SlurpyParameter>()) out += 'S';
    else if (p.kind.is<kinds::NamedParameter>()) out += 'N';
    else out += '?';
  }
  return out;
}

TEST(Signature, ParameterKindsAndOrderRules) {
  struct Case { const char* source; const char* kinds; Strings errors; };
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
    Parser parser(c.source);
    auto result = parser.parse_signature();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(parameter_kinds(result.value()), c.kinds);
    EXPECT_EQ(error_texts(parser), c.errors);
    EXPECT_TRUE(parser.tokens_.is_eof());
  }
}

TEST(Signature, ParameterSpansAndFields) {
  Parser parser("($x, $y = 1)");
  auto result = parser.parse_signature();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ(result->at(0).location, (base::ByteSpan{1, 3}));
  EXPECT_EQ(result->at(1).location, (base::ByteSpan{5, 11}));
  const auto* optional = kind_of<kinds::OptionalParameter>(result->at(1));
  ASSERT_NE(optional, nullptr);
  const auto* variable = kind_of<kinds::Variable>(*optional->variable);
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->name, "y");
  EXPECT_EQ(optional->default_value->to_sexp(), "(number 1)");
}

TEST(Signature, MalformedLists) {
  expect_errors(
      {
        {"($self: $x: $y)", "Invalid syntax at position 10: Expected comma or closing parenthesis in signature"},
        {"($x foo)", "Invalid syntax at position 4: Expected comma or closing parenthesis in signature"},
        {"($x :Foo(1", "Invalid syntax at position 10: Unterminated signature parameter attribute arguments"},
        {"$x)", "expected '(', found identifier at position 0"},
      },
      [](Parser& parser, [[maybe_unused]] const char* source) { return parser.parse_signature(); });
}

TEST(Attributes, Lists) {
  struct Case { const char* source; Strings attributes; std::optional<TokenKind> next; };
  const Case cases[] = {
      {":lvalue {", {"lvalue"}, TokenKind::LeftBrace},
      {": lvalue method {", {"lvalue", "method"}, TokenKind::LeftBrace},
      {":prototype($) {", {"prototype($)"}, TokenKind::LeftBrace},
      {":prototype($$) {", {"prototype($$)"}, TokenKind::LeftBrace},
      {":Foo(a, b) :Bar {", {"Foo(a,b)", "Bar"}, TokenKind::LeftBrace},
      {":Foo(a (b) c)", {"Foo(a(b)c)"}, TokenKind::Eof},
      {"{", {}, TokenKind::LeftBrace},
      {":shared = 1", {"shared"}, TokenKind::Assign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    auto result = parser.parse_declaration_attributes_with_extras();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value(), c.attributes);
    EXPECT_EQ(parser.peek_kind(), c.next);
  }
}

TEST(Attributes, Errors) {
  expect_errors(
      {
        {": ;", "Invalid syntax at position 2: Expected attribute name after ':'"},
        {":lvalue : {", "Invalid syntax at position 10: Expected attribute name after ':'"},
        {":Foo(", "Invalid syntax at position 5: Unterminated attribute argument list"},
      },
      [](Parser& parser, [[maybe_unused]] const char* source) { return parser.parse_declaration_attributes_with_extras(); });
}

// ---- Subroutines and methods ----

TEST(Subroutine, PrototypeOrSignature) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    auto result = parser.parse_subroutine();
    ASSERT_TRUE(result) << result.error();
    const auto* sub = kind_of<kinds::Subroutine>(result.value());
    ASSERT_NE(sub, nullptr);
    if (c.prototype) {
      ASSERT_TRUE(sub->prototype);
      EXPECT_EQ(kind_of<kinds::Prototype>(*sub->prototype)->content, *c.prototype);
      EXPECT_FALSE(sub->signature);
    } else {
      EXPECT_FALSE(sub->prototype);
      ASSERT_TRUE(sub->signature);
      EXPECT_EQ(kind_of<kinds::Signature>(*sub->signature)->parameters.size(),
                static_cast<std::size_t>(c.signature_params));
    }
    EXPECT_TRUE(parser.errors_.empty()) << error_texts(parser).front();
    EXPECT_TRUE(parser.tokens_.is_eof());
  }
}

TEST(Subroutine, InvalidPrototypeCharactersAreRecorded) {
  // Brackets group the alternatives of a backslashed argument: valid.
  Parser parser("sub f(\\[$@]) {}");
  auto result = parser.parse_subroutine();
  ASSERT_TRUE(result) << result.error();
  const auto* sub = kind_of<kinds::Subroutine>(result.value());
  ASSERT_TRUE(sub && sub->prototype);
  EXPECT_EQ(kind_of<kinds::Prototype>(*sub->prototype)->content, "\\[$@]");
  EXPECT_EQ(sub->prototype->location, (base::ByteSpan{5, 12}));
  EXPECT_EQ(error_texts(parser), Strings{});

  Parser invalid("sub g($.$) {}");
  ASSERT_TRUE(invalid.parse_subroutine());
  EXPECT_EQ(error_texts(invalid),
            Strings{"Invalid syntax at position 5: Invalid prototype character(s) '.' — valid characters are: $, @, "
                    "%, &, *, \\, ;, +, _ (see perlsub)"});
}

TEST(Subroutine, UnclosedPrototypeEndsAtEndOfInput) {
  Parser parser("sub f($$");
  auto result = parser.parse_subroutine();
  // The prototype is accepted; the missing body is what fails.
  ASSERT_FALSE(result);
  EXPECT_TRUE(parser.errors_.empty());
}

TEST(Subroutine, NamesAndSpans) {
  struct Case { const char* source; std::optional<std::string> name; std::optional<base::ByteSpan> span; };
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
    Parser parser(c.source);
    auto result = parser.parse_subroutine();
    ASSERT_TRUE(result) << result.error();
    const auto* sub = kind_of<kinds::Subroutine>(result.value());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->name, c.name);
    EXPECT_EQ(sub->name_span, c.span);
    EXPECT_FALSE(sub->declarator);
    EXPECT_EQ(result->location, (base::ByteSpan{0, std::string_view(c.source).size()}));
  }
}

TEST(Subroutine, ForwardDeclarationLeavesTheSemicolon) {
  Parser parser("sub foo;");
  auto result = parser.parse_subroutine();
  ASSERT_TRUE(result) << result.error();
  const auto* sub = kind_of<kinds::Subroutine>(result.value());
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(result->location, (base::ByteSpan{0, 7}));
  EXPECT_EQ(sub->body->location, (base::ByteSpan{7, 7}));
  EXPECT_EQ(sub->body->to_sexp(), "(block )");
  EXPECT_EQ(parser.peek_kind(), TokenKind::Semicolon);
}

TEST(Subroutine, AttributesInSourceOrder) {
  struct Case { const char* source; Strings attributes; bool prototype; };
  const Case cases[] = {
      {"sub foo :lvalue { }", {"lvalue"}, false},
      {"sub foo($) :prototype($) { }", {"prototype($)"}, true},
      {"sub foo :lvalue ($x) :Bar(1) { }", {"lvalue", "Bar(1)"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    auto result = parser.parse_subroutine();
    ASSERT_TRUE(result) << result.error();
    const auto* sub = kind_of<kinds::Subroutine>(result.value());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->attributes, c.attributes);
    EXPECT_EQ(static_cast<bool>(sub->prototype), c.prototype);
  }
}

TEST(Subroutine, AnonymousAtStatementLevelBecomesAnExpression) {
  Parser parser("sub { }, 2;");
  auto sub = parser.parse_subroutine();
  ASSERT_TRUE(sub) << sub.error();
  auto statement = parser.finish_subroutine_statement(std::move(sub.value()));
  ASSERT_TRUE(statement) << statement.error();
  const auto* expression = kind_of<kinds::ExpressionStatement>(statement.value());
  ASSERT_NE(expression, nullptr);
  EXPECT_TRUE(expression->expression->kind.is<kinds::ArrayLiteral>()) << *expression->expression;
  EXPECT_EQ(statement->location, expression->expression->location);

  Parser named("sub f { } 1");
  auto f = named.parse_subroutine();
  ASSERT_TRUE(f) << f.error();
  auto same = named.finish_subroutine_statement(f.value());
  ASSERT_TRUE(same);
  EXPECT_EQ(same.value(), f.value());
}

TEST(Subroutine, DeepNestingFailsAndRestoresTheDepth) {
  std::string source;
  for (int i = 0; i < 129; ++i) source += "sub {";
  Parser parser(source);
  auto result = parser.parse_subroutine();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<ParseError::NestingTooDeep>()) << result.error();
  EXPECT_EQ(parser.recursion_depth_, 0u);
}

TEST(Method, SignatureAndName) {
  Parser parser("method greet($name) :common { }");
  auto result = parser.parse_method();
  ASSERT_TRUE(result) << result.error();
  const auto* method = kind_of<kinds::Method>(result.value());
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->name, "greet");
  EXPECT_EQ(method->name_span, (base::ByteSpan{7, 12}));
  ASSERT_TRUE(method->signature);
  EXPECT_EQ(method->signature->location, (base::ByteSpan{12, 19}));
  EXPECT_EQ(method->attributes, Strings{"common"});

  Parser unnamed("method;");
  auto error = unnamed.parse_method();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().display(), "expected identifier, found ';' at position 6");
}

// ---- Packages, classes, fields, phase blocks, formats, data ----

TEST(Package, NamesVersionsAndSpans) {
  struct Case { const char* source; const char* name; base::ByteSpan location; bool block; };
  const Case cases[] = {
      {"package Foo;", "Foo", {0, 11}, false},
      // The version is one of the statement's tokens: the span covers it.
      {"package Foo 1.02;", "Foo 1.02", {0, 16}, false},
      {"package Foo::;", "Foo::", {0, 13}, false},
      {"package Foo v1.2.3 { }", "Foo v1.2.3", {0, 22}, true},
      // The lexer splits this version into "v1", ".", "2.3_4".
      {"package Foo v1.2.3_4;", "Foo v1.2.3_4", {0, 20}, false},
      {"package Foo::Bar { }", "Foo::Bar", {0, 20}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    auto result = parser.parse_package();
    ASSERT_TRUE(result) << result.error();
    const auto* package = kind_of<kinds::Package>(result.value());
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->name, c.name);
    EXPECT_EQ(package->name_span.start, 8u);
    EXPECT_EQ(result->location, c.location);
    EXPECT_EQ(static_cast<bool>(package->block), c.block);
  }
}

TEST(Class, ParentsFromIsaAttributes) {
  struct Case { const char* source; const char* name; Strings parents; };
  const Case cases[] = {
      {"class Point 1.0 :isa(Shape) :repr(x) { }", "Point", {"Shape"}},
      {"class Point :isa( Base ) { }", "Point", {"Base"}},
      {"class Point :isa() { }", "Point", {}},
      {"class A::B :isa(Foo::Bar) :isa(Baz) { }", "A::B", {"Foo::Bar", "Baz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    auto result = parser.parse_class();
    ASSERT_TRUE(result) << result.error();
    const auto* cls = kind_of<kinds::Class>(result.value());
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->name, c.name);
    EXPECT_EQ(cls->parents, c.parents);
    EXPECT_EQ(cls->name_span->start, 6u);
    EXPECT_EQ(parser.class_depth_, 0u);
  }
}

TEST(Class, FailuresRestoreTheClassDepth) {
  Parser trailing("class Foo:: { }");
  auto error = trailing.parse_class();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().display(), "expected identifier after ::, found class body at position 11");

  Parser no_block("class Foo");
  EXPECT_FALSE(no_block.parse_class());
  EXPECT_EQ(no_block.class_depth_, 0u);

  std::string deep;
  for (int i = 0; i < 130; ++i) deep += "class A {";
  Parser nested(deep);
  nested.recursion_depth_ = 127;
  auto refused = nested.parse_class();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<ParseError::NestingTooDeep>());
  EXPECT_EQ(nested.class_depth_, 0u);
  EXPECT_EQ(nested.recursion_depth_, 127u);
}

TEST(Field, DeclarationContext) {
  struct Case { const char* source; bool field; };
  const Case cases[] = {
      {"field $x;", true}, {"field @a;", true}, {"field %h;", true}, {"field $x :param = 1;", true},
      {"field(1);", false}, {"field->new;", false}, {"field;", false}, {"field", false},
  };
  for (const Case& c : cases) {
    Parser parser(c.source);
    EXPECT_EQ(parser.is_field_declaration_context(), c.field) << c.source;
    EXPECT_EQ(parser.peek_kind(), TokenKind::Field) << c.source;
  }
}

TEST(AdjustAndPhaseBlocks, Nodes) {
  Parser adjust("ADJUST { }");
  auto method = adjust.parse_adjust_block();
  ASSERT_TRUE(method) << method.error();
  const auto* m = kind_of<kinds::Method>(method.value());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "ADJUST");
  EXPECT_FALSE(m->name_span);
  EXPECT_FALSE(m->signature);
  EXPECT_EQ(method->location, (base::ByteSpan{0, 10}));

  Parser begin("BEGIN { } 1");
  auto phase = begin.parse_phase_block();
  ASSERT_TRUE(phase) << phase.error();
  const auto* p = kind_of<kinds::PhaseBlock>(phase.value());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->phase, "BEGIN");
  EXPECT_EQ(p->phase_span, (base::ByteSpan{0, 5}));
  EXPECT_EQ(phase->location, (base::ByteSpan{0, 9}));

  Parser end("END;");
  auto error = end.parse_phase_block();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().display(), "Invalid syntax at position 3: END must be followed by a block");
  EXPECT_EQ(end.peek_kind(), TokenKind::Semicolon);
}

TEST(Format, NamedAndUnnamed) {
  struct Case { const char* source; const char* name; bool named; };
  const Case cases[] = {
      {"format STDOUT =\n@<<< $x\n.\n", "STDOUT", true},
      {"format =\nplain\n.\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parser parser(c.source);
    auto result = parser.parse_format();
    ASSERT_TRUE(result) << result.error();
    const auto* format = kind_of<kinds::Format>(result.value());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->name, c.name);
    EXPECT_EQ(format->name_span.has_value(), c.named);
    EXPECT_EQ(result->location, (base::ByteSpan{0, std::string_view(c.source).size()}));
    EXPECT_TRUE(parser.tokens_.is_eof());
  }
}

TEST(Format, BodyIsReadEvenAfterLookAheadPastTheEquals) {
  // The dispatch may have peeked the tokens after `format =` in normal mode.
  const std::string_view source = "format =\n$x / 2 {\n.\nfoo;";
  Parser parser(source);
  ASSERT_TRUE(parser.tokens_.peek_third());
  auto result = parser.parse_format();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->location.end, source.find("foo"));
  EXPECT_EQ(parser.peek_kind(), TokenKind::Identifier);
}

TEST(Format, MissingBody) {
  Parser parser("format STDOUT =\nno terminator");
  auto result = parser.parse_format();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<ParseError::UnexpectedToken>());
  EXPECT_EQ(result.error().get_if<ParseError::UnexpectedToken>()->expected, "format body");
}

TEST(DataSection, BodyPresentOrAbsent) {
  Parser with_body("__END__\nhello\n");
  auto data = with_body.parse_data_section();
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->to_sexp(), "(data_section __END__ \"hello\\n\")");
  EXPECT_EQ(data->location, (base::ByteSpan{0, 14}));

  Parser bare("__DATA__");
  auto empty = bare.parse_data_section();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(kind_of<kinds::DataSection>(empty.value())->marker, "__DATA__");
  EXPECT_FALSE(kind_of<kinds::DataSection>(empty.value())->body);
}

// ---- Variable declarations and local ----

TEST(VariableDeclaration, Forms) {
  struct Case { const char* source; const char* sexp; std::size_t end; };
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
    Parser parser(c.source);
    auto result = parser.parse_variable_declaration();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->to_sexp(), c.sexp);
    EXPECT_EQ(result->location, (base::ByteSpan{0, c.end}));
  }
}

TEST(VariableDeclaration, CompoundInitializerCopiesTheVariable) {
  Parser parser("my $n .= 'x';");
  auto result = parser.parse_variable_declaration();
  ASSERT_TRUE(result) << result.error();
  const auto* decl = kind_of<kinds::VariableDeclaration>(result.value());
  ASSERT_TRUE(decl && decl->initializer);
  const auto* assignment = kind_of<kinds::Assignment>(*decl->initializer);
  ASSERT_NE(assignment, nullptr);
  EXPECT_EQ(assignment->op, ".=");
  EXPECT_EQ(*assignment->lhs, *decl->variable);
  EXPECT_EQ(decl->initializer->location, (base::ByteSpan{3, 12}));
}

TEST(VariableDeclaration, ListErrors) {
  expect_errors(
      {
        {"my ($a $b)", "Invalid syntax at position 7: Expected comma or closing parenthesis in variable list"},
        {"my ($a, $b", "Invalid syntax at position 10: Expected comma or closing parenthesis in variable list"},
        {"my ($a,", "expected ')', found end of input at position 7"},
      },
      [](Parser& parser, [[maybe_unused]] const char* source) { return parser.parse_variable_declaration(); });
}

TEST(LocalStatement, TargetTakesTheWholeAssignment) {
  Parser assign("local $x = 1;");
  auto result = assign.parse_local_statement();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->to_sexp(), "(local_declaration (assignment_assign (variable $ x) (number 1)))");
  EXPECT_EQ(result->location, (base::ByteSpan{0, 12}));

  Parser bare("local $/;");
  auto separator = bare.parse_local_statement();
  ASSERT_TRUE(separator) << separator.error();
  EXPECT_EQ(separator->to_sexp(), "(local_declaration (variable $ /))");
}

} // namespace
} // namespace vandrel::parser
