// The native critic, both profiles, over every file of the Perl library (and
// the files listed in VANDREL_CRITIC_CORPUS_FILES, one path a line, such as
// the CPAN corpus of tools/cpan-corpus/list-files): no crash, every range and
// fix edit inside its file and in order, every rule's findings counted
// (printed, for a reader to sample by hand; VANDREL_CRITIC_CORPUS_SAMPLES=N
// prints the first N findings of each rule with their lines;
// VANDREL_CRITIC_CORPUS_FIXES_DIR=DIR writes, per fix of the scope rules,
// the file with that fix applied and the original beside it, for `perl -c`).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "ide/critic/builtin_policies.hpp"
#include "ide/critic/native_registry.hpp"
#include "parser/parse.hpp"
#include "support/perl_library.hpp"

namespace {

using namespace vandrel::ide::critic;

// Library files come first and the listed paths after them, neither sorted nor freed of
// duplicates: a path in both places is checked twice and counts twice in the totals. Blank lines
// in the list are skipped. A list that can't be opened adds nothing, because the first getline
// fails.
std::vector<std::filesystem::path> critic_corpus_files() {
  auto files = vandrel::test::perl_library_walk(VANDREL_PERL_CORPUS);
  if (const char* listed = std::getenv("VANDREL_CRITIC_CORPUS_FILES")) {
    std::ifstream in(listed);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) files.emplace_back(line);
  }
  return files;
}

// Gives the whole line on which a range starts, without its newline. For "ab\ncd" and start 3, the
// search runs back from byte 2, finds the newline there and returns "cd". Searching from start - 1
// also means that a range starting on the newline itself (byte 2) gives the line it ends, "ab".
std::string critic_corpus_line(const std::string& text, const CriticRange& r) {
  const std::size_t start = text.rfind('\n', r.start.byte == 0 ? 0 : r.start.byte - 1);
  // At byte 0 there is nothing to step back over. If the text opened with a newline, rfind would
  // find it at 0 and from would become 1, past to, so that `to - from` would wrap around.
  const std::size_t from = start == std::string::npos || r.start.byte == 0 ? 0 : start + 1;
  const std::size_t to = text.find('\n', r.start.byte);
  return text.substr(from, (to == std::string::npos ? text.size() : to) - from);
}

// Replaces from the last edit to the first, so that a change of length moves only text already
// dealt with, and the offsets of the edits still to come stay right. The edits must not overlap.
std::string critic_corpus_applied(std::string text, const CriticFix& fix) {
  auto edits = fix.edits;
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.range.start.byte > b.range.start.byte; });
  for (const auto& e : edits) text.replace(e.range.start.byte, e.range.end.byte - e.range.start.byte, e.new_text);
  return text;
}

TEST(NativeCriticCorpus, EveryLibraryFileChecksWithoutFault) {
  const char* fixes_dir = std::getenv("VANDREL_CRITIC_CORPUS_FIXES_DIR");
  std::size_t written = 0;
  const auto files = critic_corpus_files();
  if (files.empty()) GTEST_SKIP() << "no Perl library";
  const char* sample_env = std::getenv("VANDREL_CRITIC_CORPUS_SAMPLES");
  // Unset or not a number gives 0, and then nothing is printed as a sample.
  const std::size_t samples = sample_env ? std::strtoul(sample_env, nullptr, 10) : 0;
  const auto strict = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict);
  const auto recommended = NativeCriticRegistry::for_profile(NativeCriticProfile::Recommended);
  CriticConfig config;
  // Findings under the minimum are dropped before they get here; 1 lets the low severities into
  // the counts.
  config.min_severity = 1;
  std::map<std::string, std::size_t> counts;
  std::map<std::string, std::size_t> fixes;
  std::size_t recommended_findings = 0;
  std::size_t builtin = 0;
  std::size_t checked = 0;
  for (const auto& file : files) {
    // Binary mode, since the offsets of findings are bytes of the file as it is stored.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // Larger files are left out of the number of checked files too; one of exactly 1,000,000 bytes
    // still runs.
    if (text.size() > 1'000'000) continue;
    ++checked;
    // Parsed once; both profiles below read the same tree.
    auto outcome = vandrel::parser::parse(text);
    for (const auto& f : strict.check({text, outcome.tree, config})) {
      // Counted across all files, so n is the finding's place among those of its rule in the whole
      // run, and the sample limit holds per rule, not per file.
      const std::size_t n = ++counts[f.rule_id];
      // EXPECT, not ASSERT: a bad range is reported with its file and rule, and the walk goes on.
      EXPECT_LE(f.range.start.byte, f.range.end.byte) << file << " " << f.rule_id;
      EXPECT_LE(f.range.end.byte, text.size()) << file << " " << f.rule_id;
      if (f.fix) {
        ++fixes[f.rule_id];
        // The count was raised just above, so fixes 1 to 200 of a rule are written. The category
        // is what selects them: a rule of another category, such as
        // native.syntax.unquoted_bareword, writes no files.
        if (fixes_dir && f.category == CriticCategory::Semantic && fixes[f.rule_id] <= 200) {
          // One number names the three files of a fix. The directory must exist, as ofstream
          // doesn't create it.
          const std::string base = std::string(fixes_dir) + "/" + std::to_string(++written);
          std::ofstream(base + ".orig" + file.extension().string(), std::ios::binary) << text;
          std::ofstream(base + ".fixed" + file.extension().string(), std::ios::binary)
              << critic_corpus_applied(text, *f.fix);
          std::ofstream(base + ".what") << f.rule_id << " " << file.string() << ":" << f.range.start.line + 1 << "\n";
        }
        for (const auto& e : f.fix->edits) {
          EXPECT_LE(e.range.start.byte, e.range.end.byte) << file << " " << f.rule_id;
          EXPECT_LE(e.range.end.byte, text.size()) << file << " " << f.rule_id;
        }
      }
      if (n <= samples) {
        std::cout << "SAMPLE " << f.rule_id << " " << file.string() << ":" << f.range.start.line + 1 << ": " << f.title
                  << (f.fix ? " [fix: " + f.fix->title + "]" : "") << "\n    " << critic_corpus_line(text, f.range) << "\n";
        if (f.fix)
          for (const auto& e : f.fix->edits)
            std::cout << "    edit " << e.range.start.line + 1 << ": " << critic_corpus_line(text, e.range) << "\n";
      }
    }
    recommended_findings += recommended.check({text, outcome.tree, config}).size();
    builtin += BuiltInAnalyzer::analyze(text).size();
  }
  std::ostringstream report;
  report << checked << " files; strict:";
  // A rule without a fix has no entry in the fixes map; operator[] adds one with 0.
  for (const auto& [id, n] : counts) report << " " << id << "=" << n << " (fixes " << fixes[id] << ")";
  report << "; recommended=" << recommended_findings << " builtin=" << builtin;
  std::cout << report.str() << "\n";
}

} // namespace
