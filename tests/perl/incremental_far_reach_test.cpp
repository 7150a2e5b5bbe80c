// Edits whose effect reaches further than the tokens they touch: a "<" that
// looked for its ">" up to the line's end, a heredoc whose body starts at the
// physical end of its introducer's line, inside a literal on that line, and a
// heredoc left open, whose body is the rest of the text. After each edit the
// state must equal a fresh lex and parse of the new text.
#include "perl/incremental/incremental_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {
namespace {

struct LineReachCase {
  std::string_view what;
  std::string_view text;
  std::size_t start, old_end;
  std::string_view new_text;
};

// The lexer checkpoints, with the fields that are bounded or unused apart.
std::vector<LexCheckpoint> comparable_checkpoints(const IncrementalState& state) {
  std::vector<LexCheckpoint> out = state.lex_checkpoints;
  for (LexCheckpoint& c : out) {
    if (!c.lexer_state) continue;
    c.lexer_state->heredoc_bytes_scanned = 0;
    if (!c.lexer_state->quote_op_pending) {
      c.lexer_state->quote_op_start = 0;
      c.lexer_state->quote_delimiter = 0;
    }
  }
  return out;
}

TEST(IncrementalFarReach, EditsMatchFreshParse) {
  const std::vector<LineReachCase> cases = {
      {"the '>' a '<' found on its line is deleted; the next one on the line closes it",
       "for( < $n_taxa;$in++) $in]->'} = 0;\n\t$tree[$in]->{'desc1'} = undef;\n", 27, 39, ""},
      {"a '>' is typed after a '<' that found none on its line",
       "for( < $n;$i++) { $x = 0; }\n$y = 1;\n", 24, 24, "->"},
      {"the line break ending a '<' line is deleted",
       "f( < $n; $i++);\n$t->{'b'} = 1;\n", 15, 16, ""},
      {"a line break typed into a string after a heredoc's introducer",
       "$w<<et->write( 'A7', 'Kurtosis', $h );\nbody\net\n1;\n", 23, 23, "sub f { 1 }\n"},
      {"a character typed into a string spanning lines after a heredoc's introducer",
       "f(<<et, 'a\nb', 'c');\nbody\net\n1;\n", 17, 17, "x"},
      {"the line break in a string after a heredoc's introducer deleted",
       "print <<E, \"K\nx\";\nbody\nE\n1;\n", 13, 14, ""},
      {"an edit in a statement whose heredoc is left open, the rest of the text its body",
       "has class => (\n    is => 'ro',\n<<EOF;}F\n isa => 1,\n);\n1;\n", 23, 23, "x"},
      {"a '{' typed after a capitalised name, whose match and the block after it lie past the window",
       "$x = 1;\nFoot;\n$y = 2;\n$z = 3;\n$w = 4;\n$v = 5;\n}\nBEGIN { 1 }\n", 11, 11, "{"},
  };
  for (const LineReachCase& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    ASSERT_LE(c.old_end, c.text.size());
    IncrementalState state{std::string(c.text)};
    const std::vector<Edit> edits{Edit{std::string(c.new_text), c.start, c.old_end, c.start + c.new_text.size()}};
    ASSERT_TRUE(apply_edits(state, edits));
    const IncrementalState fresh(state.source);
    EXPECT_EQ(state.tree, fresh.tree);
    EXPECT_EQ(state.errors, fresh.errors);
    EXPECT_EQ(state.tokens, fresh.tokens);
    EXPECT_EQ(comparable_checkpoints(state), comparable_checkpoints(fresh));
    EXPECT_EQ(state.parse_checkpoints(), fresh.parse_checkpoints());
  }
}

} // namespace
} // namespace vandrel::perl
