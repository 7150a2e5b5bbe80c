// Definition and references at calls and variables of a Perl-library
// sample: no empty URI, no site twice, a lexical's references inside its
// declaring scope, and a call of a sub the file declares never sent to
// another file.
#include "base/line_index.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/references/references.hpp"
#include "parser/parse.hpp"
#include "semantic/model/semantic_analyzer.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include <filesystem>
#include <set>

namespace vandrel::ide {
namespace {

// Each sampled module is read, parsed and analysed, and the references its semantic model recorded
// become the cursor positions, so no expected locations are written by hand. At a chosen position
// definition runs first, then references, and both answers are checked against that same model and
// the file's own URI. An empty sample skips the test.
std::vector<std::filesystem::path> navigation_sample() {
  auto files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS,
      {"Text/Wrap.pm", "File/Basename.pm", "Getopt/Long.pm", "Benchmark.pm", "Dumpvalue.pm", "Net/FTP.pm", "Pod/Usage.pm", "File/Temp.pm", "Tie/File.pm"});
  return files;
}

using semantic::SymbolKind;

TEST(NavigationCorpus, DefinitionsAndReferencesHoldTheirPromises) {
  const auto files = navigation_sample();
  if (files.empty()) GTEST_SKIP() << "Perl library not found";
  std::size_t requests = 0;
  for (const auto& path : files) {
    const std::string text = vandrel::test::read_file(path);
    const auto parsed = parser::parse(text);
    if (parsed.fatal) continue;
    const std::string uri = "file://" + path.string();
    const navigation::NavigationDocument doc{uri, text, &parsed.tree};
    const base::LineIndex lines(text);
    const auto model = semantic::model::SemanticAnalyzer::analyze_with_source(parsed.tree, text);
    // These pointers reach into the model's symbol table, so the model must stay alive and
    // unchanged while they are used.
    std::vector<const semantic::SymbolReference*> sites;
    for (const auto& [name, list] : model.symbol_table.references)
      for (const auto& r : list) sites.push_back(&r);
    // The table groups references by name; ordering them by offset spreads the stepped picks
    // through the file.
    std::sort(sites.begin(), sites.end(), [](auto* a, auto* b) { return a->location.start < b->location.start; });
    // With 150 sites the step is 2 and 75 are tried; with 40 the division gives 0, and without the
    // floor of 1 the loop would never advance.
    const std::size_t step = std::max<std::size_t>(1, sites.size() / 60);
    for (std::size_t i = 0; i < sites.size(); i += step) {
      const auto& site = *sites[i];
      // One byte in puts the cursor inside the site, past a sigil if it starts with one; a
      // one-byte site keeps its start, since the next offset is already its end.
      const std::size_t at = site.location.start + (site.location.end > site.location.start + 1 ? 1 : 0);
      ++requests;
      const auto definition = navigation::find_definition_locations(doc, at, {});
      for (const auto& l : definition.locations) EXPECT_FALSE(l.uri.empty()) << path << " at " << at;
      if (site.kind == SymbolKind::Subroutine) {
        // Only a call the model itself binds to a sub at this offset must stay in the file; other
        // calls may lead elsewhere.
        if (const semantic::Symbol* s = model.find_definition(at); s && s->kind == SymbolKind::Subroutine) {
          for (const auto& l : definition.locations) EXPECT_EQ(l.uri, uri) << path << " call at " << at;
        }
      }
      const auto refs = references::find_reference_locations(doc, at, {}, {true, 500});
      // The key is the URI with both ends of the range, so two ranges sharing only a start count
      // as different sites.
      std::set<std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> seen;
      for (const auto& l : refs.locations) {
        EXPECT_FALSE(l.uri.empty()) << path;
        EXPECT_TRUE(seen.emplace(l.uri, l.range.start.line, l.range.start.character, l.range.end.line,
                                 l.range.end.character)
                        .second)
            << path << " lists a site twice near offset " << at;
      }
      if (!refs.lexical) continue;
      // Inside the declaring scope: the scope of the symbol the site binds to.
      const auto bound = model.symbol_table.find_symbol(site.name, site.scope_id, site.kind);
      if (bound.empty()) continue;
      const auto scope = model.symbol_table.scopes.find(bound.front()->scope_id);
      if (scope == model.symbol_table.scopes.end()) continue;
      // The file scope is the whole file.
      const bool whole_file = !scope->second.parent;
      const auto from = lines.offset_to_position(whole_file ? 0 : scope->second.location.start);
      const auto to = lines.offset_to_position(whole_file ? text.size() : scope->second.location.end);
      for (const auto& l : refs.locations) {
        EXPECT_EQ(l.uri, uri);
        // Pairs compare the line first, so 3:40 comes before 4:0.
        EXPECT_GE(std::pair(l.range.start.line, l.range.start.character), std::pair(from.line, from.column))
            << path << " $" << site.name << " at " << at;
        EXPECT_LE(std::pair(l.range.end.line, l.range.end.character), std::pair(to.line, to.column))
            << path << " $" << site.name << " at " << at;
      }
    }
  }
  // Files with a fatal parse are passed over silently, so this total keeps the test from
  // succeeding with little or nothing checked.
  EXPECT_GT(requests, 100u);
}

} // namespace
} // namespace vandrel::ide
