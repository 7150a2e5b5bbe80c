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

TEST(TokensCorpus, WellFormedAndHintsOutsideText) {
  const auto files = vandrel::test::perl_library_files(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "Perl library not found";
  std::size_t checked = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const auto& path = files[f];
    const std::string text = vandrel::test::read_file(path);
    const base::Rope rope(text);
    const base::LineStartsCache lines(rope);
    const parser::ParseOutcome parsed = parser::parse(text);
    if (parsed.fatal) continue;
    ++checked;
    const auto raw = classify_document(text, lines, &parsed.tree);
    const auto widths = line_widths(text, lines);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const RawToken& t = raw[i];
      ASSERT_LT(t.type, 24u) << path;
      ASSERT_GT(t.length, 0u) << path;
      ASSERT_LT(t.line, widths.size()) << path;
      ASSERT_LE(t.start + t.length, widths[t.line]) << path << " line " << t.line;
      if (i > 0) {
        const RawToken& p = raw[i - 1];
        ASSERT_TRUE(t.line > p.line || (t.line == p.line && t.start >= p.start + p.length)) << path << " line " << t.line;
      }
    }
    const auto encoded = encode_raw_tokens_to_deltas(raw);
    std::vector<RawToken> joined;
    for (std::uint32_t line = 0; line < widths.size(); line += 50) {
      const auto part = decode_tokens(tokens_in_range(encoded, {line, 0}, {line + 50, 0}));
      joined.insert(joined.end(), part.begin(), part.end());
    }
    ASSERT_EQ(joined, raw) << path;

    // Hints sit between tokens or at their edges, never strictly inside text.
    const hints::HintDocument doc{text, lines, parsed.tree};
    auto all = hints::parameter_hints_with_resolver(doc, std::nullopt, nullptr);
    const auto types = hints::trivial_type_hints(doc, std::nullopt);
    all.insert(all.end(), types.begin(), types.end());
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
  EXPECT_GT(checked, 100u);
}

} // namespace
} // namespace vandrel::ide::tokens
