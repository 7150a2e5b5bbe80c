// Perl's operators on known values, as the rename reads the code an eval
// runs: each expected text is what perl 5.36 prints for the same
// operation; what is not read must answer none, never a guess.
#include "ide/rename/known_values.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::rename {
namespace {

TEST(KnownValues, SubstitutesAsPerlDoes) {
  struct Row {
    const char* pattern;
    const char* text;
    bool global;
    std::optional<std::string> expected; // with replacement "R"
  };
  const std::vector<Row> rows = {
      {" *use *utf8 *;\\n", "  use utf8;\n  sub f { 2 }\n", false, "R  sub f { 2 }\n"},
      {"a+", "baaac aa", true, "bRc R"},
      {"x*y?z", "wxxxzy xz", true, "wRy R"},
      {"\\d\\w.", "ab12c 9_\n", true, "abR 9_\n"},
      {"\\.", "a.b.c", false, "aRb.c"},
      {"q", "abc", false, "abc"},
      // Anchors, groups, classes and lazy quantifiers are not read.
      {"\\s+$", "x", false, std::nullopt},
      {"(use)", "use", false, std::nullopt},
      {"[ab]", "a", false, std::nullopt},
      {"a*?", "a", false, std::nullopt},
      // An empty match, and a text whose bytes depend on its encoding.
      {"a*", "bbb", true, std::nullopt},
      {"a", "\xc3\xa9" "a", false, std::nullopt},
  };
  for (const auto& row : rows)
    EXPECT_EQ(plain_substitution(row.text, row.pattern, "R", row.global), row.expected) << row.pattern;
  EXPECT_EQ(plain_substitution("use", "use", "$x", false), std::nullopt);
}

TEST(KnownValues, BuildsStringsAsPerlDoes) {
  const std::string topic = "c";
  struct Row {
    const char* body;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"\\\\x41\\\\x{7e}\\\\t\\\\\\$\\\\\\@", "\\x41\\x{7e}\\t\\$\\@"},
      {"\\x41\\x{7e}\\t\\$\\@", "A~\t$@"},
      {"'$_' \\$", "'c' $"},
      {"'$_' $", std::nullopt},
      {"\\x24c", "$c"},
      {"@ x", "@ x"},
      {"$_[0]", std::nullopt},
      {"$x", std::nullopt},
      {"@x", std::nullopt},
      {"\\u$_", std::nullopt},
      {"\\101", std::nullopt},
      {"\\x{e9}", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(double_quoted_value(row.body, &topic), row.expected) << row.body;
  EXPECT_EQ(double_quoted_value("$_", nullptr), std::nullopt);
  EXPECT_EQ(single_quoted_value("a\\\\b\\'c\\d", '\'', '\''), "a\\b'c\\d");

  EXPECT_EQ(perl_sprintf("\\x%02x", {"7"}), "\\x07");
  EXPECT_EQ(perl_sprintf("%-4s|%3d|%05d|%X|%o|%%", {"ab", "7", "-42", "255", "8"}), "ab  |  7|-0042|FF|10|%");
  EXPECT_EQ(perl_sprintf("%d", {"1.5"}), std::nullopt);
  EXPECT_EQ(perl_sprintf("%.2f", {"1"}), std::nullopt);
  EXPECT_EQ(perl_sprintf("%s %s", {"a"}), std::nullopt);
}

} // namespace
} // namespace vandrel::ide::rename
