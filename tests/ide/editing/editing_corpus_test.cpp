// The editor aids over the Perl library: a lexical's highlights are exactly
// the sites find-references gives it (declaration included), inline values
// never stand in strings, comments or POD, and every file survives the
// text scans.
#include "ide/editing/colors.hpp"
#include "ide/editing/highlights.hpp"
#include "ide/editing/inline_values.hpp"
#include "ide/editing/line_positions.hpp"
#include "ide/editing/selection_ranges.hpp"
#include "ide/lens/code_lens.hpp"
#include "ide/links/document_links.hpp"
#include "ide/references/references.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

namespace vandrel::ide {
namespace {

// Runs the editor aids over whole Perl files and checks their answers against other parts of the
// program: highlights of lexicals against the reference search, inline values against the lexer's
// tokens. Two helpers each take one path, read the file and return how much they checked.
// Mismatches are recorded with EXPECT, so one bad file does not stop the rest. The tests sum the
// counts and demand a minimum, since a run that compared nothing would otherwise pass.
bool editing_is_lexical(const semantic::Symbol& s) {
  using semantic::SymbolKind;
  // Only `my` and `state` variables pass, so an `our` variable is left out. The name is tested
  // without a sigil: its first character must be a letter or underscore, which drops names made of
  // digits or punctuation, and `_` itself is excluded.
  return (s.kind == SymbolKind::ScalarVariable || s.kind == SymbolKind::ArrayVariable ||
          s.kind == SymbolKind::HashVariable) &&
         s.declaration && (*s.declaration == "my" || *s.declaration == "state") && s.name != "_" &&
         (std::isalpha(static_cast<unsigned char>(s.name.front())) || s.name.front() == '_');
}

// Compares each lexical's highlights with its reference sites; returns how
// many lexicals were compared.
std::size_t compare_highlights_with_references(const std::filesystem::path& path) {
  std::size_t compared = 0;
  {
    const std::string text = vandrel::test::read_file(path);
    const auto parsed = parser::parse(text);
    // A file the parser gives up on adds nothing to the count and is not a failure.
    if (parsed.fatal) return 0;
    const auto table = semantic::extract_symbols(text, parsed.tree);
    // The document refers to the tree and the table by address, so both must outlive the searches
    // below.
    const navigation::NavigationDocument doc{"file:///x.pm", text, &parsed.tree, &table};
    const editing::LinePositions lines(text);
    for (const auto& [name, list] : table.symbols)
      for (const auto& s : list) {
        if (!editing_is_lexical(s)) continue;
        // Both searches start from the same byte offset, that of the symbol's own location.
        const std::size_t at = s.location.start;
        using Site = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
        const auto site = [](const base::WireRange& r) {
          return Site{r.start.line, r.start.character, r.end.line, r.end.character};
        };
        // Sets make the comparison independent of the order in which either side lists its sites;
        // a site listed twice also counts once.
        std::set<Site> highlighted, referenced;
        // Highlights come as byte offsets and references as line and column ranges, so the
        // highlights are converted before they can be compared.
        for (const auto& h : editing::document_highlights(text, parsed.tree, at, &table))
          highlighted.insert(site(lines.range(h.start, h.end)));
        const auto refs = references::find_reference_locations(doc, at, {}, {true, 100000});
        // When the reference search does not treat the name as lexical, there is nothing to hold
        // the highlights to. Leaving before the count keeps such names out of the total.
        if (!refs.lexical) continue;
        for (const auto& l : refs.locations) referenced.insert(site(l.range));
        ++compared;
        EXPECT_EQ(highlighted, referenced) << path << " " << s.name << " at " << at;
      }
  }
  return compared;
}

TEST(EditingCorpus, LexicalHighlightsAreTheReferenceSites) {
  const auto files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS, {"Text/Wrap.pm", "File/Basename.pm", "Getopt/Long.pm", "Benchmark.pm", "Dumpvalue.pm",
                            "Net/FTP.pm", "Pod/Usage.pm", "File/Temp.pm", "Tie/File.pm"});
  // Without an installed library the test is skipped rather than failed.
  if (files.empty()) GTEST_SKIP() << "Perl library not found";
  std::size_t compared = 0;
  for (const auto& path : files) compared += compare_highlights_with_references(path);
  EXPECT_GT(compared, 100u);
}

// Checks one file's inline values and runs the text scans over it; returns
// how many values it had.
std::size_t check_inline_values(const std::filesystem::path& path) {
  std::size_t values = 0;
  {
    const std::string text = vandrel::test::read_file(path);
    // Where strings, comments, POD and heredoc bodies stand.
    std::vector<std::pair<std::size_t, std::size_t>> prose;
    lexer::PerlLexer lx(text);
    // The loop ends on an empty result or on the end token, whichever comes first.
    while (auto t = lx.next_token()) {
      using T = lexer::TokenType;
      switch (t->token_type) {
        // Quote-like tokens that are not listed here, such as patterns, are not counted as prose,
        // so a value inside one is not reported.
        case T::StringLiteral: case T::QuoteSingle: case T::QuoteDouble: case T::QuoteWords:
        case T::InterpolatedString: case T::HeredocBody: case T::Comment: case T::Pod: case T::DataBody:
          prose.emplace_back(t->start, t->end);
          break;
        default: break;
      }
      if (t->token_type == T::Eof) break;
    }
    for (const auto& v : editing::inline_variables(text, 0, text.size())) {
      ++values;
      // Token ranges are half open: with a string at 6 to 10, a value starting at 9 fails and one
      // starting at 10 passes.
      for (const auto& [s, e] : prose) EXPECT_FALSE(s <= v.start && v.start < e) << path << " " << v.name;
      // The slice must equal the name exactly, so an offset that is off by one at either end
      // fails.
      EXPECT_EQ(text.compare(v.start, v.end - v.start, v.name), 0) << path;
    }
    (void)editing::detect_colors(text);
    (void)links::compute_links("file:///x.pm", text);
    (void)lens::text_code_lenses(text, "file:///x.pm");
    (void)editing::selection_chain(text, text.size() / 2);
  }
  return values;
}

TEST(EditingCorpus, InlineValuesStayInCodeAndEveryFileSurvives) {
  const auto files = vandrel::test::perl_library_files(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "Perl library not found";
  std::size_t values = 0;
  // Takes files 0, 7, 14 and so on, about a seventh of the library.
  for (std::size_t i = 0; i < files.size(); i += 7) values += check_inline_values(files[i]);
  EXPECT_GT(values, 1000u);
}

// Both over a list of files, one path a line (off by default):
//   tools/cpan-corpus/list-files > /tmp/cpan.txt
//   VANDREL_EDITOR_CORPUS_FILES=/tmp/cpan.txt vandrel_ide_corpus_tests --gtest_filter='EditingCorpus.*'
TEST(EditingCorpus, ListedFiles) {
  const char* list = std::getenv("VANDREL_EDITOR_CORPUS_FILES");
  if (list == nullptr) GTEST_SKIP() << "VANDREL_EDITOR_CORPUS_FILES not set";
  std::istringstream paths(vandrel::test::read_file(list));
  std::size_t listed = 0, compared = 0, values = 0;
  // Each line is used as a path just as it stands, so stray spaces would become part of the file
  // name. Empty lines are passed over and not counted.
  for (std::string line; std::getline(paths, line);) {
    if (line.empty()) continue;
    ++listed;
    compared += compare_highlights_with_references(line);
    values += check_inline_values(line);
  }
  std::printf("editing corpus: %zu files, %zu lexicals compared, %zu inline values\n", listed, compared, values);
  EXPECT_GT(compared, 0u);
}

} // namespace
} // namespace vandrel::ide
