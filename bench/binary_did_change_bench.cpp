// A one-character edit that breaks a 10,000-line module, driven through the
// real binary over pipes as an editor does: the time from writing the
// didChange until the diagnostics naming the error arrive, for the edit sent
// as the whole new text (what editors on full synchronisation send) and as
// a range. The edit is then undone, untimed, before the next one. Medians of
// five repetitions. VANDREL_BIN picks another build of the binary, to compare
// two builds in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "base/uri.hpp"
#include "dense_module.hpp"
#include "support/lsp_client.hpp"

namespace {

using nlohmann::json;
using vandrel::test::LspClient;
using Clock = std::chrono::steady_clock;

std::string server_binary() {
  if (const char* path = std::getenv("VANDREL_BIN")) return path;
  return vandrel::test::paths::server_binary;
}

bool has_error(const json& params) {
  for (const auto& d : params.value("diagnostics", json::array()))
    if (d.value("severity", 0) == 1) return true;
  return false;
}

// Reads until the diagnostics of `version` arrive with (or without) an
// error; answers the server's own requests on the way.
bool wait_for_diagnostics(LspClient& client, int version, bool with_error) {
  while (auto message = client.next_message(std::chrono::seconds(30))) {
    if (message->contains("id") && message->contains("method")) {
      client.send({{"jsonrpc", "2.0"}, {"id", (*message)["id"]}, {"result", nullptr}});
      continue;
    }
    if (message->value("method", "") != "textDocument/publishDiagnostics") continue;
    const json& params = (*message)["params"];
    if (params.contains("version") && params["version"].is_number_integer() && params["version"].get<int>() != version)
      continue;
    if (has_error(params) == with_error) return true;
  }
  return false;
}

void typed_error(benchmark::State& state, bool whole_text) {
  const std::string text = vandrel::bench::ten_thousand_line_module();
  const std::string uri = "file:///bench/Typed.pm";
  // "return $value+;" in the middle method: one character that breaks it.
  const std::size_t at = text.find("    return $value;", text.size() / 2) + std::string("    return $value").size();
  int line = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i)
    if (text[i] == '\n') ++line, line_start = i + 1;
  const int column = static_cast<int>(at - line_start);
  const std::string broken = text.substr(0, at) + "+" + text.substr(at);

  auto client = LspClient::start(server_binary(), {{"VANDREL_QUIET", "1"}});
  client->send({{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "initialize"},
                {"params", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", json::object()}}}});
  client->send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  int version = 1;
  client->send({{"jsonrpc", "2.0"},
                {"method", "textDocument/didOpen"},
                {"params", {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", version}, {"text", text}}}}}});
  if (!wait_for_diagnostics(*client, version, false)) {
    state.SkipWithError("no diagnostics for the opened module");
    return;
  }
  // The framed messages, built before the clock starts.
  const auto change = [&](bool insert) {
    json content;
    if (whole_text) {
      content = {{"text", insert ? broken : text}};
    } else {
      content = {{"range", {{"start", {{"line", line}, {"character", column}}},
                            {"end", {{"line", line}, {"character", column + (insert ? 0 : 1)}}}}},
                 {"text", insert ? "+" : ""}};
    }
    return LspClient::frame(json{{"jsonrpc", "2.0"},
                                 {"method", "textDocument/didChange"},
                                 {"params", {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                             {"contentChanges", json::array({content})}}}}
                                .dump());
  };
  for (auto _ : state) {
    const std::string insert = change(true);
    const auto start = Clock::now();
    if (!client->write_raw(insert) || !wait_for_diagnostics(*client, version, true)) {
      state.SkipWithError("no error published for the typed character");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!client->write_raw(change(false)) || !wait_for_diagnostics(*client, version, false)) {
      state.SkipWithError("the undone edit was not published");
      return;
    }
  }
  client->send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  client->send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  client->wait_exit();
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Binary_DidChange_TypedError_WholeText(benchmark::State& state) { typed_error(state, true); }
void BM_Binary_DidChange_TypedError_Ranged(benchmark::State& state) { typed_error(state, false); }

BENCHMARK(BM_Binary_DidChange_TypedError_WholeText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Binary_DidChange_TypedError_Ranged)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
