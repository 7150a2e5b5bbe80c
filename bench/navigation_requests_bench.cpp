// The five navigation requests, hover and completion through the server's
// router, in process, on the large workspace (tools/workspace-corpus/assemble
// into the directory VANDREL_LARGE_WS names), index ready, `Mojo/DOM.pm`
// open: the latency distribution (p50, p99) of definition, declaration, type
// definition, implementation and references, of references cut at the 500
// cap (`croak` imported from Carp, called thousands of times there), and of
// hover and completion on a method call and a sub. Params reading, snapshot,
// engine and JSON writing are all inside the timed call. Skipped when
// VANDREL_LARGE_WS is not set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/uri.hpp"
#include "large_workspace_server.hpp"
#include "lsp/server/lsp_server.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace {

using nlohmann::json;
using vandrel::bench::router_message;
using NavClock = std::chrono::steady_clock;

struct NavRequestsFixture {
  std::shared_ptr<vandrel::lsp::LspServer> server;
  std::string dom_uri;
  std::string scratch_uri;
  std::string skip; // why it cannot run, when it cannot
};

NavRequestsFixture& nav_requests_fixture() {
  static NavRequestsFixture& f = *[] {
    auto* held = new NavRequestsFixture; // lives for the process
    auto started = vandrel::bench::start_large_workspace_server();
    if (!started.server) {
      held->skip = started.skip;
      return held;
    }
    held->server = started.server;
    auto& s = *held->server;
    // Modules resolve from the tree's library folder and the interpreter's @INC.
    s.handle_request(router_message(
        std::nullopt, "workspace/didChangeConfiguration",
        {{"settings",
          {{"perl", {{"workspace", {{"includePaths", json::array({"usr/share/perl5"})}, {"useSystemInc", true}}}}}}}}));
    held->dom_uri = started.dom_uri;
    held->scratch_uri = started.root_uri + "/scratch_croak.pl";
    vandrel::bench::open_document(s, held->dom_uri, started.dom_text);
    vandrel::bench::open_document(s, held->scratch_uri, "use Carp qw(croak);\ncroak 'no';\n");
    return held;
  }();
  return f;
}

double nav_percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// One request per iteration at (line, character) of the DOM module (or of
// the scratch file); counters p50_us and p99_us, and the answer's size.
void BM_NavigationRequest(benchmark::State& state, const char* method, int line, int character, bool scratch) {
  auto& f = nav_requests_fixture();
  if (!f.skip.empty()) {
    state.SkipWithError(f.skip.c_str());
    return;
  }
  json params = {{"textDocument", {{"uri", scratch ? f.scratch_uri : f.dom_uri}}},
                 {"position", {{"line", line}, {"character", character}}}};
  if (std::string_view(method) == "textDocument/references") params["context"] = {{"includeDeclaration", true}};
  std::vector<double> samples;
  std::size_t answered = 0;
  std::int64_t id = 1;
  for (auto _ : state) {
    const auto start = NavClock::now();
    auto answer = f.server->handle_request(router_message(id++, method, params));
    samples.push_back(std::chrono::duration<double, std::micro>(NavClock::now() - start).count());
    if (answer && answer->result) answered = answer->result->size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["p50_us"] = nav_percentile(samples, 0.50);
  state.counters["p99_us"] = nav_percentile(samples, 0.99);
  state.counters["locations"] = static_cast<double>(answered);
}

BENCHMARK_CAPTURE(BM_NavigationRequest, definition_private_sub, "textDocument/definition", 59, 55, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, definition_self_method, "textDocument/definition", 34, 22, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, definition_module, "textDocument/definition", 11, 6, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, definition_imported, "textDocument/definition", 289, 15, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, declaration_lexical, "textDocument/declaration", 35, 15, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, type_definition_package, "textDocument/typeDefinition", 0, 9, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, implementation_package, "textDocument/implementation", 0, 9, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, references_private_sub, "textDocument/references", 59, 55, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, references_lexical, "textDocument/references", 35, 15, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, references_at_cap, "textDocument/references", 1, 1, true)
    ->Unit(benchmark::kMicrosecond);
// `$self->tree` (after `->`) and the imported `dclone`.
BENCHMARK_CAPTURE(BM_NavigationRequest, hover_self_method, "textDocument/hover", 34, 22, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, hover_imported, "textDocument/hover", 289, 15, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, completion_self_method, "textDocument/completion", 34, 22, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationRequest, completion_imported, "textDocument/completion", 289, 15, false)
    ->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A `didChange` of a small open document (its parse and fast diagnostics
// inside the call) while another thread's references requests wait for the
// large workspace's index to finish building: the change never waits for
// them. Samples are taken only while the index is still building.
void BM_DidChangeWhileReferencesWaitForTheIndex(benchmark::State& state) {
  const char* root = std::getenv("VANDREL_LARGE_WS");
  if (!root || !*root) {
    state.SkipWithError("set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)");
    return;
  }
  spdlog::set_level(spdlog::level::err);
  auto server = std::make_shared<vandrel::lsp::LspServer>(vandrel::lsp::RuntimeTuning{},
                                                          vandrel::lsp::closed_outbound_sender(), std::nullopt);
  const std::string root_uri = *vandrel::base::absolute_path_to_file_url(root);
  const std::string uri = root_uri + "/scratch_typing.pl";
  server->handle_request(router_message(0, "initialize",
                                           {{"rootUri", root_uri},
                                            {"capabilities", json::object()},
                                            {"workspaceFolders", json::array({{{"uri", root_uri}, {"name", "ws"}}})}}));
  server->handle_request(router_message(
      std::nullopt, "textDocument/didOpen",
      {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", "my $x = 1;\nprint $x;\n"}}}}));
  server->handle_request(router_message(std::nullopt, "initialized", json::object()));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::int64_t id = 1'000'000;
    const json params = {{"textDocument", {{"uri", uri}}},
                         {"position", {{"line", 1}, {"character", 7}}},
                         {"context", {{"includeDeclaration", true}}}};
    while (!stop.load() && !server->core->index_coordinator()->is_ready())
      server->handle_request(router_message(id++, "textDocument/references", params));
  });
  std::vector<double> samples;
  int version = 2;
  for (auto _ : state) {
    const bool building = !server->core->index_coordinator()->is_ready();
    const json change = {{"textDocument", {{"uri", uri}, {"version", version}}},
                         {"contentChanges", json::array({{{"text", "my $x = " + std::to_string(version) + ";\nprint $x;\n"}}})}};
    ++version;
    const auto start = NavClock::now();
    server->handle_request(router_message(std::nullopt, "textDocument/didChange", change));
    if (building) samples.push_back(std::chrono::duration<double, std::micro>(NavClock::now() - start).count());
  }
  stop = true;
  reader.join();
  state.counters["samples_while_building"] = static_cast<double>(samples.size());
  state.counters["p50_us"] = nav_percentile(samples, 0.50);
  state.counters["p99_us"] = nav_percentile(samples, 0.99);
}
BENCHMARK(BM_DidChangeWhileReferencesWaitForTheIndex)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
