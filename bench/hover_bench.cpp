// Hover and signature help on a 10,000-line module: the first hover (the
// file's semantic model and type pass built, then the card), a hover on a
// model already built, the same for a call's signature, and the token hover
// alone, which needs no model.
#include "dense_module.hpp"
#include "ide/hover/module_at_cursor.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "ide/hover/token_hover.hpp"
#include "ide/signature/signature_help.hpp"
#include "parser/parse.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct HoverBenchDocument {
  std::string text = vandrel::bench::module_with_error();
  vandrel::parser::Node tree = vandrel::parser::parse(text).tree;
  // A variable, a call and a method name in the middle of the file.
  std::size_t variable = text.find("%seen", text.size() / 2) + 2;
  std::size_t call = text.find("sort keys", text.size() / 2) + 2;
  std::size_t method = text.find("sub method_1000 ") + 6;
};

const HoverBenchDocument& hover_bench_document() {
  static const HoverBenchDocument doc;
  return doc;
}

void BM_HoverFirstInLargeFile(benchmark::State& state) {
  const auto& doc = hover_bench_document();
  for (auto _ : state) {
    const auto analysis = vandrel::ide::hover::analyze_for_hover(doc.tree, doc.text);
    benchmark::DoNotOptimize(vandrel::ide::hover::choose_hover(&doc.tree, doc.text, doc.variable, analysis.get()));
  }
  state.counters["lines"] = 10000;
}
BENCHMARK(BM_HoverFirstInLargeFile)->Unit(benchmark::kMillisecond);

// Argument: 0 a variable, 1 a builtin call, 2 a subroutine name.
void BM_HoverCachedModel(benchmark::State& state) {
  const auto& doc = hover_bench_document();
  const auto analysis = vandrel::ide::hover::analyze_for_hover(doc.tree, doc.text);
  const std::size_t offsets[] = {doc.variable, doc.call, doc.method};
  const std::size_t offset = offsets[state.range(0)];
  for (auto _ : state)
    benchmark::DoNotOptimize(vandrel::ide::hover::choose_hover(&doc.tree, doc.text, offset, analysis.get()));
}
BENCHMARK(BM_HoverCachedModel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_TokenHover(benchmark::State& state) {
  const auto& doc = hover_bench_document();
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::ide::hover::extract_token_hover(doc.text, doc.call));
}
BENCHMARK(BM_TokenHover)->Unit(benchmark::kMicrosecond);

void BM_SignatureHelpLargeFile(benchmark::State& state) {
  const auto& doc = hover_bench_document();
  const std::string text = doc.text + "method_1000($self, 1, ";
  const auto tree = vandrel::parser::parse(text).tree;
  vandrel::ide::signature::SignatureSources sources;
  sources.tree = &tree;
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::ide::signature::signature_help(text, text.size(), sources));
}
BENCHMARK(BM_SignatureHelpLargeFile)->Unit(benchmark::kMicrosecond);

} // namespace
