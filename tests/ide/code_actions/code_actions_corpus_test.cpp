// The code actions over files of the Perl library that perl compiles: at
// statement starts and over expressions, each action applied alone to a
// copy. No action may reach outside the text or into a UTF-8 sequence,
// overlap itself, or leave a copy perl rejects; organizing imports twice
// changes nothing the second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ide/code_actions/provider.hpp"
#include "ide/code_actions/refactorings.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "ide/diagnostics/provider.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/node.hpp"
#include "support/perl_check.hpp"
#include "support/perl_library.hpp"

namespace vandrel::ide::code_actions {
namespace {

namespace k = parser::kinds;

// Samples the installed Perl library and tests every distinct edit set it collects from four of
// the action lists. Each sampled file is parsed once, and its tree and diagnostics are shared by
// all the requests made at the places found in the tree. The edits of each new action are checked
// as ranges first, then applied to a fresh copy of the text, which perl compiles in a scratch
// directory. Failures are gathered in two lists and judged after the last file, so one bad action
// does not hide the others.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Statement starts (cursors) and expression spans (selections), in tree order.
void places(const parser::Node& n, std::vector<std::pair<std::size_t, std::size_t>>& out) {
  if (n.kind.is<k::Binary>() || n.kind.is<k::FunctionCall>() || n.kind.is<k::MethodCall>())
    out.emplace_back(n.location.start, n.location.end);
  // An empty range stands for a cursor. A node is recorded before its children, so cutting the
  // list short keeps places near the start of the tree.
  if (n.kind.is<k::ExpressionStatement>() || n.kind.is<k::VariableDeclaration>() || n.kind.is<k::Subroutine>() ||
      n.kind.is<k::Foreach>() || n.kind.is<k::For>())
    out.emplace_back(n.location.start, n.location.start);
  n.for_each_child([&](const parser::Node& c) { places(c, out); });
}

TEST(CodeActionsCorpus, EveryActionLeavesACompilingFile) {
  auto files = test::perl_library_walk(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  // The stride below picks files by index, so a fixed order makes repeated runs over the same
  // library test the same files.
  std::sort(files.begin(), files.end());
  const auto scratch = std::filesystem::temp_directory_path() / ("vandrel-actions-corpus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::size_t checked_files = 0, applied = 0;
  std::vector<std::string> rejected, malformed;
  // Every 40th file under 40 KB: a spread over the library that runs in minutes.
  for (std::size_t i = 0; i < files.size(); i += 40) {
    const std::string text = read_file(files[i]);
    // The size test comes first and spares a perl run. A file perl already rejects would make its
    // copies count as rejected too.
    if (text.size() > 40000 || !test::perl_compiles_file(files[i])) continue;
    ++checked_files;
    const auto parsed = parser::parse(text);
    std::vector<QuickFixDiagnostic> diagnostics;
    for (const auto& d : diagnostics::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(
             parsed.tree, parsed.errors, text))
      diagnostics.push_back({d.range.start, d.range.end, d.code, d.message});
    std::vector<std::pair<std::size_t, std::size_t>> at;
    places(parsed.tree, at);
    if (at.size() > 60) at.resize(60);
    // Added after the cut to 60, so the top of the file is asked about even in a long file, making
    // at most 61 requests.
    at.emplace_back(0, 0);
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& [start, end] : at) {
      const CodeActionSet set = collect_code_actions({text, &parsed.tree, start, end, diagnostics});
      for (const auto* list : {&set.pragma, &set.server, &set.core, &set.refactorings}) {
        for (const CodeAction& a : *list) {
          std::string key;
          for (const auto& e : a.edits) key += std::to_string(e.start) + ":" + std::to_string(e.end) + ":" + e.new_text + "|";
          // Many places offer the same action; title and edits together identify it, so perl runs
          // once for each distinct result.
          if (!seen.insert({a.title, key}).second) continue;
          auto edits = a.edits;
          std::sort(edits.begin(), edits.end(), [](const TextEdit& x, const TextEdit& y) { return x.start < y.start; });
          bool ok = true;
          for (std::size_t j = 0; j < edits.size(); ++j) {
            if (!valid_range(text, edits[j].start, edits[j].end)) ok = false;
            // Edits may touch but not overlap: after one ending at 12, a start of 12 passes and 11
            // fails.
            if (j > 0 && edits[j].start < edits[j - 1].end) ok = false;
          }
          if (!ok) {
            malformed.push_back(files[i].string() + ": " + a.title);
            continue;
          }
          std::string copy = text;
          // Offsets refer to the original text, so edits go in from the back: replacing at 30
          // first leaves an edit at 10 still in place.
          for (auto it = edits.rbegin(); it != edits.rend(); ++it)
            copy.replace(it->start, it->end - it->start, it->new_text);
          const auto path = scratch / files[i].filename();
          // The temporary stream closes at the end of this statement, so the copy is fully written
          // before perl reads it.
          std::ofstream(path, std::ios::binary) << copy;
          ++applied;
          if (!test::perl_compiles_file(path)) rejected.push_back(files[i].string() + ": " + a.title);
        }
      }
    }
    if (const auto once = organize_imports(text, parsed.tree)) {
      std::string copy = text;
      copy.replace(once->edits[0].start, once->edits[0].end - once->edits[0].start, once->edits[0].new_text);
      // The copy is parsed anew because the first tree's offsets belong to the text before the
      // edit.
      EXPECT_FALSE(organize_imports(copy, parser::parse(copy).tree)) << files[i];
    }
  }
  std::filesystem::remove_all(scratch);
  // Without this, a run in which every sampled file was filtered out would pass with both lists
  // empty.
  EXPECT_GT(checked_files, 0u);
  EXPECT_TRUE(malformed.empty()) << malformed.size() << " malformed, first: " << (malformed.empty() ? "" : malformed.front());
  EXPECT_TRUE(rejected.empty()) << rejected.size() << " of " << applied << " copies rejected, first: "
                                << (rejected.empty() ? "" : rejected.front());
  std::cout << "[ corpus ] " << checked_files << " files, " << applied << " actions applied, " << rejected.size()
            << " rejected\n";
  for (const auto& r : rejected) std::cout << "  rejected: " << r << "\n";
}

} // namespace
} // namespace vandrel::ide::code_actions
