// How perl reads a bracket after a variable in a pattern. Each row's answer
// is perl's: `perl -MO=Deparse` of `my @x; my $x; "" =~ /a$x[...]/` prints
// `$x[...]` for an element and `${x}[...]` for a character class (and
// `${x}{3}` for a quantifier).
#include "ide/rename/pattern_subscript.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vandrel::ide::rename {
namespace {

TEST(PatternSubscript, FollowsPerlsGuess) {
  struct Row {
    const char* after_name; // the pattern from the bracket on
    std::optional<bool> subscript;
  };
  const std::vector<Row> rows = {
      // Elements.
      {"[$i]/", true},
      {"[$index]/", true},
      {"[$i+1]/", true},
      {"[$i-1]/", true},
      {"[$i,$j]/", true},
      {"[$#x]/", true},
      {"[-1]/", true},
      {"[0]/", true},
      {"[12]/", true},
      {"[length]/", true}, // a keyword
      {"[$x]$/", true},
      // Character classes.
      {"[ab]/", false},
      {"[abc]/", false},
      {"[cd]/", false},
      {"[^a]/", false},
      {"[a-z]/", false},
      {"[A-Z0-9]/", false},
      {"[\\d]/", false},
      {"[\\w+]/", false},
      {"[\\]]/", false},
      {"[_]/", false},
      {"[1,2]/", false},
      {"[]a]/", false},
      // Quantifiers, and a hash element.
      {"{3}$/", false},
      {"{2,5}/", false},
      {"{2,}/", false},
      {"{k}/", true},
      // What perl decides from what it knows at compile time only: a
      // global named like the identifier, a feature's keyword.
      {"[$ab-zz]/", std::nullopt},
      {"[say]/", std::nullopt},
      {"{,5}/", std::nullopt},
  };
  for (const auto& row : rows)
    EXPECT_EQ(pattern_bracket_is_subscript(row.after_name), row.subscript) << row.after_name;
}

} // namespace
} // namespace vandrel::ide::rename
