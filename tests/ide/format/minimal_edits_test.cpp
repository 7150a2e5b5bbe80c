// Formatting answers as line-diff edits: exact edits for the shapes of
// change a formatter makes, and over random texts, that the edits rebuild
// the new text, touch only changed lines and change no more lines than the
// shortest edit script needs.
#include "ide/format/minimal_edits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vandrel::ide::format {
namespace {

// Applies edits as an editor does: lines end at LF, CR LF or CR; columns are
// UTF-16 units (the texts here are ASCII but for one case's last line).
std::string apply_as_editor(const std::string& text, const std::vector<FormatTextEdit>& edits) {
  // Holds the offset at which each line begins. A text that ends in a break gets one more, empty
  // line: "a\nb\n" gives 0, 2 and 4, so the position (2, 0) is the end of the text.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Steps onto the LF of a CR LF pair, so the pair starts one new line and not two; a lone CR is
    // still under the index for the next test.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  auto offset = [&](std::uint32_t line, std::uint32_t character) {
    if (line >= starts.size()) return text.size();
    std::size_t at = starts[line];
    // Walks the UTF-8 text by lead bytes. A four-byte character counts as two units, so "x", a
    // blank and an emoji span 4 units but 6 bytes. Line breaks don't stop the walk, so a column
    // must lie within its line.
    for (std::uint32_t units = 0; units < character && at < text.size();) {
      const auto c = static_cast<unsigned char>(text[at]);
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      units += len == 4 ? 2 : 1;
      at += len;
    }
    return at;
  };
  std::string out = text;
  // From the last edit to the first, so earlier offsets stay valid.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    // Both offsets are found in the unedited text but used on the edited copy, which holds only
    // while the edits are in ascending order and don't overlap.
    const std::size_t start = offset(it->range.start_line, it->range.start_character);
    const std::size_t end = offset(it->range.end_line, it->range.end_character);
    out.replace(start, end - start, it->new_text);
  }
  return out;
}

TEST(LineDiffEdits, TheShapesOfAFormattersChanges) {
  struct Case {
    std::string name, before, after;
    // An edit is written as its new text, then start line, start character, end line and end
    // character, counted from zero with the end exclusive. A changed line is replaced together
    // with its break; a last line without one ends at its own column instead, as in {1, 0, 1, 1}
    // for "b".
    std::vector<FormatTextEdit> edits;
  };
  const std::vector<Case> cases = {
      {"unchanged", "a\nb\n", "a\nb\n", {}},
      {"empty to empty", "", "", {}},
      {"one line in the middle", "a\nb\nc\n", "a\nB\nc\n", {{"B\n", {1, 0, 2, 0}}}},
      {"two runs apart", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\nE\n", {{"A\n", {0, 0, 1, 0}}, {"E\n", {4, 0, 5, 0}}}},
      {"a line split in two", "a\nif (1) { b }\nc\n", "a\nif (1) {\n  b\n}\nc\n",
       {{"if (1) {\n  b\n}\n", {1, 0, 2, 0}}}},
      {"lines joined", "a\nb\nc\nd\n", "a\nbc\nd\n", {{"bc\n", {1, 0, 3, 0}}}},
      {"lines inserted", "a\nb\n", "a\nx\ny\nb\n", {{"x\ny\n", {1, 0, 1, 0}}}},
      {"lines deleted", "a\nx\n\n\nb\n", "a\nb\n", {{"", {1, 0, 4, 0}}}},
      {"trailing blank lines trimmed", "a\nb\n\n\n", "a\nb\n", {{"", {2, 0, 4, 0}}}},
      {"final line feed added", "a\nb", "a\nb\n", {{"b\n", {1, 0, 1, 1}}}},
      {"final line feed removed", "a\nb\n", "a\nb", {{"b", {1, 0, 2, 0}}}},
      {"last line without break, wide character", "a\nx \xF0\x9F\x98\x80", "a\nx\xF0\x9F\x98\x80",
       {{"x\xF0\x9F\x98\x80", {1, 0, 1, 4}}}},
      {"CR LF lines", "a\r\nb  \r\nc\r\n", "a\r\nb\r\nc\r\n", {{"b\r\n", {1, 0, 2, 0}}}},
      {"lone CR lines count as lines", "a\rb \rc\r", "a\rb\rc\r", {{"b\r", {1, 0, 2, 0}}}},
      {"a break changed from CR LF to LF", "a\r\nb\r\n", "a\nb\r\n", {{"a\n", {0, 0, 1, 0}}}},
      {"from empty", "", "a\n", {{"a\n", {0, 0, 0, 0}}}},
      {"to empty", "a\nb\n", "", {{"", {0, 0, 2, 0}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_diff_edits(c.before, c.after), c.edits) << c.name;
    // Applies the edits of the table, not the returned ones, so a wrong row shows up on its own.
    EXPECT_EQ(apply_as_editor(c.before, c.edits), c.after) << c.name;
  }
}

// The number of lines the shortest edit script deletes plus inserts.
std::size_t shortest_script(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // lcs[i][j] is the length of the longest common subsequence of a from i on and b from j on. The
  // extra row and column of zeros stand for an exhausted side, and filling from the end has the
  // needed cells ready.
  std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  // Lines outside the common subsequence are deleted from a or inserted from b: for a, b, c
  // against a, B, c that is 3 + 3 - 2 * 2 = 2.
  return a.size() + b.size() - 2 * lcs[0][0];
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(LineDiffEdits, RandomChangesAreRebuiltWithTheFewestChangedLines) {
  std::mt19937 rng(20261212);
  // Gives 0 to n - 1; n must not be zero, or the upper bound wraps.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // So few distinct lines make repeats common, which gives the diff several ways to align the same
  // texts.
  const std::vector<std::string> vocabulary = {"a", "b", "c", "}", "", "  x;", "my $y = 1;"};
  for (int round = 0; round < 500; ++round) {
    std::vector<std::string> before(pick(30));
    for (auto& l : before) l = vocabulary[pick(vocabulary.size())];
    std::vector<std::string> after = before;
    for (std::size_t k = pick(6); k > 0; --k) {
      // May be one past the last line: an insertion then appends, while the other two changes do
      // nothing.
      const std::size_t at = after.empty() ? 0 : pick(after.size() + 1);
      switch (pick(3)) {
        case 0: after.insert(after.begin() + static_cast<std::ptrdiff_t>(at), vocabulary[pick(vocabulary.size())]); break;
        case 1: if (at < after.size()) after.erase(after.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: if (at < after.size()) after[at] = vocabulary[pick(vocabulary.size())]; break;
      }
    }
    const std::string old_text = joined(before), new_text = joined(after);
    const auto edits = line_diff_edits(old_text, new_text);
    ASSERT_EQ(apply_as_editor(old_text, edits), new_text) << old_text << "->\n" << new_text;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      const auto& e = edits[i];
      // Holds because joined() ends every line with LF, so no edit has to stop inside a last line.
      EXPECT_EQ(e.range.start_character, 0u);
      EXPECT_EQ(e.range.end_character, 0u);
      if (i > 0) {
        // Strictly greater, since two runs that touch should have been one edit.
        EXPECT_GT(e.range.start_line, edits[i - 1].range.end_line) << "runs are apart and in order";
      }
      changed += e.range.end_line - e.range.start_line;
      // Each inserted line brings exactly one LF. An unchanged line caught in an edit would count
      // twice, as deleted and as inserted, and exceed the shortest script.
      changed += static_cast<std::size_t>(std::count(e.new_text.begin(), e.new_text.end(), '\n'));
    }
    EXPECT_EQ(changed, shortest_script(before, after)) << old_text << "->\n" << new_text;
  }
}

TEST(LineDiffEdits, OneChangedLineOfALongDocumentIsOneSmallEdit) {
  std::string before;
  for (int i = 0; i < 2000; ++i) before += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  std::string after = before;
  const std::string line = "my $v1234 = 1234;\n";
  after.replace(after.find(line), line.size(), "my $v1234 = 1235;\n");
  const auto edits = line_diff_edits(before, after);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], (FormatTextEdit{"my $v1234 = 1235;\n", {1234, 0, 1235, 0}}));
}

TEST(LineDiffEdits, TextsTooDifferentForTheSearchStillComeOutRight) {
  // Every line differs between long texts: past the search's bound the
  // differing span is one edit, still correct.
  std::string before, after;
  for (int i = 0; i < 30000; ++i) {
    before += "a" + std::to_string(i) + "\n";
    after += "b" + std::to_string(i) + "\n";
  }
  before = "same\n" + before + "end\n";
  after = "same\n" + after + "end\n";
  const auto edits = line_diff_edits(before, after);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].range, (FormatRange{1, 0, 30001, 0}));
  EXPECT_EQ(apply_as_editor(before, edits), after);
}

TEST(MinimizeEdits, EngineEditsInTheFormattersLineModelBecomeLineDiffEdits) {
  const std::string text = "a\r\nb  \r\nc\n";
  // A whole-document replacement and a range of whole lines, as the
  // engines answer them.
  EXPECT_EQ(minimize_edits(text, {{"a\r\nb\r\nc\n", FormatRange::whole_document(text)}}),
            (std::vector<FormatTextEdit>{{"b\r\n", {1, 0, 2, 0}}}));
  // The given edit covers "b" and its two blanks but not the break; the result is widened to the
  // whole line and keeps the CR LF of the text.
  EXPECT_EQ(minimize_edits(text, {{"b", {1, 0, 1, 3}}}), (std::vector<FormatTextEdit>{{"b\r\n", {1, 0, 2, 0}}}));
  EXPECT_TRUE(minimize_edits(text, {{text, FormatRange::whole_document(text)}}).empty()) << "a no-op edit is none";
  EXPECT_TRUE(minimize_edits(text, {}).empty());
}

} // namespace
} // namespace vandrel::ide::format
