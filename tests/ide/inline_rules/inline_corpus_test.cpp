// The offline inline completion engine at every line end and statement
// start of real Perl files: it never crashes, offers nothing inside
// comments, POD, strings, heredoc or format bodies (as the lexer marks
// them), and its first item never adds a parse error to the whole file.
// A sample of the Perl library runs by default; a list of files (such as
// the CPAN corpus: tools/cpan-corpus/list-files > /tmp/cpan.txt) runs with
// VANDREL_INLINE_CORPUS_FILES=/tmp/cpan.txt. Each probe parses the whole
// file again, so only the first offers of a file are probed;
// VANDREL_INLINE_CORPUS_PROBES sets how many.
#include "base/utf16.hpp"
#include "ide/inline_rules/engine.hpp"
#include "ide/inline_rules/line_scan.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include <cstdlib>
#include <fstream>

namespace vandrel::ide::inline_rules {
namespace {

struct Span {
  std::size_t start;
  std::size_t end;
};

// Where no code is typed, as the lexer reads the file: comments, POD and
// the insides of strings, patterns, heredoc and format bodies.
std::vector<Span> quiet_spans(std::string_view text) {
  using lexer::TokenType;
  std::vector<Span> out;
  lexer::PerlLexer lex(text);
  lex.emit_heredoc_bodies = true;
  std::optional<lexer::Token> t;
  while (lex.next_token(t) && t->token_type != TokenType::Eof) {
    switch (t->token_type) {
    case TokenType::Comment:
    case TokenType::Pod:
      out.push_back({t->start, t->end + 1}); // the line end after it too
      break;
    case TokenType::HeredocBody:
    case TokenType::FormatBody:
      out.push_back({t->start, t->end});
      break;
    case TokenType::StringLiteral:
    case TokenType::QuoteSingle:
    case TokenType::QuoteDouble:
    case TokenType::QuoteWords:
    case TokenType::InterpolatedString:
      if (t->end > t->start + 1) out.push_back({t->start + 1, t->end - 1});
      break;
    default:
      break;
    }
  }
  return out;
}

struct Counts {
  std::size_t positions = 0, offered = 0, probed = 0;
};

void run_file(const std::string& text, const std::string& name, Counts& counts, std::size_t probe_budget) {
  const auto quiet = quiet_spans(text);
  const auto baseline = parser::RecoverySalvageProfile::from_parse(parser::parse(text));
  const auto lines = normalized_lines(text);
  std::size_t line_start = 0;
  std::size_t probes = 0;
  const std::size_t stride = vandrel::test::perl_corpus_stride();
  for (std::uint32_t line = 0; line < lines.size(); ++line) {
    const std::string_view l = lines[line];
    const std::size_t indent = l.find_first_not_of(" \t");
    std::vector<std::size_t> columns = {l.size()};
    if (indent != std::string_view::npos && indent != l.size()) columns.push_back(indent);
    if (line % stride != 0) columns.clear(); // a sanitizer pass's spread
    for (const std::size_t column : columns) {
      const std::size_t offset = line_start + column;
      const auto character = static_cast<std::uint32_t>(base::utf16_length(l.substr(0, column)));
      ++counts.positions;
      const auto items = get_inline_completions(text, line, character, {});
      if (items.empty()) continue;
      ++counts.offered;
      for (const Span& s : quiet)
        EXPECT_FALSE(s.start < offset && offset < s.end)
            << name << " (" << line << "," << character << ") offers " << items.front().insert_text;
      if (probes >= probe_budget) continue;
      ++probes;
      ++counts.probed;
      const auto& first = items.front();
      const InlineRange r = first.range.value_or(InlineRange{line, character, line, character});
      const std::size_t a = base::utf16_line_col_to_offset(text, r.start_line, r.start_character);
      const std::size_t b = base::utf16_line_col_to_offset(text, r.end_line, r.end_character);
      const std::string probe = text.substr(0, a) + first.insert_text + text.substr(b);
      const auto after = parser::RecoverySalvageProfile::from_parse(parser::parse(probe));
      EXPECT_LE(after.error_count, baseline.error_count)
          << name << " (" << line << "," << character << ") inserting " << first.insert_text;
    }
    line_start += l.size() + 1;
    if (line_start <= text.size() && line_start >= 2 && text[line_start - 2] == '\r') ++line_start;
  }
}

TEST(InlineCorpus, LibrarySampleAndListedFiles) {
  std::vector<std::filesystem::path> files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS, {"Text/Wrap.pm", "File/Basename.pm", "Getopt/Long.pm", "Benchmark.pm", "Dumpvalue.pm",
                            "Pod/Usage.pm", "File/Temp.pm", "Test/More.pm"});
  std::size_t probe_budget = 40;
  if (const char* list = std::getenv("VANDREL_INLINE_CORPUS_FILES")) {
    std::ifstream in(list);
    ASSERT_TRUE(in) << "cannot read " << list;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) files.emplace_back(line);
    probe_budget = 8;
  }
  if (const char* probes = std::getenv("VANDREL_INLINE_CORPUS_PROBES")) probe_budget = std::strtoul(probes, nullptr, 10);
  if (files.empty()) GTEST_SKIP() << "Perl library not found";
  Counts counts;
  for (const auto& path : files) run_file(vandrel::test::read_file(path), path.string(), counts, probe_budget);
  std::printf("inline corpus: %zu files, %zu positions, %zu offered, %zu probed\n", files.size(), counts.positions,
              counts.offered, counts.probed);
  EXPECT_GT(counts.offered, 100u);
}

} // namespace
} // namespace vandrel::ide::inline_rules
