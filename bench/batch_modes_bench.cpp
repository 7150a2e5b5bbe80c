// Batch modes start to exit, as a user runs them: `--doctor` on an empty
// workspace (the interpreter's version probe included) and `--kestro-facts`
// over the Perl library seen as a repository's lib/ (one test script per
// run). The executable is found next to this binary's build tree, or through
// VANDREL_BIN.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string batch_vandrel_path() {
  if (const char* path = std::getenv("VANDREL_BIN")) return path;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "src" / "vandrel").string();
}

// A fresh directory under the system's temporary one, removed at the end.
struct BenchDir {
  std::filesystem::path path;
  BenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vandrel-bench-XXXXXX").string();
    if (::mkdtemp(templ.data())) path = templ;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Runs `command` through the shell in `dir`, output discarded.
bool run_in(const std::filesystem::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_DoctorStartToExit(benchmark::State& state) {
  const std::string vandrel = batch_vandrel_path();
  BenchDir dir;
  if (!std::filesystem::exists(vandrel) || dir.path.empty()) {
    state.SkipWithError("no executable or no temporary directory");
    return;
  }
  for (auto _ : state) {
    if (!run_in(dir.path, "exec '" + vandrel + "' --doctor")) {
      state.SkipWithError("--doctor failed");
      return;
    }
  }
}
BENCHMARK(BM_DoctorStartToExit)->Unit(benchmark::kMillisecond);

void BM_KestroFactsPerlLibrary(benchmark::State& state) {
  const std::string vandrel = batch_vandrel_path();
  const std::filesystem::path library = "/usr/share/perl/5.36";
  BenchDir dir;
  if (!std::filesystem::exists(vandrel) || !std::filesystem::is_directory(library) || dir.path.empty()) {
    state.SkipWithError("no executable or no Perl library");
    return;
  }
  std::filesystem::create_directory_symlink(library, dir.path / "lib");
  std::filesystem::create_directories(dir.path / "t");
  std::ofstream(dir.path / "t" / "Getopt-Long.t") << "use Test::More;\nuse Getopt::Long;\nok(GetOptions());\n";
  for (auto _ : state) {
    if (!run_in(dir.path, "exec '" + vandrel + "' --kestro-facts --kestro-out packet.json")) {
      state.SkipWithError("--kestro-facts failed");
      return;
    }
  }
}
BENCHMARK(BM_KestroFactsPerlLibrary)->Unit(benchmark::kMillisecond);

} // namespace
