// The code-action producers of one request, the document parsed and its
// diagnostics computed once: a cursor and a selection in Mojo/DOM.pm and
// in the 10,000-line module. Each iteration is timed; p50 and p99 of the
// run are reported as counters (milliseconds). As in the server, the
// producers get the scope analysis the diagnostics made, the document's
// symbol table and its generated tests, all made once before the timed
// requests (the server keeps the tests of a tree between requests).
#include <benchmark/benchmark.h>

#include "dense_module.hpp"
#include "ide/code_actions/provider.hpp"
#include "ide/diagnostics/provider.hpp"
#include "parser/parse.hpp"
#include "semantic/scope/scope_issue.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace ca = vandrel::ide::code_actions;

std::string code_actions_bench_dom() {
  std::ifstream in("/usr/share/perl5/Mojo/DOM.pm", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `select` picks the range from the text: a cursor or a selection.
void code_actions_bench_run(benchmark::State& state, const std::string& text, std::size_t start, std::size_t end) {
  if (text.empty()) {
    state.SkipWithError("no text");
    return;
  }
  const auto parsed = vandrel::parser::parse(text);
  const vandrel::semantic::SymbolTable symbols = vandrel::semantic::extract_symbols(text, parsed.tree);
  std::vector<vandrel::semantic::ScopeIssue> scope_issues;
  vandrel::ide::diagnostics::ProviderOptions options;
  options.scope_issues_out = &scope_issues;
  options.symbol_table = &symbols;
  std::vector<ca::QuickFixDiagnostic> diagnostics;
  for (const auto& d : vandrel::ide::diagnostics::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(
           parsed.tree, parsed.errors, text, options))
    diagnostics.push_back({d.range.start, d.range.end, d.code, d.message});
  const std::vector<ca::TestTarget> tests = ca::test_targets(parsed.tree);
  std::vector<double> ms;
  std::size_t actions = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto set =
        ca::collect_code_actions({text, &parsed.tree, start, end, diagnostics, &scope_issues, &symbols, &tests});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    actions = set.server.size() + set.critic.size() + set.core.size() + set.refactorings.size() + tests.size();
    benchmark::DoNotOptimize(set);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["actions"] = static_cast<double>(actions);
}

void BM_CodeActions_Dom_Cursor(benchmark::State& state) {
  static const std::string text = code_actions_bench_dom();
  const std::size_t at = text.find("my $parent = _parent($tree);");
  code_actions_bench_run(state, text, at, at);
}
void BM_CodeActions_Dom_Selection(benchmark::State& state) {
  static const std::string text = code_actions_bench_dom();
  const std::size_t at = text.find("_parent($tree);");
  code_actions_bench_run(state, text, at, at + 14);
}
void BM_CodeActions_TenThousandLines_Cursor(benchmark::State& state) {
  static const std::string text = vandrel::bench::ten_thousand_line_module();
  code_actions_bench_run(state, text, text.size() / 2, text.size() / 2);
}
void BM_CodeActions_TenThousandLines_Selection(benchmark::State& state) {
  static const std::string text = vandrel::bench::ten_thousand_line_module();
  const std::size_t at = text.find('\n', text.size() / 2) + 1;
  code_actions_bench_run(state, text, at, text.find('\n', at));
}

// The cursor on a finding the native critic's fix answers: the critic's
// rules for it run over the whole file.
void BM_CodeActions_TenThousandLines_CriticFix(benchmark::State& state) {
  static const std::string text =
      vandrel::bench::ten_thousand_line_module() + "\nsub bench_unused { my $never_read = 1; return 1 }\n";
  const std::size_t at = text.rfind("$never_read");
  code_actions_bench_run(state, text, at, at);
}

// The cursor in a bare block of the last sub: the block's contents are
// checked for a move into a sub of their own, and the `if` beside it for
// the postfix form.
void BM_CodeActions_TenThousandLines_BareBlock(benchmark::State& state) {
  static const std::string text =
      vandrel::bench::ten_thousand_line_module() +
      "\nsub bench_block {\n  my ($n) = @_;\n  {\n    my $m = $n * 2;\n    print \"$m\\n\";\n  }\n"
      "  if ($n) { print 1; }\n  return $n;\n}\n";
  const std::size_t at = text.rfind("my $m");
  code_actions_bench_run(state, text, at, at);
}

} // namespace

BENCHMARK(BM_CodeActions_Dom_Cursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeActions_Dom_Selection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeActions_TenThousandLines_Cursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeActions_TenThousandLines_Selection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeActions_TenThousandLines_CriticFix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeActions_TenThousandLines_BareBlock)->Unit(benchmark::kMillisecond);
