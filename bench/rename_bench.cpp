// Rename latency: prepareRename and a lexical rename in Debian's
// `Mojo/DOM.pm` and in a generated 10,000-line file, and a sub with 500
// uses across a workspace of many files (indexing outside the timed region).
// Besides the mean, each reports the p50 and p99 of its calls (wall and
// thread CPU, milliseconds): the latency goals are percentiles, and a mean
// hides the slow tail a cache miss or a rebuilt memo would leave.
#include "ide/rename/rename_plan.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/symbols/symbol_table.hpp"
#include "workspace/index/workspace_index.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

namespace rn = vandrel::ide::rename;

// The tree and the symbol table the server keeps for an open document.
struct RenameDoc {
  std::string uri;
  std::string text;
  std::unique_ptr<vandrel::parser::Node> tree;
  std::unique_ptr<vandrel::semantic::SymbolTable> table;
};

RenameDoc rename_bench_doc(std::string uri, std::string text) {
  RenameDoc d{std::move(uri), std::move(text), nullptr, nullptr};
  d.tree = std::make_unique<vandrel::parser::Node>(vandrel::parser::parse(d.text).tree);
  d.table = std::make_unique<vandrel::semantic::SymbolTable>(vandrel::semantic::extract_symbols(d.text, *d.tree));
  return d;
}

const RenameDoc* rename_mojo_dom() {
  static const RenameDoc* doc = [] () -> const RenameDoc* {
    std::ifstream in("/usr/share/perl5/Mojo/DOM.pm", std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream s;
    s << in.rdbuf();
    return new RenameDoc(rename_bench_doc("file:///usr/share/perl5/Mojo/DOM.pm", std::move(s).str()));
  }();
  return doc;
}

// 10,000 lines: subs with lexicals, calls between them.
const RenameDoc& rename_large_file() {
  static const RenameDoc& doc = *[] {
    std::string text = "use strict;\nuse warnings;\nmy $total = 0;\n";
    for (int i = 0; text.size() < 400000 && i < 1200; ++i) {
      const std::string n = std::to_string(i);
      text += "sub f" + n + " {\n  my ($x, $y) = @_;\n  my @list = ($x, $y);\n  my %seen;\n"
              "  for my $v (@list) { $seen{$v}++ }\n  $total += scalar(@list) + $#list;\n"
              "  return f" + std::to_string(i == 0 ? 0 : i - 1) + "($x) if $x > 100;\n  return $x + $y;\n}\n";
    }
    while (std::count(text.begin(), text.end(), '\n') < 10000) text += "$total++;\n";
    return new RenameDoc(rename_bench_doc("file:///bench/large.pl", std::move(text)));
  }();
  return doc;
}

// Times each call of one run: wall clock and the calling thread's CPU (which
// other load on a shared machine disturbs less).
class CallTimes {
 public:
  explicit CallTimes(std::size_t expected) {
    wall_.reserve(expected);
    cpu_.reserve(expected);
  }
  template <class F>
  void time(F&& call) {
    const double cpu0 = thread_cpu_ms();
    const auto wall0 = std::chrono::steady_clock::now();
    call();
    wall_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count());
    cpu_.push_back(thread_cpu_ms() - cpu0);
  }
  void report(benchmark::State& state) const {
    state.counters["p50_ms"] = percentile(wall_, 0.50);
    state.counters["p99_ms"] = percentile(wall_, 0.99);
    state.counters["cpu_p50_ms"] = percentile(cpu_, 0.50);
    state.counters["cpu_p99_ms"] = percentile(cpu_, 0.99);
    state.counters["calls"] = static_cast<double>(wall_.size());
  }

 private:
  static double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  // Nearest rank: with fewer than 100 calls the p99 is the slowest.
  static double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    const auto k = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
  }
  std::vector<double> wall_, cpu_;
};

std::size_t rename_bench_offset(const std::string& text, std::uint32_t line, std::uint32_t character) {
  std::size_t at = 0;
  for (std::uint32_t l = 0; l < line && at != std::string::npos; ++l) at = text.find('\n', at) + 1;
  return std::min(text.size(), at + character);
}

void rename_bench_run(benchmark::State& state, const RenameDoc& doc, std::size_t offset, const char* name,
                const vandrel::workspace::WorkspaceIndex* index = nullptr) {
  rn::RenameContext context;
  context.document = vandrel::ide::navigation::NavigationDocument{doc.uri, doc.text, doc.tree.get(), doc.table.get()};
  context.services.index = index;
  context.index_state = index ? rn::RenameIndexState::Ready : rn::RenameIndexState::Absent;
  context.text_of = [index](const std::string& uri) -> std::optional<std::string> {
    if (!index) return std::nullopt;
    return index->document_store().get_text(uri);
  };
  CallTimes times(4096);
  for (auto _ : state) {
    times.time([&] {
      auto outcome = rn::plan_rename(context, offset, name);
      if (outcome.status != rn::RenameStatus::Edits) state.SkipWithError("no edits");
      benchmark::DoNotOptimize(outcome);
    });
  }
  times.report(state);
}

void prepare_rename_bench_run(benchmark::State& state, const RenameDoc& doc, std::size_t offset) {
  CallTimes times(4096);
  for (auto _ : state) times.time([&] { benchmark::DoNotOptimize(rn::prepare_rename(doc.text, doc.tree.get(), offset)); });
  times.report(state);
}

void BM_PrepareRenameMojoDom(benchmark::State& state) {
  const auto* doc = rename_mojo_dom();
  if (!doc) return state.SkipWithError("Mojo/DOM.pm is not installed");
  prepare_rename_bench_run(state, *doc, rename_bench_offset(doc->text, 34, 6));
}
BENCHMARK(BM_PrepareRenameMojoDom)->Unit(benchmark::kMicrosecond);

void BM_RenameLexicalMojoDom(benchmark::State& state) {
  const auto* doc = rename_mojo_dom();
  if (!doc) return state.SkipWithError("Mojo/DOM.pm is not installed");
  rename_bench_run(state, *doc, rename_bench_offset(doc->text, 34, 6), "t");
}
BENCHMARK(BM_RenameLexicalMojoDom)->Unit(benchmark::kMicrosecond);

void BM_RenameSubMojoDom(benchmark::State& state) {
  const auto* doc = rename_mojo_dom();
  if (!doc) return state.SkipWithError("Mojo/DOM.pm is not installed");
  // The package's name needs the index: the file alone in it.
  static vandrel::workspace::WorkspaceIndex* index = [&] {
    auto* idx = new vandrel::workspace::WorkspaceIndex;
    (void)idx->index_file_with_generation(doc->uri, doc->text, 1);
    return idx;
  }();
  rename_bench_run(state, *doc, rename_bench_offset(doc->text, 271, 5), "_child_list", index);
}
BENCHMARK(BM_RenameSubMojoDom)->Unit(benchmark::kMicrosecond);

void BM_PrepareRenameLargeFile(benchmark::State& state) {
  const auto& doc = rename_large_file();
  prepare_rename_bench_run(state, doc, doc.text.rfind("my ($x") + 5);
}
BENCHMARK(BM_PrepareRenameLargeFile)->Unit(benchmark::kMicrosecond);

void BM_RenameLexicalLargeFile(benchmark::State& state) {
  const auto& doc = rename_large_file();
  rename_bench_run(state, doc, doc.text.rfind("my ($x") + 5, "first");
}
BENCHMARK(BM_RenameLexicalLargeFile)->Unit(benchmark::kMicrosecond);

// A sub with 500 uses: 100 files of 5 calls each, plus its module.
void BM_RenameSubFiveHundredUses(benchmark::State& state) {
  static vandrel::workspace::WorkspaceIndex* index = [] {
    auto* idx = new vandrel::workspace::WorkspaceIndex;
    (void)idx->index_file_with_generation("file:///w/lib/Shared.pm", "package Shared;\nsub helper { 1 }\n1;\n", 1);
    for (int i = 0; i < 100; ++i) {
      std::string text = "use Shared;\n";
      for (int k = 0; k < 5; ++k) text += "Shared::helper(" + std::to_string(k) + ");\n";
      (void)idx->index_file_with_generation("file:///w/bin/s" + std::to_string(i) + ".pl", text, 1);
    }
    return idx;
  }();
  static const RenameDoc doc = rename_bench_doc("file:///w/lib/Shared.pm", "package Shared;\nsub helper { 1 }\n1;\n");
  rename_bench_run(state, doc, rename_bench_offset(doc.text, 1, 5), "assist", index);
}
// At least a few hundred calls, for a p99 that is not simply the slowest.
BENCHMARK(BM_RenameSubFiveHundredUses)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
