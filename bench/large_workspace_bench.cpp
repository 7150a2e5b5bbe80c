// The workspace index on a large workspace (44.7 MiB, 4,100+ files, built by
// tools/workspace-corpus/assemble into the directory VANDREL_LARGE_WS
// names): the indexing run on all cores and on one, its heap, and the
// latency distribution (p50, p99) of the name queries, the fact queries and
// of re-indexing one edited file in the full index. Skipped when VANDREL_LARGE_WS is not set.
#include "workspace/coordinator/workspace_indexer.hpp"

#include "base/uri.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
using namespace vandrel::workspace;
using Clock = std::chrono::steady_clock;

std::size_t large_ws_heap_in_use() { return mallinfo2().uordblks; }

const char* large_workspace() {
  const char* dir = std::getenv("VANDREL_LARGE_WS");
  return dir && *dir ? dir : nullptr;
}

std::shared_ptr<IndexCoordinator> index_workspace(const std::string& root, unsigned threads, bool* ready) {
  auto coordinator = std::make_shared<IndexCoordinator>();
  IndexingCallbacks cb;
  const std::string uri = *vandrel::base::absolute_path_to_file_url(root);
  cb.folders = [uri, root] { return std::vector<IndexingFolder>{{uri, root, {}}}; };
  cb.index_ready = [ready](bool r) { *ready = r; };
  IndexingOptions opts;
  opts.synchronous = true;
  opts.threads = threads;
  WorkspaceIndexer indexer(coordinator, std::move(cb), std::move(opts));
  indexer.start();
  return coordinator;
}

// Arg 0: all cores; otherwise that many threads.
void BM_LargeWorkspace_IndexingRun(benchmark::State& state) {
  const char* root = large_workspace();
  if (!root) {
    state.SkipWithError("set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)");
    return;
  }
  std::size_t files = 0, symbols = 0;
  double heap = 0, documents = 0, wall_ms = 0, facts_bytes = 0;
  for (auto _ : state) {
    const std::size_t before = large_ws_heap_in_use();
    bool ready = false;
    const auto start = Clock::now();
    auto coordinator = index_workspace(root, static_cast<unsigned>(state.range(0)), &ready);
    wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.PauseTiming();
    if (!ready) state.SkipWithError("the run did not end ready");
    const auto counts = coordinator->index().counts();
    facts_bytes = static_cast<double>(coordinator->index().semantic_facts().memory_bytes());
    files = counts.files;
    symbols = counts.symbols;
    heap = static_cast<double>(large_ws_heap_in_use() - before);
    // The stored texts' share: drop them and see what goes.
    const std::size_t with_documents = large_ws_heap_in_use();
    coordinator->index().document_store().modify([](vandrel::workspace::DocumentStore::Map& docs) { docs.clear(); });
    documents = static_cast<double>(with_documents - large_ws_heap_in_use());
    coordinator.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["symbols"] = static_cast<double>(symbols);
  state.counters["symbol_limit_share"] = static_cast<double>(symbols) / 500'000.0;
  state.counters["heap_MiB"] = heap / (1024.0 * 1024.0);
  state.counters["documents_MiB"] = documents / (1024.0 * 1024.0);
  state.counters["facts_MiB"] = facts_bytes / (1024.0 * 1024.0);
  state.counters["entries_and_maps_MiB"] = (heap - documents) / (1024.0 * 1024.0);
  state.counters["ms_per_1000_files"] = wall_ms * 1000.0 / static_cast<double>(std::max<std::size_t>(files, 1));
}
BENCHMARK(BM_LargeWorkspace_IndexingRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

struct Percentiles {
  double p50 = 0, p99 = 0;
};
Percentiles percentiles(std::vector<double> micros) {
  if (micros.empty()) return {};
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
  return {at(0.50), at(0.99)};
}

// One pass over a sample of 2,000 of the workspace's symbols: each query
// timed on its own; the counters are microseconds.
void BM_LargeWorkspace_QueryLatency(benchmark::State& state) {
  const char* root = large_workspace();
  if (!root) {
    state.SkipWithError("set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)");
    return;
  }
  bool ready = false;
  static std::shared_ptr<IndexCoordinator> coordinator = index_workspace(root, 0, &ready);
  WorkspaceIndex& index = coordinator->index();
  auto symbols = index.all_symbols();
  std::mt19937 random(42);
  std::shuffle(symbols.begin(), symbols.end(), random);
  symbols.resize(std::min<std::size_t>(symbols.size(), 2000));

  std::vector<double> definition, references, search, members, usages, reindex, fact_definitions, symbol_at,
      visible_at;
  const auto time = [](std::vector<double>& into, auto&& query) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(query());
    into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  };
  std::size_t edits = 0;
  for (auto _ : state) {
    for (const auto& s : symbols) {
      const std::string name = s.qualified_name.value_or(s.name);
      time(definition, [&] { return index.find_definition(name); });
      time(references, [&] { return index.find_references(s.name); });
      time(search, [&] { return index.search_source_symbols(s.name); });
      time(members, [&] { return index.get_package_members(s.container_name.value_or("main")); });
      time(usages, [&] { return index.count_usages(name); });
    }
    // The fact queries, each under the fact store's read locks as a request
    // takes them: ranked definitions of a name, the entity at a declaration's
    // start, the names visible there.
    for (const auto& s : symbols) {
      const auto file = hash_uri_to_file_id(s.uri);
      const auto offset = static_cast<std::uint32_t>(s.range.start.byte);
      index.with_semantic_queries_for_uri(s.uri, [&](const queries::WorkspaceSemanticQueries& q) {
        const auto from = s.name.find_first_not_of("$@%&*");
        const std::string bare = from == std::string::npos ? s.name : s.name.substr(from);
        time(fact_definitions, [&] { return q.definitions(bare, {std::nullopt, std::pair{offset, file}}); });
        time(symbol_at, [&] { return q.symbol_at(file, offset); });
        time(visible_at, [&] { return q.visible_symbols_at(file, offset); });
        return 0;
      });
    }
    // Re-indexing one edited file of the full index: a changed text each time.
    for (std::size_t i = 0; i < 50; ++i) {
      const auto& s = symbols[i % symbols.size()];
      auto text = index.document_store().get_text(s.uri);
      if (!text) continue;
      *text += "\n# edit " + std::to_string(++edits) + "\n";
      time(reindex, [&] { return index.index_file_with_generation(s.uri, *text, 0).has_value(); });
    }
  }
  const auto report = [&](const char* name, const std::vector<double>& micros) {
    const auto p = percentiles(micros);
    state.counters[std::string(name) + "_p50_us"] = p.p50;
    state.counters[std::string(name) + "_p99_us"] = p.p99;
  };
  report("find_definition", definition);
  report("find_references", references);
  report("search_source_symbols", search);
  report("get_package_members", members);
  report("count_usages", usages);
  report("reindex_one_file", reindex);
  report("definitions", fact_definitions);
  report("symbol_at", symbol_at);
  report("visible_symbols_at", visible_at);
}
BENCHMARK(BM_LargeWorkspace_QueryLatency)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
