// Workspace discovery over large installed trees: the Perl library (mostly
// files with a Perl extension) and /usr/bin (mostly files with none, whose
// first line is read to tell the Perl scripts among them).
#include "workspace/discovery/discovery.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void walk_tree(benchmark::State& state, const char* root) {
  if (!std::filesystem::is_directory(root)) {
    state.SkipWithError("tree not installed");
    return;
  }
  std::size_t files = 0;
  for (auto _ : state) {
    const auto found = vandrel::workspace::walk_discovery_with_allowlist(root, {});
    files = found.files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(files);
}

void BM_DiscoveryWalkPerlLibrary(benchmark::State& state) { walk_tree(state, "/usr/share/perl5"); }
void BM_DiscoveryWalkUsrBin(benchmark::State& state) { walk_tree(state, "/usr/bin"); }

BENCHMARK(BM_DiscoveryWalkPerlLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoveryWalkUsrBin)->Unit(benchmark::kMillisecond);

} // namespace
