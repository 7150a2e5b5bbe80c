// Workspace discovery over large installed trees: the Perl library (mostly
// files with a Perl extension) and /usr/bin (mostly files with none, whose
// first line is read to tell the Perl scripts among them).
#include "workspace/discovery/discovery.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

// A committed checkout of 1,000 modules and 1,000 files without an
// extension (half of them Perl scripts, half text), listed by git.
void BM_DiscoveryGitCheckout(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("vandrel-bench-git-" + std::to_string(std::random_device{}()));
  for (int i = 0; i < 1000; ++i) {
    const fs::path dir = root / ("d" + std::to_string(i / 50));
    fs::create_directories(dir / "bin");
    std::ofstream(dir / ("M" + std::to_string(i) + ".pm")) << "package M" << i << ";\n1;\n";
    std::ofstream(dir / "bin" / ("tool" + std::to_string(i))) << (i % 2 ? "#!/usr/bin/env perl\nprint 1;\n"
                                                                        : "notes about the tool\n");
  }
  const std::string cmd = "cd '" + root.string() + "' && git init -q && git add -A && git -c user.email=b@b "
                          "-c user.name=b commit -q -m init >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("git not usable");
  std::size_t files = 0;
  while (state.KeepRunning()) {
    const auto found = vandrel::workspace::discover_perl_files_with_allowlist(root, {});
    files = found.files.size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(files);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_DiscoveryGitCheckout)->Unit(benchmark::kMillisecond);

} // namespace
