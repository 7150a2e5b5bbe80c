// Process start-up cost of the executable: spawn to exit for a print-only
// mode and for the server path up to the hand-over to the runtime (the
// banner), and spawn to the `initialize` answer on stdio (manual time: the
// wait for the child to exit afterwards is not counted; median of five
// repetitions), with the number of shared libraries the server has mapped
// once it has answered. The executable is found next to this binary's build
// tree, or through VANDREL_BIN (to compare two builds in one run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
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

// The distinct shared objects a process has mapped.
int mapped_shared_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libraries;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    const std::string name = file.substr(file.rfind('/') + 1);
    if (name.find(".so") != std::string::npos) libraries.insert(file);
  }
  return static_cast<int>(libraries.size());
}

// Starts the server on pipes, sends `initialize` and reads until its whole
// answer has arrived; returns false on any failure. `libraries` gets the
// number of shared libraries mapped at that point.
bool time_to_initialize_answer(const std::string& path, double& seconds, int& libraries) {
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (::pipe2(from_child, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}})";
  const std::string request = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  bool ok = rc == 0 && ::write(to_child[1], request.data(), request.size()) == static_cast<ssize_t>(request.size());
  std::string received;
  std::size_t wanted = std::string::npos;
  while (ok) {
    pollfd pfd{from_child[0], POLLIN, 0};
    if (::poll(&pfd, 1, 10000) <= 0) { ok = false; break; }
    char chunk[8192];
    const ssize_t n = ::read(from_child[0], chunk, sizeof chunk);
    if (n <= 0) { ok = false; break; }
    received.append(chunk, static_cast<std::size_t>(n));
    const auto header_end = received.find("\r\n\r\n");
    if (wanted == std::string::npos && header_end != std::string::npos) {
      wanted = header_end + 4 + std::strtoul(received.c_str() + std::strlen("Content-Length: "), nullptr, 10);
    }
    if (wanted != std::string::npos && received.size() >= wanted) break;
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (ok) libraries = mapped_shared_libraries(pid);
  ::close(to_child[1]); // end of input: the server stops
  ::close(from_child[0]);
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return ok;
}

void BM_StartupToInitializeAnswer(benchmark::State& state) {
  const std::string path = vandrel_path();
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("no executable at " + path).c_str());
    return;
  }
  int libraries = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!time_to_initialize_answer(path, seconds, libraries)) {
      state.SkipWithError("no initialize answer");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["shared_libraries"] = libraries;
}

// The floor any executable pays on this machine at this moment (fork, exec,
// the loader, exit): on a shared machine the start-up figures read best as
// multiples of it.
void BM_StartupBaseline_BinTrue(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!spawn_and_wait("/bin/true", {})) {
      state.SkipWithError("spawn failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_StartupHealth(benchmark::State& state) { run(state, {"--health"}); }
void BM_StartupToServerHandOver(benchmark::State& state) { run(state, {}); }
void BM_StartupFeaturesJson(benchmark::State& state) { run(state, {"--features-json"}); }

BENCHMARK(BM_StartupBaseline_BinTrue)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupHealth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToServerHandOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupFeaturesJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToInitializeAnswer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
