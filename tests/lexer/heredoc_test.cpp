// Heredoc introducers, heredoc bodies (with their limits) and format bodies:
// the scanners called directly with the lexer state set by hand, then whole
// texts through `next_token`.
#include "lex_helpers.hpp"
#include "lexer/heredoc_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

TEST(HeredocIntroducer, Accepted) {
  struct Case {
    std::string text;
    std::string token;
    std::string terminator;
    bool indented;
  };
  const std::vector<Case> cases = {
      {"<<EOT;", "<<EOT", "EOT", false},
      {"<<~EOT;", "<<~EOT", "EOT", true},
      {"<<\"EOT\";", "<<\"EOT\"", "EOT", false},
      {"<<'EOT'", "<<'EOT'", "EOT", false},
      {"<<`CMD`", "<<`CMD`", "CMD", false},
      {"<< \"EOT\"", "<< \"EOT\"", "EOT", false},
      {"<<~ \t\"EOT\"", "<<~ \t\"EOT\"", "EOT", true},
      {"<<\\EOT;", "<<\\EOT", "EOT", false},
      {"<<\"\";", "<<\"\"", "", false},
      {"<<\"a b\"", "<<\"a b\"", "a b", false},
      {"<<\"a\\\"b\"", "<<\"a\\\"", "a\\", false},
      {"<<_x1 . 1", "<<_x1", "_x1", false},
      {"<<\"\xC3\xA9t\xC3\xA9\"", "<<\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    PerlLexer lx(c.text);
    const auto t = lx.try_heredoc_introducer();
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->token_type, TokenType::HeredocStart) << c.text;
    EXPECT_EQ(t->text, c.token) << c.text;
    EXPECT_EQ(t->start, 0u);
    EXPECT_EQ(t->end, c.token.size()) << c.text;
    EXPECT_EQ(lx.mode_, LexerMode::ExpectOperator);
    ASSERT_EQ(lx.pending_heredocs_.size(), 1u);
    EXPECT_EQ(lx.pending_heredocs_[0].terminator, c.terminator) << c.text;
    EXPECT_EQ(lx.pending_heredocs_[0].indented, c.indented) << c.text;
    EXPECT_EQ(lx.pending_heredocs_[0].body_start, 0u);
  }
}

TEST(HeredocIntroducer, DeclinedLeavesCursorAtFirstAngle) {
  // A bare label apart from "<<" is no label (perl forbids the form): `1 << Get16u(...)` shifts.
  for (std::string text : {"<< \\EOT", "<<  EOT", "<< Get16u(", "<<\\\"EOT\"", "<< 2", "<<2", "<<$y",
                           "<<\"EOT\nEOT\"", "<<'EOT", "<<=", "<<>>", "<<", "<<~", "<< ", "<<~ ;", "<", "<<\\",
                           "<<\\ EOT", "<<\t\n"}) {
    PerlLexer lx(text);
    lx.mode_ = LexerMode::ExpectOperator;
    EXPECT_FALSE(lx.try_heredoc_introducer()) << text;
    EXPECT_EQ(lx.position_, 0u) << text;
    EXPECT_TRUE(lx.pending_heredocs_.empty()) << text;
  }
}

TEST(HeredocIntroducer, MidTextOffsets) {
  PerlLexer lx("print <<EOT;");
  lx.position_ = 6;
  const auto t = lx.try_heredoc_introducer();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->start, 6u);
  EXPECT_EQ(t->end, 11u);
  EXPECT_EQ(lx.position_, 11u);
}

TEST(HeredocIntroducer, HundredAndFirstPendingIsAnError) {
  PerlLexer lx("<<~\"EOT\";");
  for (std::size_t i = 0; i < kMaxPendingHeredocs; ++i) lx.pending_heredocs_.push_back(HeredocSpec{"A", 0, false});
  const auto t = lx.try_heredoc_introducer();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->token_type, TokenType::Error);
  EXPECT_EQ(t->message, "Heredoc nesting too deep");
  EXPECT_EQ(t->text, "<<~\"EOT\"");
  EXPECT_EQ(lx.pending_heredocs_.size(), kMaxPendingHeredocs);
  EXPECT_EQ(lx.mode_, LexerMode::ExpectOperator);
}

TEST(HeredocIntroducer, QuotedDelimiterReader) {
  PerlLexer lx("'ab c'x");
  EXPECT_EQ(lx.parse_quoted_heredoc_delimiter('\''), std::optional<std::string_view>("ab c"));
  EXPECT_EQ(lx.position_, 6u);
  PerlLexer cr("\"ab\rc\"");
  EXPECT_FALSE(cr.parse_quoted_heredoc_delimiter('"'));
  PerlLexer end("`ab");
  EXPECT_FALSE(end.parse_quoted_heredoc_delimiter('`'));
}

// A lexer over `head + body` with one pending heredoc whose body starts
// right after `head`, the cursor at the body start.
PerlLexer body_lexer(const std::string& text, std::size_t body_start, std::string_view terminator, bool indented,
                     bool emit) {
  PerlLexer lx(text);
  lx.pending_heredocs_.push_back(HeredocSpec{terminator, body_start, indented});
  lx.position_ = body_start;
  lx.line_start_ = body_start;
  lx.at_line_start_ = true;
  lx.emit_heredoc_bodies = emit;
  return lx;
}

TEST(HeredocBody, EmitsEmptyTokenSpanningTheBody) {
  const std::string text = "print <<EOT;\na\nEOT\nrest";
  PerlLexer lx = body_lexer(text, 13, "EOT", false, true);
  const auto t = lx.read_heredoc_body();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->token_type, TokenType::HeredocBody);
  EXPECT_TRUE(t->text.empty());
  EXPECT_EQ(t->payload(), "");
  EXPECT_EQ(t->start, 13u);
  EXPECT_EQ(t->end, 15u);
  EXPECT_EQ(lx.position_, 19u);
  EXPECT_TRUE(lx.at_line_start_);
  EXPECT_EQ(lx.line_start_, 19u);
  EXPECT_TRUE(lx.pending_heredocs_.empty());

  PerlLexer quiet = body_lexer(text, 13, "EOT", false, false);
  EXPECT_FALSE(quiet.read_heredoc_body());
  EXPECT_EQ(quiet.position_, 19u);
  EXPECT_TRUE(quiet.pending_heredocs_.empty());
}

TEST(HeredocBody, TerminatorLines) {
  struct Case {
    std::string body; // the text from the body start
    std::string terminator;
    bool indented;
    std::optional<std::size_t> body_end; // nothing: no terminator (UnknownRest)
    std::size_t cursor = 0;               // after the terminator line
  };
  const std::vector<Case> cases = {
      {"a\nEOT\nx", "EOT", false, 2, 6},
      {"a\nEOT", "EOT", false, 2, 5},
      {"EOT\n", "EOT", false, 0, 4},
      // Trailing blanks keep a line in the body, as in perl.
      {"a\nEOT \t\nEOT\nx", "EOT", false, 8, 12},
      {"a\nEOT \t\nx", "EOT", false, std::nullopt},
      {"a\n  EOT\n", "EOT", false, std::nullopt},
      {"a\n \tEOT\n", "EOT", true, 2, 8},
      {"a\n \tEOT \n", "EOT", true, std::nullopt},
      {"a\nEOT;\nEOT\n", "EOT", false, 7, 11},
      {"a\nEOTX\nxEOT\n", "EOT", false, std::nullopt},
      {"a\r\nEOT\r\nx", "EOT", false, 3, 8},
      {"a\rEOT\rx", "EOT", false, 2, 6},
      {"a\n\nb\n", "", false, 2, 3},
      {"a\n \t\n\nb", "", false, 5, 6},
      {"a\nb\n", "EOT", false, std::nullopt},
      {"a\nb", "EOT", false, std::nullopt},
      {"a b\nEOT\n", "a b", false, 0, 4},
  };
  const std::string head = "x <<T;\n";
  for (const auto& c : cases) {
    const std::string text = head + c.body;
    PerlLexer lx = body_lexer(text, head.size(), c.terminator, c.indented, true);
    const auto t = lx.read_heredoc_body();
    ASSERT_TRUE(t) << c.body;
    EXPECT_TRUE(lx.pending_heredocs_.empty()) << c.body;
    if (c.body_end) {
      EXPECT_EQ(t->token_type, TokenType::HeredocBody) << c.body;
      EXPECT_EQ(t->start, head.size()) << c.body;
      EXPECT_EQ(t->end, head.size() + *c.body_end) << c.body;
      EXPECT_EQ(lx.position_, head.size() + c.cursor) << c.body;
    } else {
      EXPECT_EQ(t->token_type, TokenType::UnknownRest) << c.body;
      EXPECT_EQ(t->text, c.body) << c.body;
      EXPECT_EQ(t->start, head.size()) << c.body;
      EXPECT_EQ(t->end, text.size()) << c.body;
      EXPECT_EQ(lx.position_, text.size()) << c.body;
    }
  }
}

TEST(HeredocBody, NextPendingBodyStartsAfterTerminatorLine) {
  const std::string text = "f(<<A, <<B);\na\nA\nb\nB\n";
  PerlLexer lx(text);
  lx.pending_heredocs_.push_back(HeredocSpec{lx.input_.substr(4, 1), 13, false});
  lx.pending_heredocs_.push_back(HeredocSpec{lx.input_.substr(9, 1), 0, false});
  lx.position_ = 13;
  lx.emit_heredoc_bodies = true;
  const auto a = lx.read_heredoc_body();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->start, 13u);
  EXPECT_EQ(a->end, 15u);
  ASSERT_EQ(lx.pending_heredocs_.size(), 1u);
  EXPECT_EQ(lx.pending_heredocs_[0].body_start, 17u);
  const auto b = lx.read_heredoc_body();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->start, 17u);
  EXPECT_EQ(b->end, 19u);
  EXPECT_EQ(lx.position_, text.size());
}

// The trivia step may move the cursor past the body start (blank lines,
// comments, POD, indentation) before the body step runs; the body is still
// examined from its first line.
TEST(HeredocBody, ExaminedFromItsStartEvenWhenTheCursorMovedOn) {
  {
    // Skipped indentation must not let "  EOT" end a plain heredoc.
    const std::string text = "x <<EOT;\n  EOT\nEOT\n";
    PerlLexer lx = body_lexer(text, 9, "EOT", false, true);
    lx.position_ = 11;
    const auto t = lx.read_heredoc_body();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token_type, TokenType::HeredocBody);
    EXPECT_EQ(t->end, 15u);
    EXPECT_EQ(lx.position_, 19u);
  }
  {
    // An empty terminator ends at the first blank line, even a skipped one.
    const std::string text = "x <<\"\";\n\n\nfoo\n";
    PerlLexer lx = body_lexer(text, 8, "", false, true);
    lx.position_ = 10;
    const auto t = lx.read_heredoc_body();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token_type, TokenType::HeredocBody);
    EXPECT_EQ(t->start, 8u);
    EXPECT_EQ(t->end, 8u);
    EXPECT_EQ(lx.position_, 9u);
  }
  {
    // A terminator inside what looks like POD still ends the body.
    const std::string text = "x <<EOT;\n=pod\nEOT\n=cut\n";
    PerlLexer lx = body_lexer(text, 9, "EOT", false, true);
    lx.position_ = text.size();
    const auto t = lx.read_heredoc_body();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token_type, TokenType::HeredocBody);
    EXPECT_EQ(t->end, 14u);
    EXPECT_EQ(lx.position_, 18u);
  }
}

std::string lines_of(std::size_t count, std::size_t line_len) {
  std::string line(line_len - 1, 'a');
  line += '\n';
  std::string out;
  out.reserve(count * line_len);
  for (std::size_t i = 0; i < count; ++i) out += line;
  return out;
}

TEST(HeredocBody, NoLimitPerBody) {
  // perl reads a body of any size; only the budget across bodies bounds the
  // work. A body far past 256 KiB still ends at its terminator, and the code
  // after it is read as code.
  const std::string head = "x <<EOT;\n";
  const std::string text = head + lines_of(1024, 1024) + "EOT\nmore;\n";
  PerlLexer lx(text);
  lx.emit_heredoc_bodies = true;
  std::vector<Token> tokens;
  while (auto t = lx.next_token()) tokens.push_back(*t);
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[3].token_type, TokenType::HeredocBody);
  EXPECT_EQ(tokens[3].start, head.size());
  EXPECT_EQ(tokens[3].end, head.size() + 1024 * 1024);
  EXPECT_EQ(tokens[4].text, "more");
  EXPECT_EQ(tokens[6].token_type, TokenType::Eof);
}

// The reader the lexer and the parser share, on its own.
TEST(HeredocBody, SharedReader) {
  using base::ByteSpan;
  constexpr std::size_t npos = std::string_view::npos;
  struct Case {
    std::string text;
    std::string terminator;
    bool indented;
    std::size_t limit;
    HeredocEnd end;
    std::size_t terminator_line;
    std::size_t indentation;
    std::size_t next;
    std::vector<ByteSpan> lines;
  };
  const std::vector<Case> cases = {
      // LF lines are one range, whatever their number.
      {"a\nb\nEOT\nrest", "EOT", false, npos, HeredocEnd::Terminated, 4, 0, 8, {{0, 3}}},
      // CR LF lines are one range each.
      {"a\r\nb\r\nEOT\r\nx", "EOT", false, npos, HeredocEnd::Terminated, 6, 0, 11, {{0, 1}, {3, 4}}},
      // "<<~": the terminator's blanks are reported; lines keep theirs.
      {"  a\n    b\n  EOT\n", "EOT", true, npos, HeredocEnd::Terminated, 10, 2, 16, {{0, 3}, {4, 9}}},
      // Trailing blanks make a body line; the text may end without a break.
      {"EOT \nEOT", "EOT", false, npos, HeredocEnd::Terminated, 5, 0, 8, {{0, 4}}},
      // An empty terminator ends at the first empty line.
      {"a\n\nrest", "", false, npos, HeredocEnd::Terminated, 2, 0, 3, {{0, 1}}},
      {"a\nb\n", "EOT", false, npos, HeredocEnd::Unterminated, npos, 0, 4, {{0, 3}}},
      // Lines starting past the limit are not read.
      {"a\nb\nEOT\n", "EOT", false, 3, HeredocEnd::OverBudget, npos, 0, 4, {{0, 3}}},
      {"a\nb\nEOT\n", "EOT", false, 4, HeredocEnd::Terminated, 4, 0, 8, {{0, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ByteSpan> lines;
    const HeredocBodyScan scan = scan_heredoc_body(c.text, 0, c.terminator, c.indented, c.limit, &lines);
    EXPECT_EQ(scan.end, c.end);
    EXPECT_EQ(scan.terminator_line, c.terminator_line);
    EXPECT_EQ(scan.indentation, c.indentation);
    EXPECT_EQ(scan.next, c.next);
    EXPECT_EQ(lines, c.lines);
    // Without a list the outcome is the same.
    const HeredocBodyScan bare = scan_heredoc_body(c.text, 0, c.terminator, c.indented, c.limit);
    EXPECT_EQ(bare.terminator_line, scan.terminator_line);
    EXPECT_EQ(bare.next, scan.next);
  }
}

TEST(HeredocBody, ByteBudgetAcrossBodies) {
  const std::string text = "x <<EOT;\na\nb\nEOT\n";
  // Counted: every byte of every body, terminator lines included.
  {
    PerlLexer lx = body_lexer(text, 9, "EOT", false, true);
    lx.heredoc_bytes_scanned_ = 100;
    ASSERT_TRUE(lx.read_heredoc_body());
    EXPECT_EQ(lx.heredoc_bytes_scanned_, 108u);
  }
  // Just inside the budget: the terminator line is still examined.
  {
    PerlLexer lx = body_lexer(text, 9, "EOT", false, true);
    lx.heredoc_bytes_scanned_ = kHeredocByteBudget - 4;
    const auto t = lx.read_heredoc_body();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token_type, TokenType::HeredocBody);
  }
  // Past the budget the body fails: an error token over the rest.
  {
    PerlLexer lx = body_lexer(text, 9, "EOT", false, false);
    lx.heredoc_bytes_scanned_ = kHeredocByteBudget - 3;
    const auto t = lx.read_heredoc_body();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token_type, TokenType::Error);
    EXPECT_EQ(t->message, "Heredoc bodies over the byte budget");
    EXPECT_EQ(t->text, "a\nb\nEOT\n");
    EXPECT_EQ(t->start, 9u);
    EXPECT_EQ(t->end, text.size());
    EXPECT_EQ(lx.position_, text.size());
    EXPECT_TRUE(lx.pending_heredocs_.empty());
  }
}

struct FormatCase {
  std::string text;
  std::size_t start;
  std::optional<std::string> body; // nothing: unterminated
  std::size_t end;
};

TEST(FormatBody, Bodies) {
  const std::vector<FormatCase> cases = {
      {"a\nb\n.\nrest", 0, "a\nb\n", 6},
      {".\nrest", 0, "", 2},
      {". \t\r\nx", 0, "", 5},
      {"a\n.x\n.\n", 0, "a\n.x\n", 7},
      {"a\n.", 0, "a\n", 3},
      {"a\n. \r", 0, "a\n", 5},
      {"fmt =\n@<<< @>>>\n$a, $b\n.\n1;", 6, "@<<< @>>>\n$a, $b\n", 25},
      {"a\nb", 0, std::nullopt, 3},
      {"a\n  .\n", 0, std::nullopt, 6},
      {"a\n.x", 0, std::nullopt, 4},
      {"", 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    PerlLexer lx(c.text);
    lx.position_ = c.start;
    lx.enter_format_body();
    const Token t = lx.read_format_body();
    EXPECT_EQ(lx.mode_, LexerMode::ExpectTerm) << c.text;
    EXPECT_EQ(t.start, c.start) << c.text;
    EXPECT_EQ(t.end, c.end) << c.text;
    EXPECT_EQ(lx.position_, c.end) << c.text;
    if (c.body) {
      EXPECT_EQ(t.token_type, TokenType::FormatBody) << c.text;
      EXPECT_EQ(t.text, *c.body) << c.text;
      EXPECT_EQ(t.payload(), *c.body) << c.text;
    } else {
      EXPECT_EQ(t.token_type, TokenType::Error) << c.text;
      EXPECT_EQ(t.message, "Unterminated format body") << c.text;
      EXPECT_EQ(t.text, std::string_view(c.text).substr(c.start)) << c.text;
    }
  }
}

// ---- Through `next_token` ----

bool dispatch_available() { return testing::lex_tokens("1").size() == 1; }

using Toks = std::vector<std::pair<TokenType, std::string>>;

Toks kinds(const std::vector<Token>& toks) {
  Toks out;
  for (const auto& t : toks) out.emplace_back(t.token_type, std::string(t.text));
  return out;
}

TEST(HeredocLexing, BodyTokenOnlyWhenAsked) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const std::string text = "print <<EOT;\na\nEOT\n";
  const auto with = testing::lex_all(text, true);
  ASSERT_EQ(with.size(), 5u);
  EXPECT_EQ(kinds(with), (Toks{{TokenType::Keyword, "print"},
                               {TokenType::HeredocStart, "<<EOT"},
                               {TokenType::Semicolon, ";"},
                               {TokenType::HeredocBody, ""},
                               {TokenType::Eof, ""}}));
  EXPECT_EQ(with[3].start, 13u);
  EXPECT_EQ(with[3].end, 15u);
  EXPECT_EQ(with[4].start, text.size());
  const auto without = testing::lex_all(text, false);
  EXPECT_EQ(kinds(without), (Toks{{TokenType::Keyword, "print"},
                                  {TokenType::HeredocStart, "<<EOT"},
                                  {TokenType::Semicolon, ";"},
                                  {TokenType::Eof, ""}}));
}

TEST(HeredocLexing, TwoHeredocsOnOneLine) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const std::string text = "f(<<A, <<~\"B\");\na\nA\n  b\n  B\nprint 1;\n";
  const auto toks = testing::lex_all(text, true);
  std::vector<Token> bodies;
  for (const auto& t : toks) {
    if (t.token_type == TokenType::HeredocBody) bodies.push_back(t);
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].start, 16u);
  EXPECT_EQ(bodies[0].end, 18u);
  EXPECT_EQ(bodies[1].start, 20u);
  EXPECT_EQ(bodies[1].end, 24u);
  ASSERT_GE(toks.size(), 4u);
  EXPECT_EQ(kinds({toks.end() - 4, toks.end()}), (Toks{{TokenType::Keyword, "print"},
                                                       {TokenType::Number, "1"},
                                                       {TokenType::Semicolon, ";"},
                                                       {TokenType::Eof, ""}}));
}

// The first body opens with a blank line: the second body still begins
// after the first one's terminator line, not inside the first body.
TEST(HeredocLexing, SecondBodyAfterFirstThatOpensWithBlankLine) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const std::string text = "print $x ? <<A : <<B;\n\na\nA\nb\nB\n1;";
  const auto toks = testing::lex_all(text, true);
  std::vector<Token> bodies;
  for (const auto& t : toks) {
    if (t.token_type == TokenType::HeredocBody) bodies.push_back(t);
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].start, 22u);
  EXPECT_EQ(bodies[0].end, 25u);
  EXPECT_EQ(bodies[1].start, 27u);
  EXPECT_EQ(bodies[1].end, 29u);
  ASSERT_GE(toks.size(), 3u);
  EXPECT_EQ(toks[toks.size() - 3].text, "1");
}

TEST(HeredocLexing, IntroducersAndShifts) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  auto first_kinds = [](const std::string& text, std::size_t n) {
    auto k = kinds(testing::lex_tokens(text));
    if (k.size() > n) k.resize(n);
    return k;
  };
  const auto start = TokenType::HeredocStart;
  const auto op = TokenType::Operator;
  const auto num = TokenType::Number;
  const auto id = TokenType::Identifier;
  EXPECT_EQ(first_kinds("$x = <<~EOT;\n  a\n  EOT\n", 3), (Toks{{id, "$x"}, {op, "="}, {start, "<<~EOT"}}));
  EXPECT_EQ(first_kinds("<< \"EOT\";\na\nEOT\n", 1), (Toks{{start, "<< \"EOT\""}}));
  EXPECT_EQ(first_kinds("<<'EOT';\na\nEOT\n", 1), (Toks{{start, "<<'EOT'"}}));
  EXPECT_EQ(first_kinds("<<`EOT`;\nls\nEOT\n", 1), (Toks{{start, "<<`EOT`"}}));
  EXPECT_EQ(first_kinds("<<\\EOT;\na\nEOT\n", 1), (Toks{{start, "<<\\EOT"}}));
  EXPECT_EQ(first_kinds("$x <<\\\"EOT\";", 2), (Toks{{id, "$x"}, {op, "<<"}}));
  EXPECT_EQ(first_kinds("1 << 2", 3), (Toks{{num, "1"}, {op, "<<"}, {num, "2"}}));
  EXPECT_EQ(first_kinds("(1 << 2)", 4), (Toks{{TokenType::LeftParen, "("}, {num, "1"}, {op, "<<"}, {num, "2"}}));
  EXPECT_EQ(first_kinds("($x <<EOT)", 3), (Toks{{TokenType::LeftParen, "("}, {id, "$x"}, {op, "<<"}}));
  EXPECT_EQ(first_kinds("$x << $y", 3), (Toks{{id, "$x"}, {op, "<<"}, {id, "$y"}}));
  EXPECT_EQ(first_kinds("$x <<EOT\nEOT\n", 2), (Toks{{id, "$x"}, {start, "<<EOT"}}));
  EXPECT_EQ(first_kinds("$x <<= 2", 2), (Toks{{id, "$x"}, {op, "<<="}}));
}

// Perl reads a heredoc only where a term is expected: a "<<" glued to a
// variable, a number, a call's ")" or a method name shifts. After a bareword
// perl shifts when it knows the word as no sub (`c<<E` alone is ('c' << 'E'))
// and starts a heredoc after a sub, imported or declared; the lexer cannot
// tell which, and reads the heredoc real code writes.
// The second column is what `perl -MO=Deparse,-p` (perl 5.36) prints for the
// text with a body line "x" and a line "E" after it.
TEST(HeredocLexing, GluedToATermIsAShift) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  struct Row {
    std::string_view code;
    std::string_view perl;
    bool heredoc;
  };
  const Row rows[] = {
      {"use Carp; croak<<E;", "croak(\"x\\n\");", true},
      {"printf<<E;", "printf(\"x\\n\");", true},
      {"sub c {1} c<<E;", "c(\"x\\n\");", true},
      {"$x<<E;", "($x << 'E');", false},
      {"$h{a}[0]<<E;", "($h{'a'}[0] << 'E');", false},
      {"1<<E;", "(1 << 'E');", false},
      {"foo()<<E;", "(foo() << 'E');", false},
      {"$x->m<<E;", "($x->m << 'E');", false},
      {"__PACKAGE__<<E;", "('main' << 'E');", false},
      {"print $fh<<E;", "print(($fh << 'E'));", false},
      {"print <<E;", "print(\"x\\n\");", true},
      {"print STDERR<<E;", "print(STDERR \"x\\n\");", true},
      {"printf STDERR<<E;", "printf(STDERR \"x\\n\");", true},
      {"print(STDERR<<E);", "print(STDERR \"x\\n\");", true},
      {"exec foo<<E;", "exec(foo \"x\\n\");", true},
      {"print {$fh}<<E;", "print({$fh;} \"x\\n\");", true},
      {"return<<E;", "(return \"x\\n\");", true},
      {"use Carp; croak <<E;", "croak(\"x\\n\");", true},
  };
  for (const Row& row : rows) {
    const std::string text = std::string(row.code) + "\nx\nE\n";
    const auto toks = testing::lex_tokens(text);
    const auto angle = std::find_if(toks.begin(), toks.end(), [](const Token& t) { return t.text.starts_with("<<"); });
    ASSERT_NE(angle, toks.end()) << row.code;
    EXPECT_EQ(angle->token_type, row.heredoc ? TokenType::HeredocStart : TokenType::Operator)
        << row.code << " (perl: " << row.perl << ")";
  }
}

TEST(HeredocLexing, IndentedTerminatorOnlyForTilde) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const auto tilde = testing::lex_all("print <<~EOT;\n  a\n  EOT\n1;", true);
  ASSERT_GE(tilde.size(), 4u);
  EXPECT_EQ(tilde[3].token_type, TokenType::HeredocBody);
  EXPECT_EQ(tilde[3].end, 18u);
  EXPECT_EQ(tilde[4].token_type, TokenType::Number);

  // Without "~" an indented "EOT" is body text, even on the first body line.
  const std::string plain = "print <<EOT;\n  EOT\nEOT\n1;";
  const auto toks = testing::lex_all(plain, true);
  ASSERT_GE(toks.size(), 5u);
  EXPECT_EQ(toks[3].token_type, TokenType::HeredocBody);
  EXPECT_EQ(toks[3].start, 13u);
  EXPECT_EQ(toks[3].end, 19u);
  EXPECT_EQ(toks[4].text, "1");
}

TEST(HeredocLexing, UnterminatedBodyIsUnknownRest) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const std::string text = "print <<EOT;\na\nb;\n";
  const auto toks = testing::lex_all(text);
  ASSERT_GE(toks.size(), 2u);
  const Token& rest = toks[toks.size() - 2];
  EXPECT_EQ(rest.token_type, TokenType::UnknownRest);
  EXPECT_EQ(rest.text, "a\nb;\n");
  EXPECT_EQ(rest.start, 13u);
  EXPECT_EQ(toks.back().token_type, TokenType::Eof);
}

TEST(HeredocLexing, HundredAndFirstPending) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  std::string text = "f(";
  for (int i = 0; i < 101; ++i) text += "<<A, ";
  text += "<<\"B\");\n";
  const auto toks = testing::lex_tokens(text);
  std::size_t starts = 0;
  std::vector<Token> errors;
  for (const auto& t : toks) {
    if (t.token_type == TokenType::HeredocStart) ++starts;
    if (t.token_type == TokenType::Error) errors.push_back(t);
  }
  EXPECT_EQ(starts, 100u);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message, "Heredoc nesting too deep");
  EXPECT_EQ(errors[0].text, "<<A");
  EXPECT_EQ(errors[1].text, "<<\"B\"");
}

TEST(HeredocLexing, FormatBodyAfterEnterFormatBody) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const std::string text = "format STDOUT =\n@<<< $x\n.\nprint 1;";
  PerlLexer lx(text);
  std::vector<Token> toks;
  for (int i = 0; i < 3; ++i) toks.push_back(*lx.next_token());
  ASSERT_EQ(toks.back().text, "=");
  lx.enter_format_body();
  const auto body = lx.next_token();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->token_type, TokenType::FormatBody);
  // The body begins right after the "=", with the rest of the head line.
  EXPECT_EQ(body->text, "\n@<<< $x\n");
  const auto next = lx.next_token();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "print");
}

// perl reads the bodies of heredocs left open on a format's line before the
// format's own lines (`perl -MO=Deparse` prints the format with "line" alone).
TEST(HeredocLexing, FormatBodyAfterHeredocBodiesOfItsLine) {
  if (!dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  struct Case {
    std::string text;
    std::vector<std::string> bodies; // heredoc bodies, when emitted
    std::string format;              // the format body's text
  };
  const std::vector<Case> cases = {
      {"print <<A; format STDOUT =\na\nA\nline\n.\nwrite;", {"a\n"}, "line\n"},
      {"print <<A, <<B; format STDOUT =\na\nA\nb\nB\nline\n.\nwrite;", {"a\n", "b\n"}, "line\n"},
      {"print <<A; format STDOUT =\nA\n.\nwrite;", {""}, ""},
      // A terminator "." inside the heredoc ends nothing.
      {"print <<A; format STDOUT =\n.\nA\nline\n.\nwrite;", {".\n"}, "line\n"},
  };
  for (const Case& c : cases) {
    for (const bool emit : {false, true}) {
      SCOPED_TRACE(c.text + (emit ? " (bodies emitted)" : ""));
      PerlLexer lx(c.text);
      lx.emit_heredoc_bodies = emit;
      std::optional<Token> t;
      do t = lx.next_token();
      while (t && t->text != "=");
      ASSERT_TRUE(t);
      lx.enter_format_body();
      if (emit) {
        for (const std::string& body : c.bodies) {
          t = lx.next_token();
          ASSERT_TRUE(t);
          ASSERT_EQ(t->token_type, TokenType::HeredocBody);
          EXPECT_EQ(c.text.substr(t->start, t->end - t->start), body);
        }
      }
      t = lx.next_token();
      ASSERT_TRUE(t);
      ASSERT_EQ(t->token_type, TokenType::FormatBody);
      EXPECT_EQ(t->text, c.format);
      t = lx.next_token();
      ASSERT_TRUE(t);
      EXPECT_EQ(t->text, "write");
    }
  }
}

} // namespace
} // namespace vandrel::lexer
