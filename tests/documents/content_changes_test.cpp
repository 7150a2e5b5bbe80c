#include "documents/content_changes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vandrel::documents;
using vandrel::base::Rope;

struct PosCase {
  std::string text;
  std::uint32_t line, character;
  std::size_t offset;
  bool aligned;
};

TEST(PositionAlignment, ColumnsCountUtf16UnitsAndSnapInsidePairs) {
  const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units, four bytes
  const std::vector<PosCase> cases = {
      {"", 0, 0, 0, true},
      {"", 0, 5, 0, false},
      {"", 3, 0, 0, true},
      {"a" + emoji + "b", 0, 1, 1, true},
      {"a" + emoji + "b", 0, 2, 1, false}, // inside the pair: back to its start
      {"a" + emoji + "b", 0, 3, 5, true},
      {"a" + emoji + "b", 0, 4, 6, true},
      {"a" + emoji + "b", 0, 9, 6, false},
      {"ab\r\ncd", 0, 2, 2, true},
      {"ab\r\ncd", 0, 3, 2, false}, // past the content: before the break, never inside it
      {"ab\r\ncd", 1, 0, 4, true},
      {"ab\r\ncd", 2, 0, 6, true},
      {"ab\rcd", 1, 1, 4, true},   // a lone CR ends a line
      {"\xC3\xA9t\xC3\xA9", 0, 2, 3, true},
  };
  for (const auto& c : cases) {
    const Rope rope(c.text);
    EXPECT_EQ(lsp_pos_to_char_with_alignment(rope, c.line, c.character), (AlignedOffset{c.offset, c.aligned}))
        << c.text << " @" << c.line << ":" << c.character;
  }
}

// Every column of lines whose ASCII runs cross chunk edges before, between
// and after multi-byte characters, with chunks small enough to split those
// characters too, lands where counting the line's UTF-16 units by hand says.
TEST(PositionAlignment, LongAsciiRunsAcrossChunksCountLikeCharacters) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string line = std::string(37, 'a') + "\xC3\xA9" + std::string(20, 'b') + emoji + std::string(15, 'c') +
                           "\xE2\x82\xAC" + std::string(9, 'd');
  const std::string text = "x\n" + line + "\r\n" + std::string(50, 'e');
  const std::size_t line_start = 2;
  // Where each column lands, from the line's own bytes: a column inside the
  // emoji's pair snaps back to its start; one past the end stops at the break.
  std::vector<AlignedOffset> expected;
  std::size_t units = 0;
  expected.push_back({line_start, true});
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (len == 4) expected.push_back({line_start + i, false}), ++units;
    i += len;
    ++units;
    expected.push_back({line_start + i, true});
    ASSERT_EQ(expected.size(), units + 1);
  }
  expected.push_back({line_start + line.size(), false});
  for (const std::size_t chunk : {std::size_t{8}, std::size_t{13}, std::size_t{64}, Rope::kDefaultMaxChunk}) {
    const Rope rope(text, chunk);
    for (std::uint32_t column = 0; column < expected.size(); ++column)
      EXPECT_EQ(lsp_pos_to_char_with_alignment(rope, 1, column), expected[column])
          << "chunk " << chunk << " column " << column;
    EXPECT_EQ(lsp_pos_to_char_with_alignment(rope, 2, 30), (AlignedOffset{text.size() - 20, true}));
  }
}

TEST(PositionAlignment, FormFeedAndLineSeparatorAreOrdinaryCharacters) {
  // Only LF, CR LF and CR end protocol lines: a file with U+2028, NEL or a
  // form feed keeps them inside their line, so edits stay where they belong.
  const std::string text = "x\xE2\x80\xA8y\fz\xC2\x85w\nsecond";
  const Rope rope(text);
  EXPECT_EQ(lsp_pos_to_char_with_alignment(rope, 0, 2), (AlignedOffset{4, true}));   // after U+2028
  EXPECT_EQ(lsp_pos_to_char_with_alignment(rope, 0, 4), (AlignedOffset{6, true}));   // after the FF
  EXPECT_EQ(lsp_pos_to_char_with_alignment(rope, 0, 7), (AlignedOffset{10, true}));  // end of line 0
  EXPECT_EQ(lsp_pos_to_char_with_alignment(rope, 1, 3), (AlignedOffset{14, true}));  // "sec|ond"
  Rope edited = rope;
  const ContentChange change{LspRange{{1, 0}, {1, 6}}, "2nd"};
  apply_changes(edited, std::span(&change, 1));
  EXPECT_EQ(edited.to_string(), "x\xE2\x80\xA8y\fz\xC2\x85w\n2nd");
}

TEST(ApplyChanges, RangesApplyInOrderAndBadOnesAreSkipped) {
  struct Case {
    std::string name, text;
    std::vector<ContentChange> changes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"end past the line keeps the break", "abc\r\ndef", {{LspRange{{0, 1}, {0, 99}}, "X"}}, "aX\r\ndef"},
      {"whole text then ranged", "old", {{std::nullopt, "new text"}, {LspRange{{0, 0}, {0, 3}}, "NEW"}}, "NEW text"},
      {"reversed range skipped", "abc", {{LspRange{{0, 2}, {0, 1}}, "X"}, {LspRange{{0, 0}, {0, 0}}, ">"}}, ">abc"},
      {"half a surrogate pair snaps back", "a\xF0\x9F\x98\x80" "b", {{LspRange{{0, 2}, {0, 3}}, "X"}}, "aXb"},
      {"sequential: the second sees the first", "abc", {{LspRange{{0, 0}, {0, 1}}, "xyz"}, {LspRange{{0, 3}, {0, 4}}, "!"}}, "xyz!c"},
      {"line past the end appends", "ab\n", {{LspRange{{7, 0}, {9, 9}}, "tail"}}, "ab\ntail"},
      {"empty list", "same", {}, "same"},
  };
  for (const auto& c : cases) {
    Rope rope(c.text);
    apply_changes(rope, c.changes);
    EXPECT_EQ(rope.to_string(), c.want) << c.name;
  }
}

TEST(IncrementalEditSet, SequentialByteEditsOrAbsent) {
  const Rope rope("abc\ndef");
  const std::vector<ContentChange> two = {{LspRange{{0, 0}, {0, 1}}, "xyz"}, {LspRange{{1, 0}, {1, 1}}, ""}};
  const auto edits = build_incremental_edit_set(rope, two);
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits->size(), 2u);
  EXPECT_EQ(std::tie((*edits)[0].start_byte, (*edits)[0].old_end_byte), std::make_tuple(0u, 1u));
  // The second edit is placed in the text the first one left.
  EXPECT_EQ(std::tie((*edits)[1].start_byte, (*edits)[1].old_end_byte), std::make_tuple(6u, 7u));
  EXPECT_EQ(rope.to_string(), "abc\ndef") << "the caller's rope is untouched";

  const std::vector<std::vector<ContentChange>> absent = {
      {},
      {{LspRange{{0, 2}, {0, 1}}, ""}},
      {{LspRange{{0, 0}, {0, 9}}, ""}}, // past the line's end
  };
  for (const auto& changes : absent) EXPECT_FALSE(build_incremental_edit_set(rope, changes));
  const Rope pair("a\xF0\x9F\x98\x80");
  const std::vector<ContentChange> split = {{LspRange{{0, 2}, {0, 2}}, "x"}};
  EXPECT_FALSE(build_incremental_edit_set(pair, split));
}

TEST(SmallestEdit, KeepsPrefixAndSuffixOnCharacterBoundaries) {
  struct Case {
    std::string name, old_text, new_text;
    std::size_t start, old_end;
    std::string inserted;
  };
  const std::vector<Case> cases = {
      {"one blank inserted", "my $x;\nmy $y;\n", "my $x;\n my $y;\n", 7, 7, " "},
      {"one character removed", "abcdef", "abdef", 2, 3, ""},
      {"replaced in the middle", "abcXYZdef", "abc123def", 3, 6, "123"},
      {"equal texts: empty edit at the end", "same", "same", 4, 4, ""},
      {"from empty", "", "new", 0, 0, "new"},
      {"to empty", "old", "", 0, 3, ""},
      {"repeated letters: the prefix wins", "aaaa", "aaaaa", 4, 4, "a"},
      // é (C3 A9) to è (C3 A8): the shared lead byte goes with the edit.
      {"never inside a character", "caf\xC3\xA9!", "caf\xC3\xA8!", 3, 5, "\xC3\xA8"},
      // U+20AC (E2 82 AC) to U+2082 (E2 82 82): both ends widen to the character.
      {"shared lead and trail bytes", "x\xE2\x82\xACy", "x\xE2\x82\x82y", 1, 4, "\xE2\x82\x82"},
      // A CR becoming CR LF: the edit never ends between a CR and its LF.
      {"never between CR and LF (new)", "a\rb", "a\r\nb", 1, 2, "\r\n"},
      {"never between CR and LF (old)", "a\r\nb", "a\rb", 1, 3, "\r"},
      {"LF gaining a CR: the LF goes with it", "a\nb", "a\r\nb", 1, 2, "\r\n"},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{2}, std::size_t{1024}}) {
      const Rope rope(c.old_text, chunk);
      const ByteEdit edit = smallest_edit(rope, c.new_text);
      EXPECT_EQ(std::tie(edit.start, edit.old_end), std::tie(c.start, c.old_end)) << c.name << " chunk " << chunk;
      EXPECT_EQ(edit.inserted, c.inserted) << c.name << " chunk " << chunk;
      std::string applied = c.old_text;
      applied.replace(edit.start, edit.old_end - edit.start, edit.inserted);
      EXPECT_EQ(applied, c.new_text) << c.name;
    }
  }
}

TEST(IncrementalEditSet, WholeTextChangesBecomeTheirSmallestEdit) {
  const Rope rope("sub f {\n  1;\n}\n");
  const std::vector<ContentChange> changes = {{std::nullopt, "sub f {\n  12;\n}\n"},
                                              {LspRange{{0, 4}, {0, 5}}, "g"},
                                              {std::nullopt, "sub g {\n  12;\n}\n# end\n"}};
  const auto edits = build_incremental_edit_set(rope, changes);
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits->size(), 3u);
  EXPECT_EQ(std::tie((*edits)[0].start_byte, (*edits)[0].old_end_byte, (*edits)[0].new_text),
            std::make_tuple(11u, 11u, std::string("2")));
  EXPECT_EQ(std::tie((*edits)[2].start_byte, (*edits)[2].old_end_byte, (*edits)[2].new_text),
            std::make_tuple(16u, 16u, std::string("# end\n")));
  Rope applied = rope;
  apply_changes(applied, changes);
  EXPECT_EQ(applied.to_string(), "sub g {\n  12;\n}\n# end\n");
}

} // namespace
