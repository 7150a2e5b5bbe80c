// The diagnostics provider: one run on a 10,000-line module (the full
// publication's cost after the debounce window), and throughput over the
// Perl library and, when VANDREL_CPAN_FILES names a list of paths (as
// tools/cpan-corpus/list-files writes), over that CPAN corpus. Trees are
// parsed beforehand: only the provider is timed.
#include "dense_module.hpp"
#include "ide/diagnostics/provider.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"
#include "perl_corpus.hpp"
#include "semantic/scope/scope_analyzer.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace dx = vandrel::ide::diagnostics;

std::string diagnostics_bench_module() { return vandrel::bench::ten_thousand_line_module(); }

struct ParsedFile {
  std::string text;
  vandrel::parser::ParseOutcome outcome;
};

std::vector<std::unique_ptr<ParsedFile>> parse_all(const std::vector<std::string>& texts, std::size_t& bytes) {
  std::vector<std::unique_ptr<ParsedFile>> out;
  bytes = 0;
  for (const auto& t : texts) {
    auto f = std::make_unique<ParsedFile>();
    f->text = t;
    f->outcome = vandrel::parser::parse(vandrel::lexer::code_slice(f->text));
    if (f->outcome.fatal) continue;
    bytes += f->text.size();
    out.push_back(std::move(f));
  }
  return out;
}

void run_corpus(benchmark::State& state, const std::vector<std::unique_ptr<ParsedFile>>& files, std::size_t bytes) {
  for (auto _ : state) {
    std::size_t count = 0;
    for (const auto& f : files)
      count += dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(f->outcome.tree, f->outcome.errors,
                                                                                     f->text)
                   .size();
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_Diagnostics_TenThousandLines(benchmark::State& state) {
  const std::string text = diagnostics_bench_module();
  const auto outcome = vandrel::parser::parse(text);
  for (auto _ : state) {
    auto list = dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text);
    benchmark::DoNotOptimize(list.data());
  }
}

// The provider as a keystroke's full publication runs it on that module:
// the document's symbol table already built, what the last run learned
// (clean statements, the scope analysis's subs) remembered, one statement
// changed since (its key differs from the last run's).
void BM_Diagnostics_TenThousandLines_AfterEdit(benchmark::State& state) {
  const std::string text = diagnostics_bench_module();
  const auto outcome = vandrel::parser::parse(text);
  const auto table = vandrel::semantic::extract_symbols(text, outcome.tree);
  std::vector<dx::StatementKey> versions[2] = {dx::statement_keys(outcome.tree, text), {}};
  versions[1] = versions[0];
  versions[1][versions[1].size() / 2].key += 1;
  dx::CleanStatements clean;
  vandrel::semantic::ScopeMemo memo;
  dx::ProviderOptions options;
  options.symbol_table = &table;
  options.clean_statements = &clean;
  options.scope_memo = &memo;
  options.statements = &versions[0];
  dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text, options);
  std::size_t version = 0;
  for (auto _ : state) {
    options.statements = &versions[++version % 2];
    auto list = dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text,
                                                                                      options);
    benchmark::DoNotOptimize(list.data());
  }
}

// The statement keys and node index a full publication makes of that
// module's tree on every run, in one walk.
void BM_Diagnostics_KeyedTree_TenThousandLines(benchmark::State& state) {
  const std::string text = diagnostics_bench_module();
  const auto outcome = vandrel::parser::parse(text);
  for (auto _ : state) {
    auto keyed = dx::keyed_tree(outcome.tree, text);
    benchmark::DoNotOptimize(keyed.statements.data());
  }
}

// Minified or generated code: a megabyte of statements on one line (the
// text the server's one-megabyte-line benchmark edits).
void BM_Diagnostics_OneMegabyteLine(benchmark::State& state) {
  std::string text = "my $broken = ;\n";
  for (int i = 0; text.size() < 1'000'000; ++i) text += "my $v" + std::to_string(i) + "=" + std::to_string(i) + ";";
  text += "\n";
  const auto outcome = vandrel::parser::parse(text);
  for (auto _ : state) {
    auto list = dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_Diagnostics_PerlLibrary(benchmark::State& state) {
  const auto& corpus = vandrel::bench::perl_library();
  if (corpus.files.empty()) {
    state.SkipWithError(vandrel::bench::kPerlCorpusMissing);
    return;
  }
  std::size_t bytes = 0;
  static const auto files = parse_all(corpus.files, bytes);
  static const std::size_t total = bytes;
  run_corpus(state, files, total);
}

void BM_Diagnostics_CpanCorpus(benchmark::State& state) {
  const char* list = std::getenv("VANDREL_CPAN_FILES");
  if (!list) {
    state.SkipWithError("VANDREL_CPAN_FILES (a list of paths, one per line) is not set");
    return;
  }
  static const auto texts = [list] {
    std::vector<std::string> out;
    std::ifstream in(list);
    for (std::string path; std::getline(in, path);) {
      std::ifstream file(path, std::ios::binary);
      if (!file) continue;
      std::ostringstream buf;
      buf << file.rdbuf();
      std::string text = std::move(buf).str();
      if (!vandrel::corpus::is_valid_utf8(text)) text = vandrel::corpus::repair_utf8(text);
      out.push_back(std::move(text));
    }
    return out;
  }();
  std::size_t bytes = 0;
  static const auto files = parse_all(texts, bytes);
  static const std::size_t total = bytes;
  run_corpus(state, files, total);
}

} // namespace

BENCHMARK(BM_Diagnostics_TenThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diagnostics_TenThousandLines_AfterEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diagnostics_KeyedTree_TenThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diagnostics_OneMegabyteLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diagnostics_PerlLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Diagnostics_CpanCorpus)->Unit(benchmark::kMillisecond)->Iterations(3);
