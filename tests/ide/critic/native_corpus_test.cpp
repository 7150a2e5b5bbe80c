// The native critic, strict profile, over every file of the Perl library:
// no crash, every range inside its file and in order, every rule's findings
// counted (printed, for a reader to sample by hand).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ide/critic/builtin_policies.hpp"
#include "ide/critic/native_registry.hpp"
#include "parser/parse.hpp"
#include "support/perl_library.hpp"

namespace {

using namespace vandrel::ide::critic;

TEST(NativeCriticCorpus, EveryLibraryFileChecksWithoutFault) {
  const auto files = vandrel::test::perl_library_files(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "no Perl library";
  const auto registry = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict);
  CriticConfig config;
  config.min_severity = 1;
  std::map<std::string, std::size_t> counts;
  std::size_t builtin = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    if (text.size() > 1'000'000) continue;
    auto outcome = vandrel::parser::parse(text);
    for (const auto& f : registry.check({text, outcome.tree, config})) {
      ++counts[f.rule_id];
      EXPECT_LE(f.range.start.byte, f.range.end.byte) << file << " " << f.rule_id;
      EXPECT_LE(f.range.end.byte, text.size()) << file << " " << f.rule_id;
    }
    builtin += BuiltInAnalyzer::analyze(text).size();
  }
  std::ostringstream report;
  report << files.size() << " files;";
  for (const auto& [id, n] : counts) report << " " << id << "=" << n;
  report << " builtin=" << builtin;
  std::cout << report.str() << "\n";
}

} // namespace
