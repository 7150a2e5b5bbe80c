// White-box tests of the declaration sub-parsers and word classes that a
// whole parse cannot isolate: builtin word classes, qualified names, import
// values, qw delimiters, filter modules, attribute lists, the field context
// test, signatures without "(", the phase-block parser's refusal, a format
// body after look-ahead, and the nesting and class depths restored after
// failures. They reach the internal `Parser`; whole-parse declaration tests
// are in decl_test.cpp.
#include "lexer/builtins.hpp"
#include "parser/grammar/parser.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;
using Strings = std::vector<std::string>;

// Each source fails with exactly the given error text.
struct ErrorCase {
  const char* source;
  // Compared with the whole text of display(), so the byte position and the quoted token are part
  // of the expectation.
  const char* error;
};
// Parse is any callable that takes the fresh parser and its source and returns a result that tests
// false on failure. The ASSERT leaves just this helper, at the first source that parses, and the
// calling test goes on.
template <class Parse>
void expect_errors(std::initializer_list<ErrorCase> cases, Parse parse) {
  for (const ErrorCase& c : cases) {
    // Each case gets its own parser, so tokens read or buffered by one failure cannot reach the
    // next.
    Parser parser(c.source);
    auto result = parse(parser, c.source);
    ASSERT_FALSE(result) << c.source;
    EXPECT_EQ(result.error().display(), c.error);
  }
}

// The total pins the size of the set and the two word lists sample its edges. The count changes
// when an accepted word enters or leaves the lexer's table.
TEST(BuiltinWords, BuiltinFunctionIsTheLexerSetWithoutNullaryAndStatementWords) {
  std::size_t count = 0;
  // Runs over the lexer's names, so a word that the parser accepted without the lexer knowing it
  // would not change the count.
  for (std::string_view name : lexer::builtin_names()) count += Parser::is_builtin_function(name) ? 1 : 0;
  EXPECT_EQ(count, 214u);

  for (const char* w : {"print", "defined", "-e", "utf8::upgrade", "DynaLoader::bootstrap", "write", "return"})
    EXPECT_TRUE(Parser::is_builtin_function(w)) << w;
  // Besides real words of other classes, the list holds near misses: "Print" differs by case,
  // "print " by a trailing space, and the empty string must not match either.
  for (const char* w : {"my", "our", "do", "eval", "goto", "local", "state", "tie", "untie", "use", "time", "shift",
                        "wantarray", "first", "field", "Print", "print ", ""})
    EXPECT_FALSE(Parser::is_builtin_function(w)) << w;
}


TEST(BuiltinWords, Nullary) {
  // Counts the listed words that lexer::is_builtin does not know. The check after the loop wants
  // exactly three but does not say which, so a failure there means comparing the two tables.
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
  // Matching is exact here too: "Time" fails by case and "times " by its trailing space, while
  // "times" is in the class.
  for (const char* w : {"Time", "times ", "print", "__SUB__", ""}) EXPECT_FALSE(Parser::is_nullary_builtin(w)) << w;
}


// The classes may overlap: "pos" takes an optional argument and is an lvalue builtin, and "first"
// is a block-list function although is_builtin_function refuses it.
TEST(BuiltinWords, BlockListOptionalArgAndLvalue) {
  for (const char* w : {"map", "grep", "sort", "first", "any", "all_u", "none_u", "reduce", "pairmap", "indexes",
                        "pairgrep", "pairfirst", "last_index", "first_index", "none", "any_u", "all"})
    EXPECT_TRUE(Parser::is_block_list_func(w)) << w;
  // "first_idx" fails although "first_index" passes: abbreviations of a listed name do not count.
  for (const char* w : {"sum", "uniq", "Map", "first_idx"}) EXPECT_FALSE(Parser::is_block_list_func(w)) << w;

  for (const char* w : {"lc", "uc", "ref", "ord", "chr", "pos", "hex", "oct", "abs", "int", "cos", "sin", "log",
                        "exp", "chop", "sqrt", "chomp", "undef", "umask", "length", "defined", "lcfirst", "ucfirst"})
    EXPECT_TRUE(Parser::is_optional_arg_builtin(w)) << w;
  // The class is a fixed list, not every Perl builtin that can go without its argument: rand and
  // chdir can, and are refused.
  for (const char* w : {"print", "rand", "LC", "chdir"}) EXPECT_FALSE(Parser::is_optional_arg_builtin(w)) << w;

  for (const char* w : {"substr", "pos", "vec"}) EXPECT_TRUE(Parser::is_lvalue_builtin(w)) << w;
  for (const char* w : {"SUBSTR", "local", "keys", "substr "}) EXPECT_FALSE(Parser::is_lvalue_builtin(w)) << w;
}


TEST(BuiltinWords, CoreQualifiedName) {
  // The optional separates a refusal from a name: "CORE::" gives no value, not an empty name.
  struct Case { const char* word; std::optional<std::string_view> name; };
  // What follows the prefix must itself be an accepted word. "CORE::time" passes though time is
  // nullary and no builtin function, "CORE::my" fails, and "CORE::GLOBAL::die" fails because its
  // rest is "GLOBAL::die".
  const Case cases[] = {
      {"CORE::print", "print"}, {"CORE::time", "time"},   {"CORE::__PACKAGE__", "__PACKAGE__"},
      {"CORE::", std::nullopt}, {"CORE::my", std::nullopt}, {"CORE::GLOBAL::die", std::nullopt},
      {"core::print", std::nullopt}, {"CORE:", std::nullopt}, {"print", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Parser::core_qualified_builtin_name(c.word), c.name) << c.word;
}


TEST(QualifiedName, Parts) {
  // The end is a byte offset in the source, not the length of the name: "Foo: :Bar" yields the
  // eight characters Foo::Bar but ends at 9, because the inner space is dropped from the name.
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
    // The parser's own end mark must agree with the result: for "Foo::Bar {" both are 8, so
    // neither the space nor the brace counts.
    EXPECT_EQ(parser.last_end_, c.end);
  }
}


TEST(QualifiedName, TrailingSeparatorWhereNotAllowed) {
  // The spelling decides what is reported. With the separator written against the word, "Foo::"
  // fails at 5 with "class body"; with a space between them, "Foo ::{" names the next token, the
  // brace at 6.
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
  // The taken texts are the value's tokens in order, and next is the token that must still be
  // unread for the caller.
  struct Case { const char* source; Strings taken; std::optional<TokenKind> next; };
  // A comma ends the value at the outer level only. In "[1, 2], x" the first comma is inside the
  // brackets and is taken, the second stops the scan; between "?" and ":" a comma is taken as
  // well.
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
    // Taking nothing is a success too: for ")", for an empty text and for the word in "KEY => 1"
    // the list stays empty.
    ASSERT_TRUE(parser.consume_use_import_value(taken));
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(parser.peek_kind(), c.next);
  }
}


TEST(QwDelimiters, OnlyBracketPairs) {
  // An empty inner text and no inner text differ: "()" gives "", while a lone "(" gives nullopt
  // because one character cannot be both delimiters.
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
  // A name with its version attached does not match, so the check needs the bare name and not the
  // joined text that a use node keeps as its module.
  for (const char* m : {"Filter::Crypto", "filter", "Filter::Simple 0.91", "Filter::", ""})
    EXPECT_FALSE(Parser::is_filter_module(m)) << m;
}


TEST(Attributes, Lists) {
  // The next kind shows where the list ended; a source without ":" gives an empty list and leaves
  // its first token alone.
  struct Case { const char* source; Strings attributes; std::optional<TokenKind> next; };
  // Argument lists are put back together from their tokens without spaces, so ":Foo(a, b)" becomes
  // "Foo(a,b)". Parentheses nest: in ":Foo(a (b) c)" the first ")" does not close the list.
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
  // Every colon needs a name, so ":lvalue : {" fails as a whole at byte 10, the brace, although
  // lvalue was already read. The unterminated list is reported at the end of the text, byte 5.
  expect_errors(
      {
        {": ;", "Invalid syntax at position 2: Expected attribute name after ':'"},
        {":lvalue : {", "Invalid syntax at position 10: Expected attribute name after ':'"},
        {":Foo(", "Invalid syntax at position 5: Unterminated attribute argument list"},
      },
      [](Parser& parser, [[maybe_unused]] const char* source) { return parser.parse_declaration_attributes_with_extras(); });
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
    // The test may look ahead but must not consume: the caller still finds the word `field`
    // whichever way the answer goes.
    EXPECT_EQ(parser.peek_kind(), TokenKind::Field) << c.source;
  }
}


TEST(Format, BodyIsReadEvenAfterLookAheadPastTheEquals) {
  // The dispatch may have peeked the tokens after `format =` in normal mode.
  const std::string_view source = "format =\n$x / 2 {\n.\nfoo;";
  Parser parser(source);
  // Puts tokens beyond the "=" in the look-ahead buffer, so part of the picture line is already
  // lexed as code when parse_format starts.
  ASSERT_TRUE(parser.tokens_.peek_third());
  auto result = parser.parse_format();
  ASSERT_TRUE(result) << result.error();
  // The span takes in the terminator and its newline: 9 bytes of header, 9 of picture line and 2
  // of ".\n" put foo at byte 20.
  EXPECT_EQ(result->location.end, source.find("foo"));
  EXPECT_EQ(parser.peek_kind(), TokenKind::Identifier);
}

TEST(Signature, NeedsItsOpeningParenthesis) {
  expect_errors({{"$x)", "expected '(', found identifier at position 0"}},
                [](Parser& parser, [[maybe_unused]] const char* source) { return parser.parse_signature(); });
}

TEST(Method, RequiresAName) {
  // The statement dispatch takes `method` as a declaration only before a name.
  Parser unnamed("method;");
  // parse_method reads the keyword itself, which is why the error is at byte 6, after `method`.
  auto error = unnamed.parse_method();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().display(), "expected identifier, found ';' at position 6");
}

TEST(Subroutine, DeepNestingRestoresTheDepth) {
  std::string source;
  // None of these blocks is closed, but the nesting limit is hit before the end of the text, so
  // the error is the depth and not a missing brace.
  for (int i = 0; i < 129; ++i) source += "sub {";
  Parser parser(source);
  auto result = parser.parse_subroutine();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<ParseError::NestingTooDeep>()) << result.error();
  // Every level entered must be left on the error path as well; a leaked level would bring the
  // limit nearer for whatever this parser reads next.
  EXPECT_EQ(parser.recursion_depth_, 0u);
}

TEST(Class, FailuresRestoreTheClassDepth) {
  Parser no_block("class Foo");
  EXPECT_FALSE(no_block.parse_class());
  EXPECT_EQ(no_block.class_depth_, 0u);

  std::string deep;
  for (int i = 0; i < 130; ++i) deep += "class A {";
  Parser nested(deep);
  // Starts the counter high by hand, so the refusal comes after a few classes. The depth must then
  // return to this 127, not to zero.
  nested.recursion_depth_ = 127;
  auto refused = nested.parse_class();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<ParseError::NestingTooDeep>());
  EXPECT_EQ(nested.class_depth_, 0u);
  EXPECT_EQ(nested.recursion_depth_, 127u);
}

TEST(PhaseBlock, RequiresABlock) {
  Parser end("END;");
  auto error = end.parse_phase_block();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().display(), "Invalid syntax at position 3: END must be followed by a block");
  // The phase word is consumed, the semicolon is not.
  EXPECT_EQ(end.peek_kind(), TokenKind::Semicolon);
}

} // namespace
} // namespace vandrel::parser
