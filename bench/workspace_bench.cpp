// The workspace indexing run over 1,000 files of the Perl library that ships
// with perl: discovery, decoding and parsing of every file, as after
// `initialized`. Reports the time of one run (per 1,000 files).
#include "workspace/workspace_indexer.hpp"

#include "base/uri.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace {
namespace fs = std::filesystem;
using namespace vandrel::workspace;

// A temporary workspace holding copies of the first 1,000 .pm/.pl files of
// the library (copies: discovery does not follow links).
class LibraryWorkspace {
public:
  LibraryWorkspace() {
    root_ = fs::temp_directory_path() / ("vandrel-bench-ws-" + std::to_string(std::random_device{}()));
    std::vector<fs::path> sources;
    for (const char* dir : {"/usr/share/perl/5.36", "/usr/lib/x86_64-linux-gnu/perl/5.36",
                            "/usr/lib/x86_64-linux-gnu/perl-base"}) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ext = it->path().extension();
        if ((ext == ".pm" || ext == ".pl") && it->is_regular_file(ec)) sources.push_back(it->path());
      }
    }
    std::sort(sources.begin(), sources.end());
    for (std::size_t i = 0; i < sources.size() && files_ < 1000; ++i) {
      const auto target = root_ / ("f" + std::to_string(i)) / sources[i].filename();
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (fs::copy_file(sources[i], target, ec)) ++files_;
    }
  }
  ~LibraryWorkspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  std::size_t files() const { return files_; }

private:
  fs::path root_;
  std::size_t files_ = 0;
};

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
