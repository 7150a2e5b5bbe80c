// Semantic tokens and inlay hints over the Perl library: every file's tokens
// sorted, disjoint, inside the legend and inside their lines; the whole
// answer the union of its range answers; no hint placed inside a comment,
// POD or string.
#include "base/rope.hpp"
#include "ide/hints/inlay_hints.hpp"
#include "ide/tokens/classify.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

namespace vandrel::ide::tokens {
namespace {

// UTF-16 width of each line's content (its break left out).
std::vector<std::uint32_t> line_widths(const std::string& text, const base::LineStartsCache& lines) {
  std::vector<std::uint32_t> widths;
  const auto& starts = lines.line_starts();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    if (end > starts[i] && text[end - 1] == '\n') --end;
    if (end > starts[i] && text[end - 1] == '\r') --end;
    widths.push_back(lines.offset_to_position(text, end).column);
  }
  return widths;
}

// One file's checks; false when it did not parse (nothing checked).
bool check_tokens_and_hints(const std::filesystem::path& path) {
  {
    const std::string text = vandrel::test::read_file(path);
    const base::Rope rope(text);
    const base::LineStartsCache lines(rope);
    const parser::ParseOutcome parsed = parser::parse(text);
    if (parsed.fatal) return false;
    const auto raw = classify_document(text, lines, &parsed.tree);
    const auto widths = line_widths(text, lines);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const RawToken& t = raw[i];
      EXPECT_LT(t.type, 24u) << path;
      EXPECT_GT(t.length, 0u) << path;
      if (t.line >= widths.size()) {
        ADD_FAILURE() << path << " token past the last line " << t.line;
        return true;
      }
      EXPECT_LE(t.start + t.length, widths[t.line]) << path << " line " << t.line;
      if (i > 0) {
        const RawToken& p = raw[i - 1];
        EXPECT_TRUE(t.line > p.line || (t.line == p.line && t.start >= p.start + p.length)) << path << " line " << t.line;
      }
    }
    const auto encoded = encode_raw_tokens_to_deltas(raw);
    std::vector<RawToken> joined;
    for (std::uint32_t line = 0; line < widths.size(); line += 50) {
      const auto part = decode_tokens(tokens_in_range(encoded, {line, 0}, {line + 50, 0}));
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, raw) << path;

    // Hints sit between tokens or at their edges, never strictly inside text.
    const hints::HintDocument doc{text, lines, parsed.tree};
    auto all = hints::parameter_hints_with_resolver(doc, std::nullopt, nullptr);
    const auto types = hints::trivial_type_hints(doc, std::nullopt);
    all.insert(all.end(), types.begin(), types.end());
    // A range's hints are the whole document's that stand in it: a walk
    // that passes over subtrees outside the range loses none.
    for (std::uint32_t line = 0; line < widths.size(); line += 40) {
      const base::WireRange window{{line, 3}, {line + 40, 0}};
      auto ranged = hints::parameter_hints_with_resolver(doc, window, nullptr);
      const auto ranged_types = hints::trivial_type_hints(doc, window);
      ranged.insert(ranged.end(), ranged_types.begin(), ranged_types.end());
      std::vector<std::pair<std::uint32_t, std::uint32_t>> got, want;
      for (const auto& h : ranged) got.emplace_back(h.position.line, h.position.character);
      for (const auto& h : all) {
        const auto& p = h.position;
        const bool in = (p.line > line || (p.line == line && p.character >= 3)) && p.line < line + 40;
        if (in) want.emplace_back(p.line, p.character);
      }
      EXPECT_EQ(got, want) << path << " lines " << line << "-" << line + 40;
    }
    for (const auto& hint : all) {
      // Tokens are sorted and disjoint: only the last one starting before
      // the hint can hold it.
      const auto after = std::upper_bound(raw.begin(), raw.end(), hint.position, [](const auto& p, const RawToken& t) {
        return p.line != t.line ? p.line < t.line : p.character < t.start;
      });
      if (after == raw.begin()) continue;
      const RawToken& t = *std::prev(after);
      const bool text_token = t.type == static_cast<std::uint32_t>(TokenKind::Comment) ||
                              t.type == static_cast<std::uint32_t>(TokenKind::String);
      EXPECT_FALSE(text_token && t.line == hint.position.line && t.start < hint.position.character &&
                   hint.position.character < t.start + t.length)
          << path << " hint " << hint.label << " at " << hint.position.line << ":" << hint.position.character;
    }
  }
  return true;
}

TEST(TokensCorpus, WellFormedAndHintsOutsideText) {
  const auto files = vandrel::test::perl_library_files(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "Perl library not found";
  std::size_t checked = 0;
  for (const auto& path : files) checked += check_tokens_and_hints(path) ? 1 : 0;
  EXPECT_GT(checked, 100u);
}

// The same over a list of files, one path a line (off by default):
//   tools/cpan-corpus/list-files > /tmp/cpan.txt
//   VANDREL_EDITOR_CORPUS_FILES=/tmp/cpan.txt vandrel_ide_corpus_tests --gtest_filter='TokensCorpus.*'
TEST(TokensCorpus, ListedFiles) {
  const char* list = std::getenv("VANDREL_EDITOR_CORPUS_FILES");
  if (list == nullptr) GTEST_SKIP() << "VANDREL_EDITOR_CORPUS_FILES not set";
  std::istringstream paths(vandrel::test::read_file(list));
  std::size_t listed = 0, checked = 0;
  for (std::string line; std::getline(paths, line);) {
    if (line.empty()) continue;
    ++listed;
    checked += check_tokens_and_hints(line) ? 1 : 0;
  }
  std::printf("tokens corpus: %zu listed, %zu parsed and checked\n", listed, checked);
  EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace vandrel::ide::tokens
