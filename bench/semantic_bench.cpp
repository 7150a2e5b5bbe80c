// Symbol extraction over the Perl library (trees parsed once, outside the
// timed region), and the symbol index filled with the library's names and
// searched by prefix and by words.
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"
#include "perl_corpus.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/symbol_index/symbol_index.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct ParsedLibrary {
  std::vector<std::string_view> code;
  std::vector<vandrel::parser::Node> trees;
  std::size_t bytes = 0;
};

const ParsedLibrary& parsed_library() {
  static const ParsedLibrary parsed = [] {
    ParsedLibrary p;
    for (const std::string& file : vandrel::bench::perl_library().files) {
      const std::string_view code = vandrel::lexer::code_slice(file);
      p.code.push_back(code);
      p.trees.push_back(vandrel::parser::parse(code).tree);
      p.bytes += code.size();
    }
    return p;
  }();
  return parsed;
}

// The distinct names each library file declares, as re-indexing takes them.
const std::vector<std::vector<std::string>>& library_names() {
  static const std::vector<std::vector<std::string>> names = [] {
    std::vector<std::vector<std::string>> out;
    const ParsedLibrary& p = parsed_library();
    for (std::size_t i = 0; i < p.trees.size(); ++i) {
      const auto table = vandrel::semantic::extract_symbols(p.code[i], p.trees[i]);
      auto& list = out.emplace_back();
      for (const auto& [name, symbols] : table.symbols) list.push_back(name);
    }
    return out;
  }();
  return names;
}

// A module as dense in declarations as generated accessors: 2,000 subs, each
// with a signature-like list, a hash and a map block. Re-indexing extracts
// it on every keystroke.
std::string dense_module() {
  std::string text = "package Bench::Dense;\nuse strict;\n";
  for (int n = 0; n < 2000; ++n) {
    const std::string i = std::to_string(n);
    text += "sub method_" + i + " {\n    my ($self, @rest) = @_;\n    my %seen = map { $_ => " + i +
            " } @rest;\n    return [ sort keys %seen ];\n}\n";
  }
  return text;
}

void BM_ExtractSymbols_DenseModule(benchmark::State& state) {
  const std::string text = dense_module();
  const auto tree = vandrel::parser::parse(text).tree;
  for (auto _ : state) {
    const auto table = vandrel::semantic::extract_symbols(text, tree);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ExtractSymbols_DenseModule)->Unit(benchmark::kMillisecond);

// Re-indexing's names of the same module after a one-character edit in its
// middle sub, with the memo of the previous extraction: the edited sub is
// walked again, the other statements are not.
void BM_DeclaredNames_DenseModule_OneEdit(benchmark::State& state) {
  const std::string text = dense_module();
  std::string edited = text;
  edited.insert(edited.find("my ($self", edited.size() / 2) + 4, "x");
  const auto tree = vandrel::parser::parse(text).tree;
  const auto edited_tree = vandrel::parser::parse(edited).tree;
  vandrel::semantic::DeclaredNamesMemo memo;
  (void)vandrel::semantic::SymbolExtractor::new_with_source(text).declared_names(tree, memo);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    auto names = vandrel::semantic::SymbolExtractor::new_with_source(flip ? edited : text)
                     .declared_names(flip ? edited_tree : tree, memo);
    benchmark::DoNotOptimize(names);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DeclaredNames_DenseModule_OneEdit)->Unit(benchmark::kMillisecond);

void BM_ExtractSymbolsPerlLibrary(benchmark::State& state) {
  const ParsedLibrary& p = parsed_library();
  if (p.trees.empty()) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  std::size_t symbols = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < p.trees.size(); ++i) {
      const auto table = vandrel::semantic::extract_symbols(p.code[i], p.trees[i]);
      symbols += table.symbols.size();
      benchmark::DoNotOptimize(table);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.bytes));
  state.counters["files"] = static_cast<double>(p.trees.size());
  state.counters["names/pass"] =
      static_cast<double>(symbols) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ExtractSymbolsPerlLibrary)->Unit(benchmark::kMillisecond);

void BM_SymbolIndexAddLibrary(benchmark::State& state) {
  const auto& names = library_names();
  if (names.empty()) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  for (auto _ : state) {
    vandrel::workspace::SymbolIndex index;
    for (std::size_t i = 0; i < names.size(); ++i) index.add_document("file:///lib/" + std::to_string(i), names[i]);
    benchmark::DoNotOptimize(index);
  }
  state.counters["files"] = static_cast<double>(names.size());
}
BENCHMARK(BM_SymbolIndexAddLibrary)->Unit(benchmark::kMillisecond);

void BM_SymbolIndexSearch(benchmark::State& state) {
  const auto& names = library_names();
  if (names.empty()) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  vandrel::workspace::SymbolIndex index;
  for (std::size_t i = 0; i < names.size(); ++i) index.add_document("file:///lib/" + std::to_string(i), names[i]);
  std::size_t found = 0;
  for (auto _ : state) {
    found += index.search_prefix("get").size();
    found += index.search_fuzzy("read file").size();
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SymbolIndexSearch)->Unit(benchmark::kMicrosecond);

} // namespace
