// The requests a user waits on most, through the real binary over pipes, in a
// workspace of the installed Mojolicious tree with Mojo/DOM.pm open: hover and
// definition of a private sub's call, definition of a `$self->` method,
// references of that sub, completion after `$self->`, and the change path (a
// one-character edit that keeps the file valid, to its diagnostics). Each
// iteration is one request and its answer, as the editor sees it.
// VANDREL_BIN picks another build, so two builds can be compared in one run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/uri.hpp"
#include "binary_session.hpp"

namespace {

using nlohmann::json;
using vandrel::bench::BinarySession;
namespace fs = std::filesystem;

constexpr const char* kInstalled = "/usr/share/perl5";

// A copy of the Mojolicious tree, so nothing the server writes or reads
// beside it is the system's.
class MojoWorkspace {
 public:
  MojoWorkspace() {
    root_ = fs::temp_directory_path() / ("vandrel-bench-mojo-" + std::to_string(std::random_device{}()));
    std::error_code ec;
    fs::create_directories(root_ / "lib", ec);
    for (const char* name : {"Mojo", "Mojolicious", "Mojo.pm", "Mojolicious.pm"}) {
      const fs::path from = fs::path(kInstalled) / name;
      if (fs::exists(from, ec))
        fs::copy(from, root_ / "lib" / name, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    }
    dom_ = root_ / "lib" / "Mojo" / "DOM.pm";
    std::ifstream in(dom_);
    std::stringstream text;
    text << in.rdbuf();
    dom_text_ = text.str();
  }
  ~MojoWorkspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  std::string dom_uri() const { return *vandrel::base::absolute_path_to_file_url(dom_.string()); }
  const std::string& dom_text() const { return dom_text_; }

  // Line and column (ASCII file) of `needle`'s first occurrence plus `offset`.
  json position_of(const std::string& needle, std::size_t offset = 0) const {
    const auto at = dom_text_.find(needle);
    if (at == std::string::npos) return nullptr;
    const auto target = at + offset;
    const auto line_start = dom_text_.rfind('\n', target == 0 ? 0 : target - 1);
    const std::size_t column = line_start == std::string::npos ? target : target - line_start - 1;
    int line = 0;
    for (std::size_t i = 0; i < target; ++i)
      if (dom_text_[i] == '\n') ++line;
    return {{"line", line}, {"character", column}};
  }

 private:
  fs::path root_, dom_;
  std::string dom_text_;
};

MojoWorkspace& workspace() {
  static MojoWorkspace ws;
  return ws;
}

// One server for every benchmark of the file: ready index, DOM.pm open and
// its first diagnostics out.
BinarySession* session() {
  static std::unique_ptr<BinarySession> shared = [] {
    auto& ws = workspace();
    const std::string root = *vandrel::base::absolute_path_to_file_url(ws.root().string());
    auto started = BinarySession::start({{"processId", nullptr},
                                         {"rootUri", root},
                                         {"capabilities", {{"window", {{"workDoneProgress", true}}}}},
                                         {"workspaceFolders", json::array({{{"uri", root}, {"name", "mojo"}}})}});
    if (!started) return started;
    started->wait_for(
        [](const json& m) { return m.value("method", "") == "vandrel/index-ready" && m["params"].value("ready", false); },
        std::chrono::minutes(2));
    started->notify("textDocument/didOpen", vandrel::bench::open_params(ws.dom_uri(), ws.dom_text()));
    started->wait_for_diagnostics(ws.dom_uri(), 1, std::nullopt);
    vandrel::bench::wait_until_idle(started->pid());
    started->forget_notifications();
    return started;
  }();
  return shared.get();
}

void run_request(benchmark::State& state, const std::string& method, const json& position, json extra = json::object()) {
  auto* server = session();
  if (!server || position.is_null()) {
    state.SkipWithError("no server or no such text in Mojo/DOM.pm");
    return;
  }
  json params = {{"textDocument", {{"uri", workspace().dom_uri()}}}, {"position", position}};
  params.update(extra);
  for (auto _ : state) {
    auto answer = server->request(method, params);
    if (!answer || answer->is_null()) {
      state.SkipWithError("no answer");
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
  server->forget_notifications();
}

// `_nodes(` in `sub all_text`: a private sub called as a function.
void BM_BinaryRequests_Hover(benchmark::State& state) {
  run_request(state, "textDocument/hover", workspace().position_of("_text(_nodes(", 7));
}
void BM_BinaryRequests_Definition_Sub(benchmark::State& state) {
  run_request(state, "textDocument/definition", workspace().position_of("_text(_nodes(", 7));
}
// `$self->_replace(`: a method found through the invocant's class.
void BM_BinaryRequests_Definition_Method(benchmark::State& state) {
  run_request(state, "textDocument/definition", workspace().position_of("$self->_replace(", 9));
}
void BM_BinaryRequests_References_Sub(benchmark::State& state) {
  run_request(state, "textDocument/references", workspace().position_of("sub _nodes", 5),
              {{"context", {{"includeDeclaration", true}}}});
}
void BM_BinaryRequests_Completion_Method(benchmark::State& state) {
  run_request(state, "textDocument/completion", workspace().position_of("$self->_replace(", 7));
}

// A space added at the end of the `sub all_text` line and taken away again:
// every version valid, each one's diagnostics awaited.
void BM_BinaryRequests_ChangeToDiagnostics(benchmark::State& state) {
  auto* server = session();
  const json at = workspace().position_of("sub all_text");
  if (!server || at.is_null()) {
    state.SkipWithError("no server or no such text in Mojo/DOM.pm");
    return;
  }
  const int line = at["line"].get<int>();
  const std::string uri = workspace().dom_uri();
  std::size_t line_start = 0;
  for (int i = 0; i < line; ++i) line_start = workspace().dom_text().find('\n', line_start) + 1;
  const int end = static_cast<int>(workspace().dom_text().find('\n', line_start) - line_start);
  static int version = 1;
  bool spaced = false;
  for (auto _ : state) {
    ++version;
    const auto change = spaced ? vandrel::bench::ranged_change(uri, version, line, end, end + 1, "")
                               : vandrel::bench::ranged_change(uri, version, line, end, end, " ");
    spaced = !spaced;
    server->notify("textDocument/didChange", change);
    if (!server->wait_for_diagnostics(uri, version, std::nullopt)) {
      state.SkipWithError("no diagnostics for the edit");
      return;
    }
  }
  if (spaced) {
    ++version;
    server->notify("textDocument/didChange", vandrel::bench::ranged_change(uri, version, line, end, end + 1, ""));
    server->wait_for_diagnostics(uri, version, std::nullopt);
  }
  server->forget_notifications();
}

}  // namespace

BENCHMARK(BM_BinaryRequests_Hover)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinaryRequests_Definition_Sub)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinaryRequests_Definition_Method)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinaryRequests_References_Sub)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinaryRequests_Completion_Method)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinaryRequests_ChangeToDiagnostics)->Unit(benchmark::kMillisecond)->UseRealTime();
