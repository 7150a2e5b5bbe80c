// The parser's token stream: trivia dropping, kind mapping of lexer tokens
// (identifier, operator, keyword and lexer-error rules), the sticky end of
// input, three-slot look-ahead, re-lexing as a term, and the parser primitives.
// White-box: the stream and the primitives are internal to the parser and
// cannot be reached through parser/parse.hpp.
#include "parser/grammar/parser.hpp"
#include "parser/parse.hpp"
#include "parser/stream/token_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;
using lexer::TokenType;

std::vector<lexer::ParserToken> drain(std::string_view source) {
  TokenStream stream(source);
  std::vector<lexer::ParserToken> out;
  for (int guard = 0; guard < 10000; ++guard) {
    auto t = stream.next();
    if (!t) break;
    out.push_back(t.value());
    if (t.value().kind == TokenKind::Eof) break;
  }
  return out;
}

TEST(TokenStreamTest, DropsTriviaAndKeepsSourceSlicesAndOffsets) {
  const std::string_view src = "  # note\n my $x = 1; # tail\n";
  const auto tokens = drain(src);
  std::vector<TokenKind> kinds;
  for (const auto& t : tokens) {
    kinds.push_back(t.kind);
    EXPECT_EQ(t.text, src.substr(t.start, t.end - t.start));
  }
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.front().kind, TokenKind::My);
  EXPECT_EQ(tokens.front().start, 10u);
  EXPECT_EQ(kinds.back(), TokenKind::Eof);
  EXPECT_TRUE(tokens.back().text.empty());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), TokenKind::Semicolon), 1);
}

TEST(TokenStreamTest, EmptyOrCommentOnlySourceIsAtEndAtOnceAndStaysThere) {
  for (std::string_view src : {"", "# only a comment\n\n   \n"}) {
    SCOPED_TRACE(std::string(src));
    TokenStream stream(src);
    EXPECT_TRUE(stream.is_eof());
    for (int i = 0; i < 3; ++i) {
      auto t = stream.next();
      ASSERT_TRUE(t);
      EXPECT_EQ(t.value().kind, TokenKind::Eof);
      EXPECT_TRUE(stream.is_eof());
    }
    // Nothing is queued behind the end of input.
    auto second = stream.peek_second();
    ASSERT_FALSE(second);
    EXPECT_EQ((second.error()).display(), ParseError::unexpected_eof().display());
    auto first = stream.peek();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value()->kind, TokenKind::Eof);
  }
}

TEST(TokenStreamTest, LookaheadFillsSlotsInOrderAndNextShiftsThem) {
  TokenStream stream("foo ( 1 ) ;");
  auto third = stream.peek_third();
  ASSERT_TRUE(third);
  EXPECT_EQ(third.value()->kind, TokenKind::Number);
  EXPECT_EQ(stream.peek_second().value()->kind, TokenKind::LeftParen);
  EXPECT_EQ(stream.peek().value()->kind, TokenKind::Identifier);

  EXPECT_EQ(stream.next().value().text, "foo");
  EXPECT_TRUE(stream.slot_filled(1));
  EXPECT_FALSE(stream.slot_filled(2));
  EXPECT_EQ(stream.next().value().kind, TokenKind::LeftParen);
  EXPECT_EQ(stream.next().value().kind, TokenKind::Number);
  EXPECT_EQ(stream.peek_third().value()->kind, TokenKind::Eof);
  EXPECT_EQ(stream.next().value().kind, TokenKind::RightParen);
  EXPECT_EQ(stream.next().value().kind, TokenKind::Semicolon);
  EXPECT_EQ(stream.next().value().kind, TokenKind::Eof);
  EXPECT_EQ(stream.next().value().kind, TokenKind::Eof);
}

TEST(TokenStreamTest, RelexAsTermRereadsPeekedTokensAsAPattern) {
  // After a number the lexer reads "/" as division.
  TokenStream stream("1 /a/ + 2");
  ASSERT_EQ(stream.next().value().kind, TokenKind::Number);
  ASSERT_EQ(stream.peek().value()->kind, TokenKind::Slash);
  ASSERT_TRUE(stream.peek_second());
  stream.relex_as_term();
  EXPECT_FALSE(stream.slot_filled(0));
  auto t = stream.next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t.value().kind, TokenKind::Regex);
  EXPECT_EQ(t.value().text, "/a/");
  EXPECT_EQ(t.value().start, 2u);
  EXPECT_EQ(stream.next().value().kind, TokenKind::Plus);
}

// A re-read that changes the token, or drops a bracket the lexer held open,
// leaves the lexer reading otherwise than one run over the text alone: the
// parse then depends on all text after that token. One that reads the same
// token from the same state changes nothing.
TEST(TokenStreamTest, RelexAsTermMarksWhereTheReadingDiverges) {
  struct Case {
    const char* text;
    std::size_t takes; // tokens taken before the re-read
    std::size_t marked;
  };
  constexpr std::size_t npos = std::string_view::npos;
  const Case cases[] = {
      {"1 /a/ + 2", 1, 2},    // a division re-read as a pattern
      {"(1, /a/)", 3, 4},     // the same token, but a "(" dropped
      {"1 + /a/ + 2", 2, npos}, // already a pattern, nothing open
  };
  for (const Case& c : cases) {
    TokenStream stream(c.text);
    for (std::size_t i = 0; i < c.takes; ++i) ASSERT_TRUE(stream.next()) << c.text;
    ASSERT_TRUE(stream.peek()) << c.text;
    stream.relex_as_term();
    ASSERT_TRUE(stream.next()) << c.text;
    EXPECT_EQ(stream.lexer_.read_to_end_at(), c.marked) << c.text;
  }
}

TEST(TokenStreamTest, RelexAtEndOfInputGivesTheEndAgain) {
  TokenStream stream("x");
  ASSERT_EQ(stream.next().value().kind, TokenKind::Identifier);
  ASSERT_TRUE(stream.is_eof());
  stream.relex_as_term();
  EXPECT_TRUE(stream.is_eof());
  EXPECT_EQ(stream.next().value().kind, TokenKind::Eof);
}

lexer::Token lexed(TokenType type, std::string_view text, std::string message = {}) {
  lexer::Token t;
  t.token_type = type;
  t.text = text;
  t.end = text.size();
  t.message = std::move(message);
  return t;
}

struct MapCase {
  TokenType type;
  std::string_view text;
  std::string message;
  TokenKind kind;
};

TEST(TokenStreamTest, MapsLexerTokensToParserKinds) {
  const std::vector<MapCase> cases = {
      {TokenType::Division, "/", "", TokenKind::Slash},
      {TokenType::QuoteRegex, "qr/x/", "", TokenKind::Regex},
      {TokenType::InterpolatedString, "\"a$b\"", "", TokenKind::String},
      {TokenType::Version, "v5.36", "", TokenKind::VString},
      {TokenType::Pod, "=pod\n=cut\n", "", TokenKind::Unknown},
      {TokenType::Reserved, "?", "", TokenKind::Unknown},
      // Identifiers: "%" and "&" are sigils before any lookup; then keywords,
      // operators, one-character sigils.
      {TokenType::Identifier, "%", "", TokenKind::HashSigil},
      {TokenType::Identifier, "&", "", TokenKind::SubSigil},
      {TokenType::Identifier, "if", "", TokenKind::If},
      {TokenType::Identifier, "cmp", "", TokenKind::StringCompare},
      {TokenType::Identifier, "::", "", TokenKind::DoubleColon},
      {TokenType::Identifier, "$", "", TokenKind::ScalarSigil},
      {TokenType::Identifier, "Foo::Bar", "", TokenKind::Identifier},
      // Operators: operator table first, then sigils, else unknown.
      {TokenType::Operator, "%", "", TokenKind::Percent},
      {TokenType::Operator, "*", "", TokenKind::Star},
      {TokenType::Operator, "$", "", TokenKind::ScalarSigil},
      {TokenType::Operator, "@", "", TokenKind::ArraySigil},
      {TokenType::Operator, "#", "", TokenKind::Unknown},
      {TokenType::Operator, "=>", "", TokenKind::FatArrow},
      // Keywords.
      {TokenType::Keyword, "qw", "", TokenKind::Identifier},
      {TokenType::Keyword, "foreach", "", TokenKind::Foreach},
      {TokenType::Keyword, "print", "", TokenKind::Identifier},
      // Lexer errors stay tokens.
      {TokenType::Error, "<<A", "Heredoc nesting too deep", TokenKind::HeredocDepthLimit},
      {TokenType::Error, "qq{abc", "unclosed qq string", TokenKind::QuoteDouble},
      {TokenType::Error, "qw(a b", "unclosed qw list", TokenKind::QuoteWords},
      {TokenType::Error, "s{x", "unclosed substitution", TokenKind::Substitution},
      {TokenType::Error, "tr/a", "unclosed transliteration", TokenKind::Transliteration},
      {TokenType::Error, "q(x", "unclosed q string", TokenKind::QuoteSingle},
      {TokenType::Error, "y/a", "unclosed transliteration", TokenKind::Transliteration},
      {TokenType::Error, "sx", "unclosed thing", TokenKind::Unknown},
      {TokenType::Error, "y", "unclosed thing", TokenKind::Unknown},
      {TokenType::Error, "", "unclosed thing", TokenKind::Unknown},
      {TokenType::Error, "(", "stray delimiter", TokenKind::LeftParen},
      {TokenType::Error, "\"abc", "unterminated string", TokenKind::Unknown},
      // "unclosed" without the space is not the quote rule.
      {TokenType::Error, "qq{", "unclosed", TokenKind::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(lexer::token_type_name(c.type)) + " " + std::string(c.text) + " / " + c.message);
    EXPECT_EQ(TokenStream::map_kind(lexed(c.type, c.text, c.message)), c.kind);
  }
}

TEST(TokenStreamTest, ParserPrimitivesPeekAndConsume) {
  Parser parser("  foo;");
  EXPECT_EQ(parser.peek_kind(), TokenKind::Identifier);
  EXPECT_EQ(parser.current_position(), 2u);
  EXPECT_EQ(parser.last_end_, 0u);

  // Taking from the stream directly leaves `last_end_` alone.
  ASSERT_TRUE(parser.tokens_.next());
  EXPECT_EQ(parser.last_end_, 0u);

  auto semi = parser.consume_token();
  ASSERT_TRUE(semi);
  EXPECT_EQ(semi.value().kind, TokenKind::Semicolon);
  EXPECT_EQ(parser.last_end_, 6u);
  EXPECT_EQ(parser.peek_kind(), TokenKind::Eof);
  EXPECT_EQ(parser.next_kind_display_name(), "end of input");
}

TEST(TokenStreamTest, StreamFailureReadsAsNoTokenInThePrimitives) {
  Parser parser("x");
  ASSERT_TRUE(parser.consume_token()); // x
  ASSERT_TRUE(parser.consume_token()); // end of input, which stays in slot 1
  // Drop the sticky token: the lexer has nothing left, so the stream fails.
  parser.tokens_.lookahead_[0] = TokenStream::empty_slot();
  EXPECT_EQ(parser.peek_kind(), std::nullopt);
  EXPECT_EQ(parser.current_position(), 0u);
  EXPECT_FALSE(parser.tokens_.is_eof());
  EXPECT_EQ(parser.next_kind_display_name(), "end of input");
  auto t = parser.consume_token();
  ASSERT_FALSE(t);
  EXPECT_EQ((t.error()).display(), ParseError::unexpected_eof().display());
  EXPECT_EQ(parser.last_end_, 1u);
}

// The public scan is the stream's tokens up to the end of input, for texts
// that end inside a construct too.
TEST(TokenStreamTest, PublicScanGivesTheStreamsTokensWithoutTheEnd) {
  for (std::string_view source : {"", "# only a comment\n", "my $x = $h{a} // 1; # c\n",
                                  "print <<EOT;\nbody\nEOT\nfoo(", "s/a/b/g; \"open", "__END__\ntext"}) {
    auto expected = drain(source);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.back().kind, TokenKind::Eof) << source;
    expected.pop_back();
    const TokenScan scan = scan_parser_tokens(source);
    EXPECT_TRUE(scan.complete) << source;
    EXPECT_EQ(scan.tokens, expected) << source;
  }
}

} // namespace
} // namespace vandrel::parser
