// Symbol extraction over the Perl library (trees parsed once, outside the
// timed region), and the symbol index filled with the library's names and
// searched by prefix and by words.
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"
#include "dense_module.hpp"
#include "perl_corpus.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/scope/scope_analyzer.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/symbol_index/symbol_index.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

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

// The CPAN corpus: the files listed one per line in the file named by
// VANDREL_CPAN_CORPUS (as `tools/cpan-corpus/list-files` writes it).
const ParsedLibrary& parsed_cpan() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    const char* list = std::getenv("VANDREL_CPAN_CORPUS");
    if (!list) return out;
    std::ifstream names(list);
    for (std::string path; std::getline(names, path);) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      std::ostringstream buf;
      buf << in.rdbuf();
      std::string text = std::move(buf).str();
      if (!vandrel::corpus::is_valid_utf8(text)) text = vandrel::corpus::repair_utf8(text);
      out.push_back(std::move(text));
    }
    return out;
  }();
  static const ParsedLibrary parsed = [] {
    ParsedLibrary p;
    for (const std::string& file : texts) {
      const std::string_view code = vandrel::lexer::code_slice(file);
      auto outcome = vandrel::parser::parse(code);
      if (outcome.fatal) continue;
      p.code.push_back(code);
      p.trees.push_back(std::move(outcome.tree));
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

// An open document's symbol table as its rebuild makes it after each
// keystroke: `typed` inserted at `offset` of `text` and deleted in turn, from
// scratch (0) or with the memo of the previous extraction (1), which walks
// the edited statements alone.
void extract_symbols_while_typing(benchmark::State& state, const std::string& text, std::size_t offset,
                                  std::string_view typed) {
  const std::string texts[] = {text, text.substr(0, offset) + std::string(typed) + text.substr(offset)};
  const vandrel::parser::ParseOutcome trees[] = {vandrel::parser::parse(texts[0]), vandrel::parser::parse(texts[1])};
  const bool memoised = state.range(0) != 0;
  vandrel::semantic::SymbolTableMemo memo;
  (void)vandrel::semantic::extract_symbols(texts[0], trees[0].tree, memo);
  std::size_t at = 0;
  for (auto _ : state) {
    at ^= 1;
    auto table = memoised ? vandrel::semantic::extract_symbols(texts[at], trees[at].tree, memo)
                          : vandrel::semantic::extract_symbols(texts[at], trees[at].tree);
    benchmark::DoNotOptimize(table);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

// The 10,000-line module: a character typed into a comment in its middle.
void BM_ExtractSymbols_OneCharEdit(benchmark::State& state) {
  const std::string text = vandrel::bench::ten_thousand_line_module();
  extract_symbols_while_typing(state, text, text.find("# Accumulates", text.size() / 2) + 2, "x");
}
BENCHMARK(BM_ExtractSymbols_OneCharEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A megabyte of statements on one line: "+" typed into one near the middle.
void BM_ExtractSymbols_OneMegabyteLine(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) text += "my $v" + std::to_string(i) + "=" + std::to_string(i) + ";";
  text += "\n";
  extract_symbols_while_typing(state, text, text.find(';', text.size() / 2), "+");
}
BENCHMARK(BM_ExtractSymbols_OneMegabyteLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

void extract_corpus(benchmark::State& state, const ParsedLibrary& p) {
  if (p.trees.empty()) {
    state.SkipWithError("corpus missing (Perl library, or VANDREL_CPAN_CORPUS unset)");
    return;
  }
  for (auto _ : state)
    for (std::size_t i = 0; i < p.trees.size(); ++i) {
      auto table = vandrel::semantic::extract_symbols(p.code[i], p.trees[i]);
      benchmark::DoNotOptimize(table);
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.bytes));
  state.counters["files"] = static_cast<double>(p.trees.size());
}

void BM_ExtractSymbolsCpan(benchmark::State& state) { extract_corpus(state, parsed_cpan()); }
BENCHMARK(BM_ExtractSymbolsCpan)->Unit(benchmark::kMillisecond);

// Scope analysis alone: pragma maps are built outside the timed region, as
// the diagnostics provider has them from the parse.
void analyze_corpus(benchmark::State& state, const ParsedLibrary& p) {
  if (p.trees.empty()) {
    state.SkipWithError("corpus missing (Perl library, or VANDREL_CPAN_CORPUS unset)");
    return;
  }
  std::vector<vandrel::perl::PragmaMap> maps;
  for (const auto& tree : p.trees) maps.push_back(vandrel::perl::PragmaTracker::build(tree));
  const vandrel::semantic::ScopeAnalyzer analyzer;
  std::size_t issues = 0;
  for (auto _ : state)
    for (std::size_t i = 0; i < p.trees.size(); ++i) issues += analyzer.analyze(p.trees[i], p.code[i], maps[i]).size();
  benchmark::DoNotOptimize(issues);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(p.bytes));
  state.counters["files"] = static_cast<double>(p.trees.size());
}

void BM_ScopeAnalysisPerlLibrary(benchmark::State& state) { analyze_corpus(state, parsed_library()); }
BENCHMARK(BM_ScopeAnalysisPerlLibrary)->Unit(benchmark::kMillisecond);
void BM_ScopeAnalysisCpan(benchmark::State& state) { analyze_corpus(state, parsed_cpan()); }
BENCHMARK(BM_ScopeAnalysisCpan)->Unit(benchmark::kMillisecond);

// A 10,000-line module: 1,000 subs of ten lines, each with lexicals, calls
// and method calls, and a use list; the cursor sits in the last sub.
struct LargeFile {
  std::string text;
  std::shared_ptr<const vandrel::parser::Node> tree;
  vandrel::semantic::ParentMap parents;
  std::size_t variable_offset = 0; // a `$total` use in the last sub
  std::size_t call_offset = 0;     // a call of `helper_0` in the last sub
  std::size_t method_offset = 0;   // `->run` in the last sub
};

const LargeFile& large_file() {
  static const LargeFile file = [] {
    LargeFile f;
    f.text = "package Bench::Large;\nuse strict;\nuse List::Util qw(max sum);\n";
    for (int n = 0; n < 1000; ++n) {
      const std::string i = std::to_string(n);
      f.text += "sub helper_" + i + " {\n    my ($self, @items) = @_;\n    my $total = 0;\n    my $obj = Foo::Bar->new;\n" +
                "    for my $item (@items) {\n        $total += max($item, " + i + ");\n    }\n" +
                "    $obj->run($total);\n    return helper_0($total);\n}\n";
    }
    const std::size_t last = f.text.rfind("sub helper_");
    f.variable_offset = f.text.find("$total +=", last) + 1;
    f.call_offset = f.text.find("helper_0(", last) + 1;
    f.method_offset = f.text.find("->run", last) + 3;
    f.tree = std::make_shared<const vandrel::parser::Node>(vandrel::parser::parse(f.text).tree);
    vandrel::semantic::DeclarationProvider::build_parent_map(*f.tree, f.parents);
    return f;
  }();
  return file;
}

void BM_FindDeclaration_10kLines(benchmark::State& state) {
  const LargeFile& f = large_file();
  const std::size_t offsets[] = {f.variable_offset, f.call_offset, f.method_offset};
  const std::size_t offset = offsets[state.range(0)];
  for (auto _ : state) {
    vandrel::semantic::DeclarationProvider provider(f.tree, f.text, "file:///large.pm", 1, &f.parents);
    auto links = provider.find_declaration(offset, 1);
    benchmark::DoNotOptimize(links);
  }
}
// 0: a lexical, 1: a subroutine call, 2: a method call.
BENCHMARK(BM_FindDeclaration_10kLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SymbolAtCursor_10kLines(benchmark::State& state) {
  const LargeFile& f = large_file();
  const std::size_t offsets[] = {f.variable_offset, f.call_offset, f.method_offset};
  const std::size_t offset = offsets[state.range(0)];
  for (auto _ : state) {
    const std::string package = vandrel::semantic::package_in_node(*f.tree, offset, "main");
    auto key = vandrel::semantic::symbol_at_cursor_with_source(*f.tree, offset, package, f.text);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_SymbolAtCursor_10kLines)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BuildParentMap_10kLines(benchmark::State& state) {
  const LargeFile& f = large_file();
  for (auto _ : state) {
    vandrel::semantic::ParentMap map;
    vandrel::semantic::DeclarationProvider::build_parent_map(*f.tree, map);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_BuildParentMap_10kLines)->Unit(benchmark::kMicrosecond);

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
