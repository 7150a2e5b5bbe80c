// The whole-text search the lints' pre-checks use answers as
// `std::string_view::find` does, at the edges too.
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/text_words.hpp"

#include <gtest/gtest.h>

#include <memory>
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


// The word counts kept between texts equal a count over each whole text,
// whatever the edit: one that makes or breaks a word on either side of it,
// at the start or the end, over a line end (CRLF too), overlapping
// occurrences ("<<<" holds two), the whole text replaced, the same text
// again, and back to nothing.
TEST(TextWords, CountsKeptAcrossEditsEqualACountOfTheWholeText) {
  const auto fresh = [](std::string_view text, std::string_view word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  const std::vector<std::string> texts = {
      "",
      "eval",
      "my $x = eval { 1 };\nprint <<EOT;\nx\nEOT\n",
      "my $x = ev al { 1 };\nprint <<EOT;\nx\nEOT\n",
      "my $x = eval { 1 };\nprint <<EOT;\nx\nEOT\n",
      "my $x = eval { 1 };\nprint <<<EOT;\nx\nEOT\n",
      "my $x = eval { 1 };\nprin <EOT;\nx\nEOT\n",
      "## no critic\nmy $x = eval { 1 };\nprin <EOT;\nx\nEOT\n",
      "# no critic\nmy $x = eval { 1 };\nprin <EOT;\nx\nEOT\n",
      "# no critic\nmy $x = eval { 1 };\nprin <EOT;\nx\nEOT\nwith",
      "# no critic\nmy $x = eval { 1 };\nprin <EOT;\nx\nEOT\nwit",
      "our @ISA = ('Exporter');\r\nuse Filter::Simple;\r\ncheck_lib_or_exit();\r\n",
      "our @ISA = ('Exporter');\r\nuse Filter::Simple;\r\ncheck_lib_or_exit();\r\nfind_lib\r\n",
      "our @ISA = ('Exp\r\norter');\r\nuse Filter::Simple;\r\ncheck_lib_or_exit();\r\nfind_lib\r\n",
      "our @ISA = ('Exp\r\norter');\r\nuse Filter::Simple;\r\ncheck_lib_or_exit();\r\nfind_lib\r\n",
      "tie %h; (?{ 1 }) format STDOUT = BEGIN",
      "tie %h; (?{ 1 }) format STDOUT = BEGIN tie",
      "ie %h; (?{ 1 }) format STDOUT = BEGIN tie",
      "evaleval",
      "evaleva",
      "<<<<",
      "",
  };
  TextWords words;
  std::shared_ptr<const std::string> last;
  for (const auto& text : texts) {
    auto kept = std::make_shared<const std::string>(text);
    words.update(kept);
    // The ends it tells of are those of the last text and this one,
    // counted byte by byte.
    const TextWords::Ends& ends = words.last_ends();
    EXPECT_EQ(ends.since, last.get()) << text;
    if (last) {
      std::size_t prefix = 0;
      while (prefix < last->size() && prefix < text.size() && (*last)[prefix] == text[prefix]) ++prefix;
      std::size_t suffix = 0;
      while (suffix < last->size() - prefix && suffix < text.size() - prefix &&
             (*last)[last->size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
      EXPECT_EQ(ends.prefix, prefix) << text;
      EXPECT_EQ(ends.suffix, suffix) << text;
    }
    last = std::move(kept);
    for (std::size_t w = 0; w < static_cast<std::size_t>(TextWord::Count); ++w) {
      const auto word = static_cast<TextWord>(w);
      EXPECT_EQ(words.count(word), fresh(text, text_word_spelling(word)))
          << "\"" << text_word_spelling(word) << "\" in \"" << text << "\"";
      EXPECT_EQ(text_holds_word(&words, text, word), text_holds_word(nullptr, text, word));
    }
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics
