// The editor features' engines on Debian's `Mojo/DOM.pm` and on a
// 10,000-line file made of it: code lenses, document links, highlights,
// colours, selection ranges, linked editing, on-type indentation and inline
// values, one request per iteration (the parse and the symbol table, which
// the server builds after each parse, outside the timed region).
// Repetitions report the median and the 99th percentile. Also the count
// behind a references lens on a workspace index of the Perl library and
// Mojolicious.
#include "ide/editing/colors.hpp"
#include "ide/editing/highlights.hpp"
#include "ide/editing/inline_values.hpp"
#include "ide/editing/linked_editing.hpp"
#include "ide/editing/on_type.hpp"
#include "ide/editing/selection_ranges.hpp"
#include "ide/lens/code_lens.hpp"
#include "ide/links/document_links.hpp"
#include "parser/parse.hpp"
#include "perl_corpus.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/workspace_index.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

namespace editing = vandrel::ide::editing;

std::string editor_bench_read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

struct EditorDocument {
  std::string text;
  std::unique_ptr<vandrel::parser::Node> tree;
  // The table the server builds after each parse, off the request path.
  std::unique_ptr<vandrel::semantic::SymbolTable> symbols;
  std::size_t cursor = 0; // `$tree` in DOM.pm's attr (34,6), in the last copy
};

// Mojo/DOM.pm (`large` false) or copies of it up to 10,000 lines.
const EditorDocument* editor_document(bool large) {
  static const auto* docs = [] {
    auto* held = new std::vector<EditorDocument>(2); // lives for the process
    const std::string dom = editor_bench_read("/usr/share/perl5/Mojo/DOM.pm");
    if (dom.empty()) return held;
    std::string big;
    while (std::count(big.begin(), big.end(), '\n') < 10000) big += dom;
    for (int i = 0; i < 2; ++i) {
      auto& d = (*held)[i];
      d.text = i == 0 ? dom : big;
      d.tree = std::make_unique<vandrel::parser::Node>(vandrel::parser::parse(d.text).tree);
      d.symbols = std::make_unique<vandrel::semantic::SymbolTable>(vandrel::semantic::extract_symbols(d.text, *d.tree));
      d.cursor = d.text.size() - dom.size() + dom.find("my $tree  = $self->tree;") + 4;
    }
    return held;
  }();
  const auto& d = (*docs)[large ? 1 : 0];
  return d.tree ? &d : nullptr;
}

double editor_percentile(const std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s[static_cast<std::size_t>(p * static_cast<double>(s.size() - 1))];
}

template <class Run>
void run_editor_bench(benchmark::State& state, Run run) {
  const EditorDocument* d = editor_document(state.range(0) != 0);
  if (!d) {
    state.SkipWithError("Mojo/DOM.pm is not installed");
    return;
  }
  for (auto _ : state) run(*d);
}

void BM_EditorCodeLens(benchmark::State& state) {
  run_editor_bench(state, [](const EditorDocument& d) {
    benchmark::DoNotOptimize(vandrel::ide::lens::tree_code_lenses(d.text, "file:///w/DOM.pm", *d.tree));
  });
}
void BM_EditorDocumentLinks(benchmark::State& state) {
  run_editor_bench(state, [](const EditorDocument& d) {
    benchmark::DoNotOptimize(vandrel::ide::links::compute_links("file:///w/DOM.pm", d.text));
  });
}
void BM_EditorHighlights(benchmark::State& state) {
  run_editor_bench(state, [](const EditorDocument& d) {
    benchmark::DoNotOptimize(editing::document_highlights(d.text, *d.tree, d.cursor, d.symbols.get()));
  });
}
void BM_EditorColors(benchmark::State& state) {
  run_editor_bench(state, [](const EditorDocument& d) { benchmark::DoNotOptimize(editing::detect_colors(d.text)); });
}
void BM_EditorSelection(benchmark::State& state) {
  run_editor_bench(state,
                   [](const EditorDocument& d) { benchmark::DoNotOptimize(editing::selection_chain(d.text, d.cursor)); });
}
void BM_EditorLinkedEditing(benchmark::State& state) {
  run_editor_bench(state, [](const EditorDocument& d) {
    benchmark::DoNotOptimize(editing::linked_editing_ranges(d.text, d.cursor));
  });
}
void BM_EditorOnType(benchmark::State& state) {
  run_editor_bench(state, [](const EditorDocument& d) {
    const auto line = static_cast<std::uint32_t>(std::count(d.text.begin(), d.text.begin() + d.cursor, '\n'));
    benchmark::DoNotOptimize(editing::on_type_edit(d.text, line, U'}', {}));
  });
}
void BM_EditorInlineValues(benchmark::State& state) {
  run_editor_bench(state, [](const EditorDocument& d) {
    benchmark::DoNotOptimize(editing::inline_variables(d.text, d.cursor - 200, d.cursor + 200));
  });
}

#define EDITOR_BENCH(name)                                                                                   \
  BENCHMARK(name)                                                                                             \
      ->ArgName("large")                                                                                      \
      ->Arg(0)                                                                                                \
      ->Arg(1)                                                                                                \
      ->Unit(benchmark::kMicrosecond)                                                                         \
      ->Repetitions(20)                                                                                       \
      ->ReportAggregatesOnly(true)                                                                            \
      ->ComputeStatistics("p50", [](const std::vector<double>& v) { return editor_percentile(v, 0.5); })      \
      ->ComputeStatistics("p99", [](const std::vector<double>& v) { return editor_percentile(v, 0.99); })
EDITOR_BENCH(BM_EditorCodeLens);
EDITOR_BENCH(BM_EditorDocumentLinks);
EDITOR_BENCH(BM_EditorHighlights);
EDITOR_BENCH(BM_EditorColors);
EDITOR_BENCH(BM_EditorSelection);
EDITOR_BENCH(BM_EditorLinkedEditing);
EDITOR_BENCH(BM_EditorOnType);
EDITOR_BENCH(BM_EditorInlineValues);

// A references lens resolved through the workspace index of the Perl
// library and Mojolicious (indexing outside the timed region).
void BM_EditorLensResolveOnLargeWorkspace(benchmark::State& state) {
  static auto* index = [] {
    auto* held = new vandrel::workspace::WorkspaceIndex; // lives for the process
    std::uint32_t i = 0;
    for (const std::string& file : vandrel::bench::perl_library().files)
      (void)held->index_file_with_generation("file:///lib/" + std::to_string(i++) + ".pm", file, 1);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/perl5/Mojo", ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".pm")
        (void)held->index_file_with_generation("file://" + it->path().string(), editor_bench_read(it->path()), 1);
    return held;
  }();
  for (auto _ : state) {
    const auto count = index->count_usages("_nodes");
    benchmark::DoNotOptimize(vandrel::ide::lens::resolve_code_lens(
        vandrel::ide::lens::CodeLens{{}, std::nullopt, vandrel::ide::lens::LensData{"_nodes", "subroutine", {}, {}}},
        count));
  }
}
BENCHMARK(BM_EditorLensResolveOnLargeWorkspace)->Unit(benchmark::kMicrosecond);

} // namespace
