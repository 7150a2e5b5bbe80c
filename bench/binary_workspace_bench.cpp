// Every installed Perl module tree (their .pm, .pl and .t files, copied with
// their paths into one temporary folder) as one workspace, through the real
// binary over pipes:
// - spawn to "vandrel/index-ready", and the server's peak resident memory
//   then (medians of five);
// - definition, references and hover at 150 real call sites of those files
//   (and completion after them when VANDREL_BENCH_COMPLETION is set: one
//   letter into a name it may list tens of thousands of workspace names),
//   each file opened and its diagnostics waited for first: method calls, the
//   common names `new` and `value`, dynamic method names (`$self->$attr(`),
//   qualified and plain calls, a builtin (`defined(`), a call named in a
//   comment and module names after `use`. Counters: p50, p99 and the worst in
//   milliseconds per request, and p50/p99 of the CPU the server's threads
//   spent on each (`cpu_`: a loaded machine stretches the wall clock, not
//   the work); the slowest sites are printed on stderr, by wall clock and
//   by the server's CPU.
// VANDREL_BIN picks another build. VANDREL_LARGE_WS names a folder to use as
// the workspace instead (tools/workspace-corpus/assemble makes one), read in
// place and left as it is. VANDREL_BENCH_SITES names a file to write every
// request's wall clock and server CPU to, one line each, in the order made;
// VANDREL_BENCH_ANSWERS names a file to write every answer to, one line each
// in the same order, to compare two builds' answers. VANDREL_BENCH_SETTLE
// waits, after each file's diagnostics, until the server's threads are idle
// (the work an open starts, done in the background, is then charged to no
// request): the requests' own work, to compare builds on a loaded machine.
// VANDREL_BENCH_THREADS adds to each line of VANDREL_BENCH_SITES the
// request's start (steady clock, seconds: perf's `--clockid mono`) and the
// CPU each of the server's threads spent meanwhile, by thread name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "binary_session.hpp"

namespace {

using nlohmann::json;
using vandrel::bench::BinarySession;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class InstalledPerlWorkspace {
 public:
  InstalledPerlWorkspace() {
    if (const char* large = std::getenv("VANDREL_LARGE_WS"); large && *large) {
      root_ = large;
      owned_ = false;
      std::error_code ec;
      for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ext = it->path().extension();
        if (ext != ".pm" && ext != ".pl" && ext != ".t") continue;
        if (!it->is_regular_file(ec) || it->file_size(ec) >= 2'000'000) continue;
        ++files_;
        bytes_ += it->file_size(ec);
        paths_.push_back(it->path());
      }
      std::sort(paths_.begin(), paths_.end());
      return;
    }
    root_ = fs::temp_directory_path() / ("vandrel-bench-perl-" + std::to_string(std::random_device{}()));
    std::set<fs::path> seen;
    for (const char* dir : {"/usr/share/perl", "/usr/lib/x86_64-linux-gnu/perl", "/usr/lib/x86_64-linux-gnu/perl-base",
                            "/usr/share/perl5", "/usr/lib/x86_64-linux-gnu/perl5", "/usr/local/share/perl",
                            "/usr/local/lib/x86_64-linux-gnu/perl"}) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ext = it->path().extension();
        if (ext != ".pm" && ext != ".pl" && ext != ".t") continue;
        if (!it->is_regular_file(ec) || it->file_size(ec) >= 2'000'000) continue;
        const auto real = fs::canonical(it->path(), ec);
        if (ec || !seen.insert(real).second) continue;
        const auto target = root_ / real.relative_path();
        fs::create_directories(target.parent_path(), ec);
        if (fs::copy_file(real, target, ec)) {
          ++files_;
          bytes_ += fs::file_size(target, ec);
          paths_.push_back(target);
        }
      }
    }
    std::sort(paths_.begin(), paths_.end());
  }
  ~InstalledPerlWorkspace() {
    std::error_code ec;
    if (owned_) fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  const std::vector<fs::path>& paths() const { return paths_; }
  std::size_t files() const { return files_; }
  std::size_t bytes() const { return bytes_; }

 private:
  fs::path root_;
  std::vector<fs::path> paths_;
  std::size_t files_ = 0, bytes_ = 0;
  bool owned_ = true; // a copy this run made, removed at the end
};

InstalledPerlWorkspace& installed_workspace() {
  static InstalledPerlWorkspace ws;
  return ws;
}

json initialize_params(const fs::path& root) {
  const std::string uri = *vandrel::base::absolute_path_to_file_url(root.string());
  return {{"processId", nullptr},
          {"rootUri", uri},
          {"capabilities", {{"window", {{"workDoneProgress", true}}}}},
          {"workspaceFolders", json::array({{{"uri", uri}, {"name", "perl"}}})}};
}

bool wait_ready(BinarySession& session) {
  const auto ready = session.wait_for(
      [](const json& m) { return m.value("method", "") == "vandrel/index-ready" && m["params"].value("ready", false); },
      std::chrono::minutes(3));
  return ready.has_value();
}

void BM_Binary_InstalledPerl_IndexReady(benchmark::State& state) {
  auto& ws = installed_workspace();
  double peak = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto session = BinarySession::start(initialize_params(ws.root()));
    if (!session || !wait_ready(*session)) {
      state.SkipWithError("the index did not become ready");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    peak = vandrel::bench::proc_peak_mib(session->pid());
  }
  state.counters["peak_MiB"] = peak;
  state.counters["files"] = static_cast<double>(ws.files());
  state.counters["MiB"] = static_cast<double>(ws.bytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Binary_InstalledPerl_IndexReady)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

struct Site {
  std::string kind;
  fs::path file;
  int line = 0;
  int character = 0;
  std::string word;
};

struct SiteKind {
  std::string name;
  std::regex pattern; // group 1: the word the request is made on
  std::size_t wanted;
  bool comment_only = false;
};

bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Call sites of each kind, at most one per file and kind, spread over the
// sorted file list by a stride so every tree contributes.
std::vector<Site> collect_sites(const std::vector<fs::path>& paths) {
  std::vector<SiteKind> kinds;
  kinds.push_back({"method", std::regex(R"(->([a-z_][a-z0-9_]{3,})\()"), 40});
  kinds.push_back({"new", std::regex(R"(->(new)\()"), 10});
  kinds.push_back({"value", std::regex(R"(->(value)\()"), 10});
  kinds.push_back({"dynamic", std::regex(R"(\$self->\$(\w+)\()"), 10});
  kinds.push_back({"qualified", std::regex(R"(\b([A-Z]\w*(?:::\w+)+)\()"), 20});
  kinds.push_back({"plain", std::regex(R"(^\s+(?:my \S+ = |return )?([a-z_][a-z0-9_]{3,})\()"), 20});
  kinds.push_back({"builtin", std::regex(R"(\b(defined)\()"), 10});
  kinds.push_back({"comment", std::regex(R"(^\s*#.*\b([a-z_]\w{2,})\(\))"), 10, true});
  kinds.push_back({"use", std::regex(R"(^use ([A-Z]\w*(?:::\w+)+))"), 20});
  std::vector<Site> sites;
  std::map<std::string, std::size_t> taken;
  const std::size_t stride = std::max<std::size_t>(1, paths.size() / 400);
  for (std::size_t pass = 0; pass < stride; ++pass) {
    for (std::size_t i = pass; i < paths.size(); i += stride) {
      // An editor sends UTF-8: files in other encodings are not opened.
      if (!vandrel::base::is_valid_utf8(read_file(paths[i]))) continue;
      std::ifstream in(paths[i]);
      std::string line;
      std::set<std::string> done_here;
      bool in_pod = false;
      for (int n = 0; std::getline(in, line); ++n) {
        if (line.rfind("=", 0) == 0) in_pod = line.rfind("=cut", 0) != 0;
        if (in_pod || line.rfind("__END__", 0) == 0 || !ascii(line) || line.size() > 300) continue;
        for (const auto& kind : kinds) {
          if (taken[kind.name] >= kind.wanted || done_here.count(kind.name)) continue;
          std::smatch m;
          if (!std::regex_search(line, m, kind.pattern)) continue;
          if (!kind.comment_only && line.find('#') != std::string::npos &&
              line.find('#') < static_cast<std::size_t>(m.position(1)))
            continue;
          sites.push_back({kind.name, paths[i], n, static_cast<int>(m.position(1)) + 1, m[1].str()});
          ++taken[kind.name];
          done_here.insert(kind.name);
        }
      }
    }
  }
  return sites;
}

// CPU time of all the process's threads so far, in milliseconds (the
// scheduler's nanosecond counts, unlike /proc/PID/stat's clock ticks).
// Each thread's run time so far (ns), by thread id.
std::map<std::string, double> threads_cpu_ns(int pid) {
  std::map<std::string, double> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream stat(it->path() / "schedstat");
    double run = 0;
    if (stat >> run) out[it->path().filename().string()] = run;
  }
  return out;
}

// The server's CPU between two readings, thread by thread: a thread that
// ended in between would make a difference of sums negative, so only the
// threads alive at the end count (one that ended loses its last share).
double threads_cpu_ms_since(const std::map<std::string, double>& before, int pid) {
  double ns = 0;
  for (const auto& [tid, run] : threads_cpu_ns(pid)) {
    const auto it = before.find(tid);
    ns += run - (it == before.end() ? 0 : it->second);
  }
  return ns / 1e6;
}

// Each thread's CPU since `before`, summed by thread name (ms).
std::map<std::string, double> cpu_by_name_since(const std::map<std::string, double>& before, int pid) {
  std::map<std::string, double> out;
  for (const auto& [tid, run] : threads_cpu_ns(pid)) {
    const auto it = before.find(tid);
    const double ms = (run - (it == before.end() ? 0 : it->second)) / 1e6;
    if (ms < 0.05) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
    std::string name;
    std::getline(comm, name);
    out[name] += ms;
  }
  return out;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void BM_Binary_InstalledPerl_Navigation(benchmark::State& state) {
  auto& ws = installed_workspace();
  const auto sites = collect_sites(ws.paths());
  std::map<std::string, std::vector<double>> samples, cpu_samples;
  struct Slow {
    double ms;
    double cpu_ms;
    std::string what;
  };
  std::vector<Slow> slow;
  std::ofstream each;
  if (const char* path = std::getenv("VANDREL_BENCH_SITES"); path && *path) each.open(path);
  std::ofstream answers;
  const bool with_completion = std::getenv("VANDREL_BENCH_COMPLETION") != nullptr;
  if (const char* path = std::getenv("VANDREL_BENCH_ANSWERS"); path && *path) answers.open(path);
  const bool settle = std::getenv("VANDREL_BENCH_SETTLE") != nullptr;
  for (auto _ : state) {
    auto session = BinarySession::start(initialize_params(ws.root()));
    if (!session || !wait_ready(*session)) {
      state.SkipWithError("the index did not become ready");
      return;
    }
    vandrel::bench::wait_until_idle(session->pid());
    for (const auto& site : sites) {
      const std::string uri = *vandrel::base::absolute_path_to_file_url(site.file.string());
      session->notify("textDocument/didOpen", vandrel::bench::open_params(uri, read_file(site.file)));
      session->wait_for_diagnostics(uri, 1, std::nullopt, std::chrono::seconds(30));
      if (settle) vandrel::bench::wait_until_idle(session->pid(), std::chrono::milliseconds(200));
      const json at = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", site.line}, {"character", site.character}}}};
      json references = at;
      references["context"] = {{"includeDeclaration", true}};
      std::vector<std::pair<const char*, json>> requests{
          {"textDocument/definition", at}, {"textDocument/references", references}, {"textDocument/hover", at}};
      if (with_completion) requests.emplace_back("textDocument/completion", at);
      for (const auto& [method, params] : requests) {
        const auto cpu_before = threads_cpu_ns(session->pid());
        const auto start = Clock::now();
        const auto answer = session->request(method, params);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        samples[method].push_back(ms);
        const double cpu = threads_cpu_ms_since(cpu_before, session->pid());
        cpu_samples[method].push_back(cpu);
        slow.push_back({ms, cpu,
                        std::string(method) + " " + site.kind + " " + site.word + " " +
                            site.file.lexically_relative(ws.root()).string() + ":" + std::to_string(site.line + 1) +
                            ":" + std::to_string(site.character)});
        if (each) {
          each << "wall " << ms << " cpu " << cpu << " " << slow.back().what;
          if (std::getenv("VANDREL_BENCH_THREADS"))
            each << " t0 " << std::fixed << std::setprecision(6)
                 << std::chrono::duration<double>(start.time_since_epoch()).count() << std::defaultfloat;
          if (std::getenv("VANDREL_BENCH_THREADS"))
            for (const auto& [name, t] : cpu_by_name_since(cpu_before, session->pid())) each << " [" << name << " " << t << "]";
          each << "\n";
        }
        if (answers) answers << slow.back().what << " " << (answer ? answer->dump() : "<no answer>") << "\n";
      }
      session->notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
      // The close's empty set (it carries no version) is waited for: left
      // queued, it would stand for the diagnostics of the next site's open
      // of the same file, whose requests would then race that open.
      session->wait_for(
          [&](const json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
                   !m["params"].contains("version") && m["params"].value("diagnostics", json::array()).empty();
          },
          std::chrono::seconds(30));
      session->forget_notifications();
    }
  }
  for (const auto& [method, ms] : samples) {
    const std::string name = method.substr(method.find('/') + 1);
    state.counters[name + "_p50_ms"] = percentile(ms, 0.50);
    state.counters[name + "_p99_ms"] = percentile(ms, 0.99);
    state.counters[name + "_max_ms"] = percentile(ms, 1.0);
  }
  for (const auto& [method, ms] : cpu_samples) {
    const std::string name = method.substr(method.find('/') + 1);
    state.counters["cpu_" + name + "_p50_ms"] = percentile(ms, 0.50);
    state.counters["cpu_" + name + "_p99_ms"] = percentile(ms, 0.99);
  }
  state.counters["sites"] = static_cast<double>(sites.size());
  std::sort(slow.begin(), slow.end(), [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
  for (std::size_t i = 0; i < std::min<std::size_t>(8, slow.size()); ++i)
    std::fprintf(stderr, "slowest %.1f ms (cpu %.1f ms): %s\n", slow[i].ms, slow[i].cpu_ms, slow[i].what.c_str());
  std::sort(slow.begin(), slow.end(), [](const Slow& a, const Slow& b) { return a.cpu_ms > b.cpu_ms; });
  for (std::size_t i = 0; i < std::min<std::size_t>(10, slow.size()); ++i)
    std::fprintf(stderr, "most cpu %.1f ms (wall %.1f ms): %s\n", slow[i].cpu_ms, slow[i].ms, slow[i].what.c_str());
}
BENCHMARK(BM_Binary_InstalledPerl_Navigation)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
