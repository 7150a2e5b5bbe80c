// The suggested critic tables of the two example profiles Perl::Critic ships,
// used on the Perl library: a finding of a rule the profile keeps, reported
// when every rule runs, is still reported under the suggestion (its excludes
// and minimum severity, or the server's default severity when it names none).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <tuple>

#include "ide/compat/perlcritic_compat.hpp"
#include "ide/critic/native_registry.hpp"
#include "parser/parse.hpp"
#include "support/perl_library.hpp"

namespace {

using namespace vandrel::ide;

// Binary mode keeps the bytes as they are on disk, so the byte offsets of findings fit the file. A
// file that can't be opened gives an empty string, not an error.
std::string compat_corpus_read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PerlcriticCompatCorpus, SuggestedTablesSilenceNoKeptRuleOnTheLibrary) {
  // An empty walk skips the test, so a machine without the library reports a skip and not a pass.
  const auto files = vandrel::test::perl_library_walk(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "no Perl library";
  const std::string dir = "/usr/share/doc/libperl-critic-perl/examples/";
  const auto facts = compat::NativeRuleFacts::from_registry();
  bool any = false;
  for (const std::string name : {"perlcriticrc", "perlcriticrc-conway"}) {
    if (!std::filesystem::exists(dir + name)) continue;
    any = true;
    const auto report = compat::classify_perlcritic_profile(compat_corpus_read(dir + name), facts);
    const std::set<std::string> kept(report.kept_native.begin(), report.kept_native.end());
    // Both runs below share this registry, so a difference between them can only come from the
    // excludes and the minimum severity.
    const auto registry = critic::NativeCriticRegistry::for_profile(
        report.profile == "strict" ? critic::NativeCriticProfile::Strict : critic::NativeCriticProfile::Recommended);
    critic::CriticConfig every;
    // The lowest severity with no excludes gives the full set of findings that the suggestion is
    // measured against.
    every.min_severity = 1;
    critic::CriticConfig suggested;
    suggested.exclude = report.suggested_exclude;
    // With no suggested severity the field keeps the default of CriticConfig, which is then what
    // the run is held to.
    if (report.suggested_severity) suggested.min_severity = *report.suggested_severity;

    std::size_t kept_findings = 0, silenced = 0, checked = 0;
    for (const auto& file : files) {
      const std::string text = compat_corpus_read(file);
      // Texts above a million bytes are left out to bound the run; they are not part of the
      // checked count either.
      if (text.size() > 1'000'000) continue;
      ++checked;
      const auto parsed = vandrel::parser::parse(text);
      using Site = std::tuple<std::string, std::size_t, std::size_t>;
      // A finding is known by its rule and its byte range. Two rules at one place stay apart, and
      // repeats of the same finding collapse into one entry.
      std::set<Site> under_suggestion;
      for (const auto& f : registry.check({text, parsed.tree, suggested}))
        under_suggestion.emplace(f.rule_id, f.range.start.byte, f.range.end.byte);
      for (const auto& f : registry.check({text, parsed.tree, every})) {
        // The suggestion may silence a rule that the profile does not keep, so those findings are
        // passed over.
        if (!kept.count(f.rule_id)) continue;
        ++kept_findings;
        if (!under_suggestion.count({f.rule_id, f.range.start.byte, f.range.end.byte})) {
          ++silenced;
          // ADD_FAILURE lets the loops go on, so one run lists every silenced finding. The line is
          // counted from zero in the range, hence the added one.
          ADD_FAILURE() << name << ": " << f.rule_id << " silenced at " << file.string() << ":"
                        << f.range.start.line + 1;
        }
      }
    }
    std::cout << name << ": " << kept.size() << " kept rules, " << checked << " files, " << kept_findings
              << " findings of kept rules, " << silenced << " silenced by the suggestion\n";
  }
  // The test is skipped only when neither example exists; with one of them installed, that one is
  // checked alone.
  if (!any) GTEST_SKIP() << "Perl::Critic examples are not installed";
}

} // namespace
