// What the provider-decision layer costs: the live trace the router records
// after a request (a hover card, a pulled report of 50 diagnostics), the
// explanation command with a stored receipt, the trust report over an
// indexed workspace of 1,000 library files, and the missing-module report
// of a module the workspace has and of one nowhere on the include paths.
// Each iteration is timed; p50 and p99 are reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cancel_token.hpp"
#include "library_workspace.hpp"
#include "lsp/decisions/decision_commands.hpp"
#include "lsp/decisions/live_provider_trace.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/transport/outbound.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::bench {
namespace {

using nlohmann::json;

// Runs `body` once per iteration, timing each run.
template <class Body>
void timed(benchmark::State& state, Body body) {
  // One sample per iteration, always in milliseconds, even where the benchmark itself reports in
  // microseconds.
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  // Without samples `ms.size() - 1` would wrap around and the reads below would index an empty
  // vector.
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  // For 50 runs the median is index 25 and p99 is index 50 * 99 / 100 = 49, the slowest run; p99
  // only differs from the maximum once there are more than 100 samples.
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Leaving `id` empty makes the message a notification, which in JSON-RPC expects no answer;
// `initialized` is sent that way.
lsp::JsonRpcRequest decisions_request(std::optional<std::int64_t> id, std::string method, json params) {
  lsp::JsonRpcRequest r;
  if (id) r.id = lsp::JsonRpcId(*id);
  r.method = std::move(method);
  r.params = lsp::JsonBox(std::move(params));
  return r;
}

// The card is built once, outside the timing, and every iteration records it into the same store.
void BM_LiveTraceHoverCard(benchmark::State& state) {
  lsp::ProviderDecisions store;
  const lsp::HandlerOutcome card = lsp::HandlerOutcome::of(
      json{{"contents", {{"kind", "markdown"}, {"value", std::string(400, 'x')}}},
           {"range", {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 1}, {"character", 5}}}}}});
  timed(state, [&] { lsp::record_live_provider_decision_trace(store, "textDocument/hover", card); });
}
BENCHMARK(BM_LiveTraceHoverCard)->Unit(benchmark::kMicrosecond);

void BM_LiveTracePulledDiagnostics(benchmark::State& state) {
  lsp::ProviderDecisions store;
  // Every fifth item, starting with the first, carries PL701, so the report holds 10 of those and
  // 40 PL100.
  json items = json::array();
  for (int i = 0; i < 50; ++i)
    items.push_back({{"code", i % 5 == 0 ? "PL701" : "PL100"},
                     {"severity", 2},
                     {"message", "Module 'Foo::Bar' not found. Searched @INC: lib, ., local/lib/perl5. Add to lib "
                                 "path or install the module."},
                     {"range", {{"start", {{"line", i}, {"character", 0}}}, {"end", {{"line", i}, {"character", 9}}}}}});
  const lsp::HandlerOutcome report = lsp::HandlerOutcome::of(json{{"kind", "full"}, {"items", items}});
  timed(state, [&] { lsp::record_live_provider_decision_trace(store, "textDocument/diagnostic", report); });
}
BENCHMARK(BM_LiveTracePulledDiagnostics)->Unit(benchmark::kMicrosecond);

// Brings a server through the LSP handshake in its required order: the `initialize` request with
// one workspace folder, then the `initialized` notification. `index` is put into the tuning before
// construction and selects eager indexing of that folder.
std::shared_ptr<lsp::LspServer> decisions_server(const std::string& root_uri, bool index) {
  lsp::RuntimeTuning tuning;
  tuning.eager_workspace_indexing = index;
  auto server = std::make_shared<lsp::LspServer>(tuning, lsp::closed_outbound_sender(), std::nullopt);
  server->handle_request(decisions_request(
      0, "initialize",
      json{{"capabilities", json::object()}, {"workspaceFolders", json::array({{{"uri", root_uri}, {"name", "ws"}}})}}));
  server->handle_request(decisions_request(std::nullopt, "initialized", json::object()));
  return server;
}

void BM_ExplainProviderDecision(benchmark::State& state) {
  auto server = decisions_server("file:///tmp", false);
  // Recorded before the timed loop so that the command has a hover decision to explain; the
  // argument below asks for the same provider.
  lsp::record_live_provider_decision_trace(*server->provider_decisions, "textDocument/hover",
                                           lsp::HandlerOutcome::of(json{{"contents", "card"}}));
  const json arguments = json::array({{{"provider", "hover"}}});
  timed(state, [&] {
    // The context is made anew for every run, so its construction is part of the measured time.
    lsp::RequestContext ctx(*server, nullptr, base::CancelToken());
    benchmark::DoNotOptimize(lsp::explain_provider_decision_command(ctx, arguments));
  });
}
BENCHMARK(BM_ExplainProviderDecision)->Unit(benchmark::kMicrosecond);

void BM_WorkspaceTrustReportIndexed(benchmark::State& state) {
  // Declared before the server, so it is destroyed after it and outlives the local server handle.
  LibraryWorkspace workspace;
  auto server = decisions_server("file://" + workspace.root().string(), true);
  // Polls every 20 ms until the index is ready. When two minutes pass first, the loop just ends
  // and the report is timed over whatever has been indexed by then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!server->core->index_coordinator()->is_ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const json arguments = json::array();
  timed(state, [&] {
    lsp::RequestContext ctx(*server, nullptr, base::CancelToken());
    benchmark::DoNotOptimize(lsp::workspace_trust_report_command(ctx, arguments));
  });
  state.counters["files"] = static_cast<double>(workspace.files());
}
// A fixed count keeps the library from rerunning the whole function, indexing included, while it
// searches for a suitable number of iterations.
BENCHMARK(BM_WorkspaceTrustReportIndexed)->Unit(benchmark::kMillisecond)->Iterations(50);

// Argument 0: `Foo::Bar`, in the workspace's lib; 1: `No::Such::Mod`, every
// include root probed in vain.
void BM_ExplainMissingModuleLookup(benchmark::State& state) {
  // The random suffix keeps concurrent or repeated runs out of each other's directories.
  const auto root = std::filesystem::temp_directory_path() / ("vandrel-bench-mm-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(root / "lib/Foo");
  std::ofstream(root / "lib/Foo/Bar.pm") << "package Foo::Bar;\n1;\n";
  {
    // The inner block releases this server handle before the directory under it is removed.
    auto server = decisions_server("file://" + root.string(), false);
    const json arguments = json::array({state.range(0) == 0 ? "Foo::Bar" : "No::Such::Mod"});
    const std::string expected = state.range(0) == 0 ? "resolved" : "not_found";
    timed(state, [&] {
      lsp::RequestContext ctx(*server, nullptr, base::CancelToken());
      auto outcome = lsp::explain_missing_module_lookup_command(ctx, arguments);
      benchmark::DoNotOptimize(outcome);
    });
    // Asks once more outside the timing and looks for the expected word in the answer, so a lookup
    // that went wrong is reported as an error rather than as a time.
    lsp::RequestContext ctx(*server, nullptr, base::CancelToken());
    const auto check = lsp::explain_missing_module_lookup_command(ctx, arguments);
    // The kind is tested first because `value` is read only for an outcome that carries one.
    if (check.kind != lsp::HandlerOutcome::Kind::Value || check.value->dump().find(expected) == std::string::npos)
      state.SkipWithError("unexpected lookup answer");
  }
  // Cleanup also runs after a failed check, since `SkipWithError` does not return from the
  // function; the error code keeps a failed removal from throwing.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_ExplainMissingModuleLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vandrel::bench
