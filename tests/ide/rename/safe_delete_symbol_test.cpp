// The delete range of a sub comes from its statement in the tree: whole
// lines it has to itself, one blank line after it, never a longer name that
// begins with it; the proof gives the text back and rejects a result that
// parses worse; the decision rows.
#include "ide/refactor/safe_delete_symbol.hpp"
#include "ide/navigation/navigation_test_support.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::refactor {
namespace {

using nav_test::ParsedDoc;

// Each row deletes the computed range from the text and compares what is left, then hands the same
// range to prove_delete, so range and proof are checked on the same input.
TEST(SafeDeleteRange, CoversTheStatementAndItsLines) {
  struct Row {
    const char* name;
    const char* text;
    // Zero-based cursor position. In most rows it sits just past the name: in "sub a" the name is
    // at column 4 and the cursor at 5.
    std::uint32_t line, character;
    const char* sub;
    // Empty when no range may be returned, as for a cursor inside foobar while the sub asked for
    // is foo.
    std::optional<std::string> left; // the text without the range
  };
  // In the first row the sub fills three lines, 15 bytes with their line feeds. The range also
  // takes one of the two blank lines, so 16 bytes go and one line feed stays before sub b.
  const std::vector<Row> rows = {
      {"sub with one blank line after", "sub a {\n  1;\n}\n\n\nsub b { 2 }\n", 0, 5, "a", "\nsub b { 2 }\n"},
      {"brace on the next line", "sub a\n{\n  1;\n}\nsub b { 2 }\n", 0, 5, "a", "sub b { 2 }\n"},
      {"one line, indented", "  sub a { 1 }\nsub b { 2 }\n", 0, 7, "a", "sub b { 2 }\n"},
      {"last sub without a final line feed", "1;\nsub a { 1 }", 1, 5, "a", "1;\n"},
      {"comment and POD above stay", "# about a\nsub a { 1 }\n", 1, 5, "a", "# about a\n"},
      {"a brace in a string does not end it", "sub a { my $s = '}'; 1 }\nsub b { 2 }\n", 0, 5, "a", "sub b { 2 }\n"},
      {"foo never takes foobar", "sub foobar { 1 }\nsub foo { 2 }\n", 0, 5, "foo", std::nullopt},
      {"another statement on the line stays", "my $x = 1; sub a { 1 }\n", 0, 16, "a", "my $x = 1; \n"},
      {"a call site is no declaration", "sub a { 1 }\na();\n", 1, 0, "a", std::nullopt},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const auto range = subroutine_delete_range(doc.text, doc.tree, doc.offset(row.line, row.character), row.sub);
    // Must be an ASSERT: past this point a present range guarantees that row.left can be
    // dereferenced.
    ASSERT_EQ(range.has_value(), row.left.has_value()) << row.name;
    if (!range) continue;
    std::string left = doc.text;
    // The range is half open, so end - start is the number of bytes to erase.
    left.erase(range->start, range->end - range->start);
    EXPECT_EQ(left, *row.left) << row.name;
    const auto proof = prove_delete(doc.text, range, 0);
    EXPECT_EQ(proof.state, DeleteProofState::Planned) << row.name;
    EXPECT_TRUE(proof.restores_original) << row.name;
  }
}

TEST(SafeDeleteProof, ANewParseErrorBlocks) {
  // Deleting the middle of `if (...) {` ... `}` leaves a brace unbalanced.
  const std::string text = "if (1) {\n1;\n}\n";
  // Bytes 0 to 9 are the opening line with its line feed, which leaves "1;\n}\n" and a closing
  // brace without a partner.
  const auto proof = prove_delete(text, DeleteRange{0, 9}, 0);
  EXPECT_EQ(proof.state, DeleteProofState::NewParseError);
  EXPECT_EQ(prove_delete(text, std::nullopt, 0).unavailable_reason, "source_backed_range_unavailable");
  // The text has 14 bytes, so an end of 99 lies outside it and is reported under the boundary
  // reason.
  EXPECT_EQ(prove_delete(text, DeleteRange{5, 99}, 0).unavailable_reason, "source_range_not_utf8_boundary");
}

TEST(SafeDeleteDecision, FirstMatchingRowWins) {
  struct Row {
    // No value means no compiler answer at all and gives fallback; an empty list is an answer
    // without blockers and gives allowed.
    std::optional<std::vector<std::string>> reasons;
    const char* decision;
    const char* reason;
  };
  // Priority does not follow list order: StaleFact and DynamicBoundary each come second here, yet
  // decide over ReferencesExist.
  const std::vector<Row> rows = {
      {std::nullopt, "fallback", "compiler_receipt_missing"},
      {std::vector<std::string>{}, "allowed", "compiler_allowed"},
      {std::vector<std::string>{"ReferencesExist", "StaleFact"}, "blocked", "stale_fact"},
      {std::vector<std::string>{"ReferencesExist", "DynamicBoundary"}, "blocked", "dynamic_boundary"},
      {std::vector<std::string>{"ExportedSymbol"}, "blocked", "references_exist"},
      {std::vector<std::string>{"UnclassifiedOccurrence"}, "blocked", "unclassified_occurrence"},
  };
  for (const auto& row : rows) {
    std::optional<std::vector<DeleteBlocker>> blockers;
    if (row.reasons) {
      // Done even for an empty list, so that "no blockers" stays distinct from "no receipt".
      blockers.emplace();
      for (const auto& r : *row.reasons) blockers->push_back({r, "m " + r});
    }
    const auto d = classify_safe_delete(blockers);
    EXPECT_EQ(d.decision, row.decision);
    EXPECT_EQ(d.reason, row.reason);
  }
  const std::vector<DeleteBlocker> two{{"ReferencesExist", "used twice"}, {"DynamicBoundary", "eval"}};
  // Unlike the decision, the joined strings keep every blocker in input order.
  EXPECT_EQ(runtime_blocker_reasons(two), "ReferencesExist,DynamicBoundary");
  EXPECT_EQ(runtime_blocker_descriptions(two), "used twice | eval");
  EXPECT_EQ(runtime_blocker_reasons({}), "none");
}

} // namespace
} // namespace vandrel::ide::refactor
