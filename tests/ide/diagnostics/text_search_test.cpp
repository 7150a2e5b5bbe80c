// The whole-text search the lints' pre-checks use answers as
// `std::string_view::find` does, at the edges too.
#include "ide/diagnostics/lints/lints.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::ide::diagnostics {
namespace {

TEST(TextSearch, FindsWhatStringViewFindFinds) {
  struct Row {
    std::string text;
    std::string needle;
    std::size_t from;
  };
  const std::string long_text = std::string(5000, 'e') + "eval" + std::string(3000, 'v') + "eval";
  const std::vector<Row> rows = {
      {"", "", 0},          {"", "eval", 0},          {"abc", "", 3},          {"abc", "", 4},
      {"eval", "eval", 0},  {"eval", "eval", 1},      {"xeva", "eval", 0},     {"package A; package B;", "package", 1},
      {"package A;", "package", 1}, {"abc", "abcd", 0}, {long_text, "eval", 0}, {long_text, "eval", 5001},
      {long_text, "evals", 0}, {std::string("a\0b", 3), std::string("\0b", 2), 0},
      {"xxkage package", "package", 0}, {"package", "package", 0}, {"ackage", "package", 0},
      {"## no critic", "## no ", 0},  {"#\n## no x", "## no ", 1}, {"vvvv", "eval", 0}, {"evalv", "eval", 1},
  };
  for (const auto& row : rows) {
    const std::string_view text = row.text;
    EXPECT_EQ(find_in_text(text, row.needle, row.from), text.find(row.needle, row.from))
        << row.needle << " from " << row.from << " in " << row.text.size() << " bytes";
    if (row.from == 0) {
      EXPECT_EQ(text_holds(text, row.needle), text.find(row.needle) != std::string_view::npos);
    }
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics
