// The workspace indexing run over 1,000 files of the Perl library that ships
// with perl: discovery, decoding and parsing of every file, as after
// `initialized`. Reports the time of one run (per 1,000 files).
#include "workspace/coordinator/workspace_indexer.hpp"

#include "library_workspace.hpp"

#include "base/uri.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace {
using namespace vandrel::workspace;
using vandrel::bench::LibraryWorkspace;

void BM_WorkspaceIndexingRun1000Files(benchmark::State& state) {
  static LibraryWorkspace ws;
  if (ws.files() < 1000) {
    state.SkipWithError("fewer than 1,000 files in the Perl library");
    return;
  }
  const std::string uri = *vandrel::base::absolute_path_to_file_url(ws.root());
  std::size_t indexed = 0;
  for (auto _ : state) {
    auto coordinator = std::make_shared<IndexCoordinator>();
    IndexingCallbacks cb;
    cb.folders = [&] { return std::vector<IndexingFolder>{{uri, ws.root().string(), {}}}; };
    bool ready = false;
    cb.index_ready = [&](bool r) { ready = r; };
    IndexingOptions opts;
    opts.synchronous = true;
    WorkspaceIndexer indexer(coordinator, std::move(cb), std::move(opts));
    indexer.start();
    indexed = coordinator->index().counts().files;
    if (!ready) state.SkipWithError("the run did not end ready");
  }
  state.counters["files"] = static_cast<double>(indexed);
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(indexed), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WorkspaceIndexingRun1000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
