// Diagnostics of a 10,000-line module as the editor gets them: the full
// pushed set (provider, critic, dead code) of the opened text and after each
// one-character edit (one that keeps the module valid, in a comment, and
// one that breaks it), a document pull (full, and
// unchanged when the editor sends the result id back) and a workspace pull
// over 50 open documents. Each reports p50 and p99 of its runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "binary_session.hpp"
#include "dense_module.hpp"
#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/diagnostics/pull_diagnostics.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/outbound.hpp"

namespace {

using namespace vandrel;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Builds JSON-RPC messages by hand, feeds them to an in-process server and times the diagnostics
// work with a steady clock. Each benchmark starts its own server, opens its documents untimed,
// then measures only the diagnostics call and hands the duration to the library with
// SetIterationTime, which is why the registrations use manual time. The push benchmarks call the
// publishing function directly, while the pull ones go through run_handler with the request's
// params. What the server sends goes to a sink that drops it.
class PullNullSink : public lsp::ByteSink {
 public:
  // Claims success without keeping the bytes, so no pipe or disk speed enters the results.
  bool write_all(std::string_view) override { return true; }
  bool flush() override { return true; }
};

// Without an id the request's id stays unset, which in JSON-RPC marks a notification; of the
// messages here only `initialize` passes one.
lsp::JsonRpcRequest pull_message(const std::string& method, json params, std::optional<int> id = std::nullopt) {
  lsp::JsonRpcRequest r;
  r.method = method;
  if (id) r.id = lsp::json_rpc_id_from_value(json(*id));
  r.params = lsp::JsonBox(std::move(params));
  return r;
}

// The handshake is complete on return: `initialize` has to come before `initialized`, and
// documents are opened only afterwards. `pulls` decides whether the client announces the pull
// capability, so the push benchmarks pass false.
std::shared_ptr<lsp::LspServer> pull_server(bool pulls) {
  auto [out_tx, out_rx] = base::unbounded_channel<lsp::OutboundMessage>();
  auto writer = lsp::spawn_writer(std::move(out_rx), std::make_unique<PullNullSink>());
  lsp::RuntimeTuning tuning;
  tuning.diagnostic_debounce_ms = 0;
  auto server = std::make_shared<lsp::LspServer>(tuning, lsp::OutboundSender(std::move(out_tx)), std::move(writer));
  // json::object() gives an empty object, where a default-constructed json would be null.
  json caps = pulls ? json{{"textDocument", {{"diagnostic", json::object()}}}} : json::object();
  server->handle_request(pull_message("initialize", {{"capabilities", caps}}, 1));
  server->handle_request(pull_message("initialized", json::object()));
  return server;
}

void open_doc(lsp::LspServer& server, const std::string& uri, const std::string& text) {
  server.handle_request(pull_message(
      "textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
}

// Exists for its side effect: the initializer raises the log threshold to errors during static
// initialization, so lesser log messages add nothing to the timings.
const bool pull_quiet = [] {
  spdlog::set_level(spdlog::level::err);
  return true;
}();

// Times each run and reports the 50th and 99th percentiles in ms.
template <class F>
void timed_runs(benchmark::State& state, F&& run) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    run();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ms.push_back(took);
    // The library expects seconds, hence the division: 12.5 ms is passed as 0.0125.
    state.SetIterationTime(took / 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  // Truncates q times the count to an index and clamps it to the last sample. With 40 runs p50
  // reads index 20 and p99 index 39 (from 39.6), the slowest run; with 200 runs p99 reads index
  // 198. At least one sample is needed, which the fixed iteration counts provide.
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
}

const std::string kPullUri = "file:///bench/Module.pm";

void BM_Server_FullDiagnosticsSet_TenThousandLines(benchmark::State& state) {
  auto server = pull_server(false);
  open_doc(*server, kPullUri, bench::ten_thousand_line_module());
  timed_runs(state, [&] { lsp::publish_full_diagnostics(*server, kPullUri); });
}

// The full set after each edit: one character typed, then deleted, in turn,
// each change applied (untimed) before the set is built and written.
void BM_Server_FullDiagnosticsSet_AfterOneCharEdit(benchmark::State& state) {
  const bool breaks = state.range(0) != 0;
  const std::string text = bench::ten_thousand_line_module();
  // Both searches start halfway through the text, so the edit has at least half of the module
  // before it. In the comment case the 2 skips "# ", which puts the typed character inside the
  // comment.
  const std::size_t offset = breaks ? text.find("    return $value;", text.size() / 2) + 16
                                    : text.find("# Accumulates", text.size() / 2) + 2;
  const auto [line, column] = bench::line_column(text, offset);
  auto server = pull_server(false);
  open_doc(*server, kPullUri, text);
  // One untimed publish before the loop, so the first sample follows an earlier full set just as
  // the later ones do.
  lsp::publish_full_diagnostics(*server, kPullUri);
  int version = 1;
  std::vector<double> ms;
  for (auto _ : state) {
    // Must be read before `++version` below. Version 1 is odd, so the first change inserts at
    // `column` and is sent as version 2; the next replaces `column` to `column + 1` with nothing
    // and is sent as version 3. An even number of runs therefore ends on the original text.
    const bool insert = version % 2 == 1;
    server->handle_request(pull_message(
        "textDocument/didChange",
        bench::ranged_change(kPullUri, ++version, line, column, column + (insert ? 0 : 1), insert ? (breaks ? "+" : "x") : "")));
    const auto start = Clock::now();
    lsp::publish_full_diagnostics(*server, kPullUri);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ms.push_back(took);
    state.SetIterationTime(took / 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
}

void BM_Server_DocumentPull_TenThousandLines(benchmark::State& state) {
  auto server = pull_server(true);
  open_doc(*server, kPullUri, bench::ten_thousand_line_module());
  const json params = {{"textDocument", {{"uri", kPullUri}}}};
  timed_runs(state, [&] {
    auto out = lsp::run_handler(*server, &lsp::handle_document_diagnostic_dispatch, {lsp::JsonBox(params), nullptr});
    benchmark::DoNotOptimize(out);
  });
}

void BM_Server_DocumentPull_Unchanged_TenThousandLines(benchmark::State& state) {
  auto server = pull_server(true);
  open_doc(*server, kPullUri, bench::ten_thousand_line_module());
  // An untimed pull supplies the result id. The document is not edited afterwards, so the same id
  // can be sent back in every run.
  auto first = lsp::run_handler(*server, &lsp::handle_document_diagnostic_dispatch, {lsp::JsonBox(json{{"textDocument", {{"uri", kPullUri}}}}), nullptr});
  const json params = {{"textDocument", {{"uri", kPullUri}}}, {"previousResultId", (*first.value)["resultId"]}};
  timed_runs(state, [&] {
    auto out = lsp::run_handler(*server, &lsp::handle_document_diagnostic_dispatch, {lsp::JsonBox(params), nullptr});
    benchmark::DoNotOptimize(out);
  });
}

// 50 open modules of 200 lines each.
void BM_Server_WorkspacePull_FiftyDocuments(benchmark::State& state) {
  auto server = pull_server(true);
  // The cut counts bytes, not lines, and can fall inside a statement; the newline added before
  // `1;` keeps that on a line of its own.
  const std::string module = bench::ten_thousand_line_module().substr(0, 8000);
  for (int i = 0; i < 50; ++i) open_doc(*server, "file:///bench/M" + std::to_string(i) + ".pm", module + "\n1;\n");
  // An empty list tells the server of no earlier results, so no run refers back to a previous
  // answer.
  const json params = {{"previousResultIds", json::array()}};
  timed_runs(state, [&] {
    auto out = lsp::run_handler(*server, &lsp::handle_workspace_diagnostic_dispatch, {lsp::JsonBox(params), nullptr});
    benchmark::DoNotOptimize(out);
  });
}

} // namespace

BENCHMARK(BM_Server_FullDiagnosticsSet_TenThousandLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
// Argument 0 edits the comment and argument 1 the return statement, reported as separate results.
BENCHMARK(BM_Server_FullDiagnosticsSet_AfterOneCharEdit)
    ->ArgName("breaks")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_Server_DocumentPull_TenThousandLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_Server_DocumentPull_Unchanged_TenThousandLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_Server_WorkspacePull_FiftyDocuments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
