// From `initialize` to "vandrel/index-ready" through the real binary, driven
// like an editor over pipes, on a workspace of 1,000 files of the Perl
// library that ships with perl. Includes process start and the answers to
// the server's own requests; reports milliseconds per start.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "base/uri.hpp"
#include "library_workspace.hpp"
#include "support/lsp_client.hpp"

namespace {

using nlohmann::json;

void BM_InitializeToIndexReady1000Files(benchmark::State& state) {
  static vandrel::bench::LibraryWorkspace ws;
  if (ws.files() < 1000) {
    state.SkipWithError("fewer than 1,000 files in the Perl library");
    return;
  }
  const std::string uri = *vandrel::base::absolute_path_to_file_url(ws.root());
  const json initialize = {{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "initialize"},
                           {"params",
                            {{"capabilities", {{"window", {{"workDoneProgress", true}}}}},
                             {"workspaceFolders", json::array({{{"uri", uri}, {"name", "lib"}}})}}}};
  for (auto _ : state) {
    auto client = vandrel::test::LspClient::start(VANDREL_BINARY, {{"VANDREL_QUIET", "1"}});
    client->send(initialize);
    client->send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
    bool ready = false;
    while (auto message = client->next_message(std::chrono::seconds(60))) {
      if (message->contains("id") && message->contains("method"))
        client->send({{"jsonrpc", "2.0"}, {"id", (*message)["id"]}, {"result", nullptr}});
      if (message->value("method", "") == "vandrel/index-ready") {
        ready = (*message)["params"].value("ready", false);
        break;
      }
    }
    state.PauseTiming();
    client->send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
    client->send({{"jsonrpc", "2.0"}, {"method", "exit"}});
    client->wait_exit();
    state.ResumeTiming();
    if (!ready) state.SkipWithError("the index did not become ready");
  }
  state.counters["files"] = static_cast<double>(ws.files());
}
BENCHMARK(BM_InitializeToIndexReady1000Files)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
