// The per-file semantic model and type inference: `analyze_with_source`
// throughput over the Perl library (and over the files listed in
// VANDREL_CPAN_CORPUS, one path per line, when set), one hover's inference
// on a 10,000-line file, and C3 on deep and wide hierarchies.
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"
#include "perl_corpus.hpp"
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic/types/inference_cache.hpp"
#include "semantic/types/inference_engine.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vandrel::semantic::model::SemanticAnalyzer;

// `texts[i]` and `trees[i]` belong together: the analysis needs both the tree and the source it
// was parsed from. `bytes` is the sum of the code slices, not of the whole files, so whatever
// `code_slice` leaves out does not raise the reported throughput.
struct Parsed {
  std::vector<std::string> texts;
  std::vector<vandrel::parser::Node> trees;
  std::size_t bytes = 0;
};

Parsed parse_all(std::vector<std::string> texts) {
  Parsed p;
  // Moved in before the loop, so the views given to the parser point into strings that `p` owns,
  // not into the parameter, which dies on return.
  p.texts = std::move(texts);
  for (const std::string& t : p.texts) {
    const std::string_view code = vandrel::lexer::code_slice(t);
    p.trees.push_back(vandrel::parser::parse(code).tree);
    p.bytes += code.size();
  }
  return p;
}

// Parsed on the first call and kept for the process. The benchmark calls this before its timed
// loop starts, so reading and parsing stay out of the figures.
const Parsed& library() {
  static const Parsed p = parse_all(vandrel::bench::perl_library().files);
  return p;
}

// With the variable unset the list stays empty, and `analyze_corpus` then skips the benchmark
// instead of timing nothing.
const Parsed& cpan() {
  static const Parsed p = [] {
    std::vector<std::string> texts;
    if (const char* list = std::getenv("VANDREL_CPAN_CORPUS")) {
      std::ifstream in(list);
      for (std::string path; std::getline(in, path);) {
        std::ifstream f(path, std::ios::binary);
        // A path that does not open, a blank line included, is passed over, so the "files" counter
        // can be lower than the length of the list.
        if (!f) continue;
        std::stringstream buffer;
        buffer << f.rdbuf();
        texts.push_back(vandrel::corpus::repair_utf8(buffer.str()));
      }
    }
    return parse_all(std::move(texts));
  }();
  return p;
}

// One iteration is a pass over the whole corpus, so the reported time is per corpus and not per
// file.
void analyze_corpus(benchmark::State& state, const Parsed& p) {
  if (p.trees.empty()) {
    state.SkipWithError("corpus not available");
    return;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < p.trees.size(); ++i) {
      // The slice is taken again from the same text, so the source matches what the tree was
      // parsed from.
      auto model = SemanticAnalyzer::analyze_with_source(p.trees[i], vandrel::lexer::code_slice(p.texts[i]));
      benchmark::DoNotOptimize(model.hover_info.size());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes));
  state.counters["files"] = static_cast<double>(p.trees.size());
}

void BM_AnalyzeWithSourcePerlLibrary(benchmark::State& state) { analyze_corpus(state, library()); }
BENCHMARK(BM_AnalyzeWithSourcePerlLibrary)->Unit(benchmark::kMillisecond);

void BM_AnalyzeWithSourceCpanCorpus(benchmark::State& state) { analyze_corpus(state, cpan()); }
BENCHMARK(BM_AnalyzeWithSourceCpanCorpus)->Unit(benchmark::kMillisecond);

// 10,000 lines of everyday object code: Moose classes with attributes,
// methods that build objects, hashes and loops.
std::string ten_thousand_lines() {
  std::string text = "use strict;\nuse warnings;\n";
  int lines = 2;
  // The length is tested between classes, never inside one. A class takes 4 + 8 * 8 = 68 lines, so
  // from 2 the count passes 10,000 after 148 classes, at 10,066; the closing three lines make
  // 10,069.
  for (int c = 0; lines < 10000; ++c) {
    const std::string n = std::to_string(c);
    text += "package Bench::Class" + n + ";\nuse Moose;\n";
    text += "has name => (is => 'ro', isa => 'Str');\n";
    // Each class names the next one as its peer; the last, Bench::Class147, names Bench::Class148,
    // which the text does not declare.
    text += "has peer => (is => 'ro', isa => 'Bench::Class" + std::to_string(c + 1) + "');\n";
    lines += 4;
    for (int m = 0; m < 8; ++m) {
      const std::string i = std::to_string(m);
      text += "sub method_" + i + " {\n"
              "    my ($self, %args) = @_;\n"
              "    my $obj = Bench::Class" + n + "->new(name => 'x');\n"
              "    my $h = { count => " + i + ", label => 'l' };\n"
              "    my $total = $h->{count} + 1;\n"
              "    for my $k (keys %args) { $total += length $k; }\n"
              "    return $obj;\n"
              "}\n";
      lines += 8;
    }
  }
  // `$n` is what the hover benchmarks look up. Its type depends on the constructor call and on
  // what `method_1` of the first class returns.
  text += "package main;\nmy $top = Bench::Class0->new;\nmy $n = $top->method_1;\n";
  return text;
}

void BM_HoverInferTenThousandLines(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; text and tree are built once.
  static const std::string text = ten_thousand_lines();
  static const vandrel::parser::Node tree = vandrel::parser::parse(text).tree;
  for (auto _ : state) {
    // What one hover does: a fresh engine, `infer`, one lookup.
    vandrel::semantic::types::TypeInferenceEngine engine;
    benchmark::DoNotOptimize(engine.infer(tree));
    // Read after `infer`, which fills this engine's environment; the name goes without its sigil.
    const auto* t = engine.env.find_variable("n");
    benchmark::DoNotOptimize(t);
  }
  state.counters["lines"] = 10000;
}
BENCHMARK(BM_HoverInferTenThousandLines)->Unit(benchmark::kMillisecond);

// A hover after the first on the same tree: the file's inference comes from
// the per-tree cache, then one lookup.
void BM_HoverInferTenThousandLines_SameTree(benchmark::State& state) {
  static const std::string text = ten_thousand_lines();
  static const auto tree = std::make_shared<const vandrel::parser::Node>(vandrel::parser::parse(text).tree);
  // Local to the call, so it starts empty; the one `infer` before the loop puts the tree in, and
  // the timed calls repeat the same pointer.
  vandrel::semantic::types::InferenceCache cache;
  (void)cache.infer(tree);
  for (auto _ : state) {
    const auto inference = cache.infer(tree);
    const auto* t = inference->env.find_variable("n");
    benchmark::DoNotOptimize(t);
  }
  state.counters["lines"] = 10000;
}
BENCHMARK(BM_HoverInferTenThousandLines_SameTree)->Unit(benchmark::kMicrosecond);

// C0 inherits from C1, C1 from C2 and so on. The last class names a parent that has no model:
// depth 3 gives models C0 to C2, and C3 is just a name.
vandrel::semantic::model::ModelsByName chain(int depth) {
  vandrel::semantic::model::ModelsByName models;
  for (int i = 0; i < depth; ++i) {
    vandrel::semantic::classes::ClassModel m;
    m.name = "C" + std::to_string(i);
    m.parents = {"C" + std::to_string(i + 1)};
    m.uses_c3 = true;
    models.emplace(m.name, std::move(m));
  }
  return models;
}

// Layers of `width` classes, each inheriting from every class of the next
// layer: many merges of long sequences.
vandrel::semantic::model::ModelsByName lattice(int layers, int width) {
  vandrel::semantic::model::ModelsByName models;
  auto name = [](int l, int w) { return "L" + std::to_string(l) + "_" + std::to_string(w); };
  vandrel::semantic::classes::ClassModel root;
  root.name = "Root";
  for (int w = 0; w < width; ++w) root.parents.push_back(name(0, w));
  models.emplace(root.name, root);
  // The last layer gets no models and appears only as parent names. With 6 layers of 4 that is
  // Root plus 5 * 4 classes, 21 models.
  for (int l = 0; l + 1 < layers; ++l)
    for (int w = 0; w < width; ++w) {
      vandrel::semantic::classes::ClassModel m;
      m.name = name(l, w);
      // Every class lists the next layer in the same order. C3 needs that agreement: two classes
      // naming the same parents in opposite orders would leave the merge without a valid order.
      for (int v = 0; v < width; ++v) m.parents.push_back(name(l + 1, v));
      models.emplace(m.name, std::move(m));
    }
  return models;
}

void BM_C3DeepChain(benchmark::State& state) {
  const auto models = chain(static_cast<int>(state.range(0)));
  // C0 is the most derived class, so the order has to cover the full depth.
  for (auto _ : state) benchmark::DoNotOptimize(SemanticAnalyzer::c3_ancestor_order("C0", models));
}
BENCHMARK(BM_C3DeepChain)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_C3Lattice(benchmark::State& state) {
  const auto models = lattice(6, 4);
  for (auto _ : state) benchmark::DoNotOptimize(SemanticAnalyzer::c3_ancestor_order("Root", models));
}
BENCHMARK(BM_C3Lattice)->Unit(benchmark::kMicrosecond);

} // namespace
