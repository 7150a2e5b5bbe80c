// Offline inline completion as a keystroke pays it: the rule engine at
// random positions (seeded, so runs compare) of Mojo/DOM.pm and of a
// 10,000-line module, p50 and p99 in microseconds; the whole engine runs
// (context, facts, rules, the statement probe), the index is not asked.
// The thread's CPU time per request is reported beside the wall time: on a
// shared machine the wall time's tail is mostly waiting for a core.
#include "dense_module.hpp"
#include "ide/inline_rules/engine.hpp"
#include "ide/inline_rules/line_scan.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace ir = vandrel::ide::inline_rules;
using Clock = std::chrono::steady_clock;

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

std::string inline_bench_read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct InlinePosition {
  std::uint32_t line;
  std::uint32_t character;
};

// Line ends and statement starts (the first non-blank column), the places
// ghost text is asked for, picked at random.
std::vector<InlinePosition> inline_bench_positions(const std::string& text, std::size_t count) {
  const auto lines = ir::normalized_lines(text);
  std::mt19937 rng(54);
  std::vector<InlinePosition> out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto line = static_cast<std::uint32_t>(rng() % lines.size());
    const std::string_view l = lines[line];
    const std::size_t indent = l.find_first_not_of(" \t");
    const auto character = static_cast<std::uint32_t>(rng() % 2 == 0 || indent == std::string_view::npos ? l.size() : indent);
    out.push_back({line, character});
  }
  return out;
}

void inline_bench_run(benchmark::State& state, const std::string& text) {
  if (text.empty()) {
    state.SkipWithError("document not found");
    return;
  }
  const auto positions = inline_bench_positions(text, 512);
  const ir::InlineCompletionEnvironment env;
  std::vector<double> us;
  std::vector<double> cpu_us;
  std::size_t items = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const InlinePosition p = positions[i++ % positions.size()];
    const double cpu_start = thread_cpu_us();
    const auto start = Clock::now();
    auto out = ir::get_inline_completions(text, p.line, p.character, env);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    cpu_us.push_back(thread_cpu_us() - cpu_start);
    items += out.size();
    benchmark::DoNotOptimize(out);
  }
  std::sort(us.begin(), us.end());
  std::sort(cpu_us.begin(), cpu_us.end());
  const auto at = [](const std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(q * (v.size() - 1))];
  };
  state.counters["p50_us"] = at(us, 0.50);
  state.counters["p99_us"] = at(us, 0.99);
  state.counters["p50_cpu_us"] = at(cpu_us, 0.50);
  state.counters["p99_cpu_us"] = at(cpu_us, 0.99);
  state.counters["items"] = static_cast<double>(items);
}

void BM_InlineRulesMojoDom(benchmark::State& state) {
  static const std::string text = inline_bench_read("/usr/share/perl5/Mojo/DOM.pm");
  inline_bench_run(state, text);
}
BENCHMARK(BM_InlineRulesMojoDom)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_InlineRulesTenThousandLines(benchmark::State& state) {
  static const std::string text = vandrel::bench::ten_thousand_line_module();
  inline_bench_run(state, text);
}
BENCHMARK(BM_InlineRulesTenThousandLines)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
