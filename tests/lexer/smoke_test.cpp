/*
 * Checks that a lexer over empty text returns one Eof token at offset 0 and no token after it.
 */
#include "lex_helpers.hpp"

#include <gtest/gtest.h>

namespace vandrel::lexer {
namespace {

TEST(LexerSmoke, EmptyInputYieldsOneEof) {
  PerlLexer lexer("");
  auto t = lexer.next_token();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->token_type, TokenType::Eof);
  EXPECT_EQ(t->start, 0u);
  EXPECT_FALSE(lexer.next_token().has_value());
}

} // namespace
} // namespace vandrel::lexer
