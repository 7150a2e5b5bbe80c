// A change's fast diagnostics while hovers wait for a building index: the
// server starts indexing the large workspace (VANDREL_LARGE_WS, skipped when
// unset), four threads keep asking for the hover of an inherited method
// (each waits up to 2 s for the index) and a 41-line document is edited;
// the time from each didChange to its fast diagnostics being written must
// not grow by the wait. "building" counts the changes made while the index
// was still building.
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/channel.hpp"
#include "base/uri.hpp"
#include "publication_sink.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/outbound.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace {

using namespace vandrel;
using nlohmann::json;
using WaitClock = std::chrono::steady_clock;

lsp::JsonRpcRequest hover_wait_message(const std::string& method, json params, std::optional<int> id = {}) {
  lsp::JsonRpcRequest r;
  r.method = method;
  if (id) r.id = lsp::json_rpc_id_from_value(json(*id));
  r.params = lsp::JsonBox(std::move(params));
  return r;
}

void BM_DidChangeFastDiagnosticsWhileHoverWaitsForIndex(benchmark::State& state) {
  spdlog::set_level(spdlog::level::err);
  auto owned = std::make_unique<bench::PublicationSink>();
  bench::PublicationSink* sink = owned.get();
  auto [out_tx, out_rx] = base::unbounded_channel<lsp::OutboundMessage>();
  auto writer = lsp::spawn_writer(std::move(out_rx), std::move(owned));
  lsp::RuntimeTuning tuning;
  tuning.diagnostic_debounce_ms = 0;
  auto server = std::make_shared<lsp::LspServer>(tuning, lsp::OutboundSender(std::move(out_tx)), std::move(writer));
  const char* root = std::getenv("VANDREL_LARGE_WS");
  if (!root || !*root) {
    state.SkipWithError("set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)");
    return;
  }
  const std::string root_uri = *base::absolute_path_to_file_url(root);
  server->handle_request(hover_wait_message(
      "initialize",
      {{"rootUri", root_uri}, {"capabilities", json::object()},
       {"workspaceFolders", json::array({{{"uri", root_uri}, {"name", "large"}}})}},
      1));
  // The indexing run starts: the hover of a method the file cannot place
  // waits for it.
  server->handle_request(hover_wait_message("initialized", json::object()));

  const std::string hovered = "file:///w/Child.pm";
  server->handle_request(hover_wait_message(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", hovered}, {"languageId", "perl"}, {"version", 1},
                         {"text", "package Child;\nuse parent -norequire, 'Base';\nsub run { my $self = shift; "
                                  "$self->elsewhere }\n1;\n"}}}}));
  const std::string edited = "file:///w/edited.pl";
  std::string text;
  for (int i = 0; i < 40; ++i) text += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  text += "my $broken = ;\n";
  server->handle_request(hover_wait_message(
      "textDocument/didOpen", {{"textDocument", {{"uri", edited}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));

  std::atomic<bool> stop{false};
  std::atomic<int> hovers{0};
  std::vector<std::thread> waiting;
  // Argument: the number of waiting hover threads (0: the baseline).
  for (int t = 0; t < state.range(0); ++t) {
    waiting.emplace_back([&, t] {
      int id = 1000 * (t + 1);
      while (!stop.load()) {
        server->handle_request(hover_wait_message(
            "textDocument/hover",
            {{"textDocument", {{"uri", hovered}}}, {"position", {{"line", 2}, {"character", 38}}}}, ++id));
        ++hovers;
      }
    });
  }
  int version = 1;
  int building = 0;
  for (auto _ : state) {
    if (!server->core->index_coordinator()->is_ready()) ++building;
    const int before = sink->written();
    const std::string next = (version % 2 ? text + "#\n" : text);
    const auto start = WaitClock::now();
    server->handle_request(hover_wait_message(
        "textDocument/didChange",
        {{"textDocument", {{"uri", edited}, {"version", ++version}}}, {"contentChanges", json::array({{{"text", next}}})}}));
    sink->wait_beyond(before);
    state.SetIterationTime(std::chrono::duration<double>(WaitClock::now() - start).count());
  }
  stop = true;
  for (auto& thread : waiting) thread.join();
  state.counters["hovers_finished"] = hovers.load();
  state.counters["building"] = building;
}
BENCHMARK(BM_DidChangeFastDiagnosticsWhileHoverWaitsForIndex)
    ->Arg(0)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
