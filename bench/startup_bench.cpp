// Process start-up cost of the executable: spawn to exit for a print-only
// mode and for the server path up to the hand-over to the runtime (the
// banner). The executable is found next to this binary's build tree, or
// through VANDREL_BIN.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

std::string vandrel_path() {
  if (const char* path = std::getenv("VANDREL_BIN")) return path;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "src" / "vandrel").string();
}

// Spawns the executable with its output on /dev/null and waits for it.
bool spawn_and_wait(const std::string& path, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return true;
}

void run(benchmark::State& state, std::vector<std::string> args) {
  const std::string path = vandrel_path();
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("no executable at " + path).c_str());
    return;
  }
  for (auto _ : state) {
    if (!spawn_and_wait(path, args)) {
      state.SkipWithError("spawn failed");
      return;
    }
  }
}

void BM_StartupHealth(benchmark::State& state) { run(state, {"--health"}); }
void BM_StartupToServerHandOver(benchmark::State& state) { run(state, {}); }
void BM_StartupFeaturesJson(benchmark::State& state) { run(state, {"--features-json"}); }

BENCHMARK(BM_StartupHealth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToServerHandOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupFeaturesJson)->Unit(benchmark::kMillisecond);

} // namespace
