// The native critic, one registry pass per iteration over a parsed file: the
// recommended profile (tree rules) and the strict one (adds the scope rules,
// which share one scope analysis), on the 10,000-line module and on the
// Perl debugger (10,000 lines of real code with many shadowed and unused
// lexicals, so many rename fixes).
#include <benchmark/benchmark.h>

#include "dense_module.hpp"
#include "ide/critic/native_registry.hpp"
#include "parser/parse.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace cr = vandrel::ide::critic;

std::string critic_bench_debugger() {
  std::ifstream in("/usr/share/perl/5.36.0/perl5db.pl", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void critic_bench_pass(benchmark::State& state, const std::string& text, cr::NativeCriticProfile profile) {
  if (text.empty()) {
    state.SkipWithError("no text");
    return;
  }
  const auto outcome = vandrel::parser::parse(text);
  cr::CriticConfig config;
  config.min_severity = 1;
  const auto registry = cr::NativeCriticRegistry::for_profile(profile);
  std::size_t findings = 0;
  for (auto _ : state) {
    auto found = registry.check({text, outcome.tree, config});
    findings = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["findings"] = static_cast<double>(findings);
}

void BM_NativeCritic_Recommended_TenThousandLines(benchmark::State& state) {
  static const std::string text = vandrel::bench::ten_thousand_line_module();
  critic_bench_pass(state, text, cr::NativeCriticProfile::Recommended);
}
void BM_NativeCritic_Strict_TenThousandLines(benchmark::State& state) {
  static const std::string text = vandrel::bench::ten_thousand_line_module();
  critic_bench_pass(state, text, cr::NativeCriticProfile::Strict);
}
void BM_NativeCritic_Recommended_PerlDebugger(benchmark::State& state) {
  static const std::string text = critic_bench_debugger();
  critic_bench_pass(state, text, cr::NativeCriticProfile::Recommended);
}
void BM_NativeCritic_Strict_PerlDebugger(benchmark::State& state) {
  static const std::string text = critic_bench_debugger();
  critic_bench_pass(state, text, cr::NativeCriticProfile::Strict);
}

} // namespace

BENCHMARK(BM_NativeCritic_Recommended_TenThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCritic_Strict_TenThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCritic_Recommended_PerlDebugger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCritic_Strict_PerlDebugger)->Unit(benchmark::kMillisecond);
