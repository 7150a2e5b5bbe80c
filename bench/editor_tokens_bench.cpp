// Semantic tokens and inlay hints: the whole-document token pipeline on a
// 10,000-line module and on Debian's Mojo/DOM.pm, a range request's filter
// over a computed answer, and the hints of the same documents.
#include "base/rope.hpp"
#include "dense_module.hpp"
#include "ide/hints/inlay_hints.hpp"
#include "ide/tokens/classify.hpp"
#include "ide/tokens/traces.hpp"
#include "lsp/protocol/inlay_hints.hpp"
#include "parser/parse.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TokenBenchDocument {
  std::string text;
  vandrel::base::Rope rope;
  vandrel::base::LineStartsCache lines;
  vandrel::parser::Node tree;
  explicit TokenBenchDocument(std::string t)
      : text(std::move(t)), rope(text), lines(rope), tree(vandrel::parser::parse(text).tree) {}
};

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Argument 0: the 10,000-line module; 1: Mojo/DOM.pm (empty when missing).
const TokenBenchDocument& token_document(std::int64_t which) {
  static const TokenBenchDocument large(vandrel::bench::ten_thousand_line_module());
  static const TokenBenchDocument dom(read_file("/usr/share/perl5/Mojo/DOM.pm"));
  return which == 0 ? large : dom;
}

void BM_SemanticTokensFull(benchmark::State& state) {
  const auto& doc = token_document(state.range(0));
  if (doc.text.empty()) {
    state.SkipWithError("Mojo/DOM.pm is not installed");
    return;
  }
  std::size_t tokens = 0;
  for (auto _ : state) {
    const auto encoded = vandrel::ide::tokens::collect_semantic_tokens(doc.text, doc.lines, &doc.tree);
    tokens = encoded.size();
    benchmark::DoNotOptimize(vandrel::ide::tokens::semantic_tokens_provider_trace(doc.text, encoded));
  }
  state.counters["lines"] = static_cast<double>(doc.lines.line_count());
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_SemanticTokensFull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A screen's worth of lines from the middle of an answer already made.
void BM_SemanticTokensRange(benchmark::State& state) {
  const auto& doc = token_document(state.range(0));
  if (doc.text.empty()) {
    state.SkipWithError("Mojo/DOM.pm is not installed");
    return;
  }
  const auto encoded = vandrel::ide::tokens::collect_semantic_tokens(doc.text, doc.lines, &doc.tree);
  const std::uint32_t middle = static_cast<std::uint32_t>(doc.lines.line_count() / 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(vandrel::ide::tokens::tokens_in_range(encoded, {middle, 0}, {middle + 60, 0}));
}
BENCHMARK(BM_SemanticTokensRange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Per-request times of a run, as counters: p50 and p99 in `unit`s.
void hint_percentiles(benchmark::State& state, std::vector<double> times, const char* unit) {
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters[std::string("p50_") + unit] = times[times.size() / 2];
  state.counters[std::string("p99_") + unit] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

double elapsed(std::chrono::steady_clock::time_point since, double per_second) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() * per_second;
}

// Every hint of the document, both producers, no cap: the engines' whole cost.
void BM_InlayHints(benchmark::State& state) {
  const auto& doc = token_document(state.range(0));
  if (doc.text.empty()) {
    state.SkipWithError("Mojo/DOM.pm is not installed");
    return;
  }
  const vandrel::ide::hints::HintDocument hinted{doc.text, doc.lines, doc.tree};
  std::vector<double> ms;
  std::size_t hints = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto all = vandrel::ide::hints::inlay_hints(hinted, {}, nullptr);
    hints = all.size();
    benchmark::DoNotOptimize(all);
    ms.push_back(elapsed(t0, 1e3));
  }
  hint_percentiles(state, std::move(ms), "ms");
  state.counters["hints"] = static_cast<double>(hints);
}
BENCHMARK(BM_InlayHints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole-document request as the server answers it: the hints, then the
// wire answer (URI stamped, labels cut, the count capped at the default 500:
// the server asks for one hint past the cap, to know that it cut).
void BM_InlayHintsAnswer(benchmark::State& state) {
  const auto& doc = token_document(state.range(0));
  if (doc.text.empty()) {
    state.SkipWithError("Mojo/DOM.pm is not installed");
    return;
  }
  const vandrel::ide::hints::HintDocument hinted{doc.text, doc.lines, doc.tree};
  std::vector<double> ms;
  std::size_t answered = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    vandrel::ide::hints::HintRequest request;
    request.limit = 501;
    const auto all = vandrel::ide::hints::inlay_hints(hinted, request, nullptr);
    const auto answer = vandrel::lsp::inlay_hints_answer(all, "file:///w/Module.pm", 30, 500);
    answered = answer.size();
    benchmark::DoNotOptimize(answer);
    ms.push_back(elapsed(t0, 1e3));
  }
  hint_percentiles(state, std::move(ms), "ms");
  state.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_InlayHintsAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What an editor asks for: the hints of the 60 lines it shows, mid-file in
// the 10,000-line module, and from line 30 in Mojo/DOM.pm (its code: the
// middle is POD). The server reads the declared subs once per parse and
// hands them down, as here.
void BM_InlayHintsViewport(benchmark::State& state) {
  const auto& doc = token_document(state.range(0));
  if (doc.text.empty()) {
    state.SkipWithError("Mojo/DOM.pm is not installed");
    return;
  }
  const auto declared = vandrel::ide::hints::declared_callables(doc.tree);
  const vandrel::ide::hints::HintDocument hinted{doc.text, doc.lines, doc.tree, &declared};
  const auto first = state.range(0) == 0 ? static_cast<std::uint32_t>(doc.lines.line_starts().size() / 2) : 30u;
  const vandrel::base::WireRange viewport{{first, 0}, {first + 60, 0}};
  std::vector<double> us;
  std::size_t hints = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto shown = vandrel::ide::hints::inlay_hints(hinted, {viewport}, nullptr);
    hints = shown.size();
    benchmark::DoNotOptimize(shown);
    us.push_back(elapsed(t0, 1e6));
  }
  hint_percentiles(state, std::move(us), "us");
  state.counters["hints"] = static_cast<double>(hints);
}
BENCHMARK(BM_InlayHintsViewport)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
