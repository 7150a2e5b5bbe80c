// libFuzzer target for the critic: perlcritic's output parser and the
// suppression comments on raw bytes, the native registry (strict profile)
// and the built-in policies on whatever tree arbitrary text parses to.
// Aborts on a finding whose range leaves its text or runs backwards, and when
// the registry given the document's scope analysis finds other things than
// it finds analysing by itself; a crash or hang is a failure of its own.
#include "corpus/utf8_repair.hpp"
#include "ide/critic/builtin_policies.hpp"
#include "ide/critic/critic_analyzer.hpp"
#include "ide/critic/critic_parser.hpp"
#include "ide/critic/native_registry.hpp"
#include "parser/parse.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/scope/scope_analyzer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check_critic_range(std::string_view text, const vandrel::ide::critic::CriticRange& r, const char* what) {
  if (r.start.byte > r.end.byte || r.end.byte > text.size()) {
    std::fprintf(stderr, "%s spans %llu..%llu in a text of %zu bytes\n", what,
                 static_cast<unsigned long long>(r.start.byte), static_cast<unsigned long long>(r.end.byte), text.size());
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cr = vandrel::ide::critic;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (const auto& line : cr::parse_critic_output(raw))
    if (line.line == 0 || line.column == 0 || line.severity < 1 || line.severity > 5) std::abort();
  (void)cr::violations_from_output(raw);
  (void)cr::critic_suppressions(raw);

  std::string repaired;
  const std::string_view text = vandrel::corpus::as_valid_utf8(raw, repaired);
  const auto outcome = vandrel::parser::parse(text);
  if (outcome.fatal) return 0;
  cr::CriticConfig config;
  config.min_severity = 1;
  const auto registry = cr::NativeCriticRegistry::for_profile(cr::NativeCriticProfile::Strict);
  std::size_t analyses = 0;
  const auto findings = registry.check_counting({text, outcome.tree, config}, analyses);
  if (analyses != 1) std::abort();
  for (const auto& f : findings) {
    check_critic_range(text, f.range, f.rule_id.c_str());
    if (f.fix)
      for (const auto& e : f.fix->edits) check_critic_range(text, e.range, "fix");
  }
  const auto issues = vandrel::semantic::ScopeAnalyzer{}.analyze(outcome.tree, text,
                                                                 vandrel::perl::PragmaTracker::build(outcome.tree));
  const auto given = registry.check({text, outcome.tree, config}, &issues);
  if (given.size() != findings.size()) std::abort();
  for (std::size_t i = 0; i < given.size(); ++i)
    if (given[i].rule_id != findings[i].rule_id || given[i].range != findings[i].range) std::abort();
  for (const auto& v : cr::BuiltInAnalyzer::analyze(text)) check_critic_range(text, v.range, v.policy.c_str());
  return 0;
}
