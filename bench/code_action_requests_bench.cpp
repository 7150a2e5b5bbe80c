// `textDocument/codeAction` through the real binary over pipes, as an editor
// asks it on every cursor move: a cursor and a selection in Mojo/DOM.pm and
// in the 10,000-line module, both open in one server (no workspace folder),
// the client able to create files (so the generated-test actions come too:
// 63 and 910 of them). The plain rows' client resolves "edit" and keeps
// "data" (codeAction.resolveSupport and dataSupport, as VS Code declares
// them), so those actions come without their tests, each its title and
// the document's number; the `_NoResolve` rows' client declares neither
// and is sent each as a command naming the subroutine. Both clients apply edits and create files
// through documentChanges (workspace.applyEdit, workspaceEdit.documentChanges
// and resourceOperations ["create"]). One more row
// resolves one generated test of the 10,000-line module.
// Each iteration is one request and its answer. The latency is the
// server's: from the request's last byte written (the request is one write;
// the clock starts as it is made) to the answer's last byte read (the frame
// found by its Content-Length). The client's own JSON parse
// of the answer comes after that, outside the timed region: the answer is
// still parsed and checked on every iteration, and the client keeps
// nothing from one iteration to the next; the server keeps only what it
// keeps for an editor moving its cursor in an unchanged document (the
// generated tests, per tree). (A 10,000-line module's answer without
// resolve runs to 170 KB, which this client takes longer to parse than the
// server takes to answer.) p50 and p99 of the run are reported as counters
// (milliseconds), with `parse_ms`, the client's parse (median), and
// `cpu_ms`, the server's CPU time per request (all its threads). The
// 10,000-line rows make a few hundred requests in the default time, so
// their p99 is one of the slowest few: on a loaded machine, give them
// --benchmark_min_time=5. What the producers alone cost is in
// code_actions_bench.cpp; this adds the server's diagnostics, the protocol
// positions and the JSON. VANDREL_BIN picks another build, so two builds
// can be compared in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "binary_session.hpp"
#include "dense_module.hpp"

namespace code_action_requests {

using nlohmann::json;
using vandrel::bench::BinarySession;

struct OpenText {
  std::string uri;
  std::string text;
};

const OpenText& dom_text() {
  static const OpenText t = [] {
    std::ifstream in("/usr/share/perl5/Mojo/DOM.pm", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return OpenText{"file:///tmp/vandrel-bench-code-actions/Mojo/DOM.pm", s.str()};
  }();
  return t;
}

const OpenText& ten_thousand_text() {
  static const OpenText t{"file:///tmp/vandrel-bench-code-actions/Bench/Module.pm",
                          vandrel::bench::ten_thousand_line_module()};
  return t;
}

BinarySession* start_session(bool resolves) {
  json code_action = json::object();
  if (resolves) code_action = {{"dataSupport", true}, {"resolveSupport", {{"properties", json::array({"edit"})}}}};
  auto started = BinarySession::start(
      {{"processId", nullptr},
       {"rootUri", nullptr},
       {"capabilities",
        {{"textDocument", {{"codeAction", code_action}}},
         {"workspace",
          {{"applyEdit", true},
           {"workspaceEdit", {{"documentChanges", true}, {"resourceOperations", json::array({"create"})}}}}}}}});
  if (!started) return nullptr;
  for (const OpenText* t : {&dom_text(), &ten_thousand_text()}) {
    if (t->text.empty()) continue;
    started->notify("textDocument/didOpen", vandrel::bench::open_params(t->uri, t->text));
    started->wait_for_diagnostics(t->uri, 1, std::nullopt);
  }
  vandrel::bench::wait_until_idle(started->pid());
  started->forget_notifications();
  return started.release();
}

// One server per client kind, started on first use and kept for the run.
BinarySession* requests_session(bool resolves) {
  static BinarySession* const resolving = start_session(true);
  static BinarySession* const plain = start_session(false);
  return resolves ? resolving : plain;
}

// One request, timed from its last byte written (a request this small is
// one write) to its answer's last byte read; the answer (or error) is
// parsed after the clock stops. Messages the
// server sends meanwhile are read too: its requests answered null, its
// notifications dropped.
struct Timed {
  std::optional<json> answer;
  double ms = 0;
  double parse_ms = 0;
};

Timed timed_request(BinarySession& server, const std::string& method, const json& params) {
  static int next_id = 0;
  const std::string id = "timed-" + std::to_string(++next_id);
  const std::string frame =
      vandrel::test::LspClient::frame(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
  auto& client = server.client();
  Timed out;
  // The clock starts as the request's one write is made, not after it
  // returns: the write wakes the server, which may run before this thread
  // does again.
  const auto written = std::chrono::steady_clock::now();
  if (!client.write_raw(frame)) return out;
  while (auto body = client.next_body(std::chrono::seconds(60))) {
    const auto read = std::chrono::steady_clock::now();
    json message = json::parse(*body, nullptr, false);
    const auto parsed = std::chrono::steady_clock::now();
    if (message.is_discarded()) return out;
    if (message.contains("method")) {
      if (message.contains("id")) client.send({{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", nullptr}});
      continue;
    }
    if (message.value("id", json()) != id) continue;
    out.ms = std::chrono::duration<double, std::milli>(read - written).count();
    out.parse_ms = std::chrono::duration<double, std::milli>(parsed - read).count();
    out.answer = message.contains("error") ? message["error"] : message.value("result", json(nullptr));
    return out;
  }
  return out;
}

// Every action has a title and a kind.
bool well_formed(const json& actions) {
  for (const auto& a : actions) {
    if (!a.is_object() || !a.contains("title") || !a["title"].is_string() || !a.contains("kind")) return false;
  }
  return true;
}

double percentile(std::vector<double> v, std::size_t per_hundred) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * per_hundred / 100)];
}

json position(const std::string& text, std::size_t offset) {
  const auto [line, column] = vandrel::bench::line_column(text, offset);
  return {{"line", line}, {"character", column}};
}

void run(benchmark::State& state, const OpenText& doc, std::size_t start, std::size_t end, bool resolves = true) {
  auto* server = requests_session(resolves);
  if (!server || doc.text.empty() || start == std::string::npos) {
    state.SkipWithError("no server or no such text");
    return;
  }
  const json params = {{"textDocument", {{"uri", doc.uri}}},
                       {"range", {{"start", position(doc.text, start)}, {"end", position(doc.text, end)}}},
                       {"context", {{"diagnostics", json::array()}}}};
  std::vector<double> ms, parse_ms;
  std::size_t actions = 0;
  const double cpu_before = vandrel::bench::proc_cpu_seconds(server->pid());
  for (auto _ : state) {
    auto timed = timed_request(*server, "textDocument/codeAction", params);
    if (!timed.answer || !timed.answer->is_array() || timed.answer->empty() || !well_formed(*timed.answer) ||
        (actions && timed.answer->size() != actions)) {
      state.SkipWithError("no answer, or not the same answer");
      return;
    }
    ms.push_back(timed.ms);
    parse_ms.push_back(timed.parse_ms);
    actions = timed.answer->size();
    benchmark::DoNotOptimize(timed.answer);
  }
  const double cpu = vandrel::bench::proc_cpu_seconds(server->pid()) - cpu_before;
  server->forget_notifications();
  state.counters["p50_ms"] = percentile(ms, 50);
  state.counters["p99_ms"] = percentile(ms, 99);
  state.counters["parse_ms"] = percentile(parse_ms, 50);
  state.counters["actions"] = static_cast<double>(actions);
  // The server's own time: a loaded machine stretches the wall clock more.
  state.counters["cpu_ms"] = cpu * 1000.0 / static_cast<double>(ms.size());
}

std::size_t dom_cursor() { return dom_text().text.find("my $parent = _parent($tree);"); }
std::size_t dom_selection() { return dom_text().text.find("_parent($tree);"); }
std::size_t ten_thousand_cursor() { return ten_thousand_text().text.size() / 2; }
std::size_t ten_thousand_selection() {
  const std::string& text = ten_thousand_text().text;
  return text.find('\n', text.size() / 2) + 1;
}

void BM_CodeActionRequests_Dom_Cursor(benchmark::State& state) { run(state, dom_text(), dom_cursor(), dom_cursor()); }
void BM_CodeActionRequests_Dom_Selection(benchmark::State& state) {
  const std::size_t at = dom_selection();
  run(state, dom_text(), at, at == std::string::npos ? at : at + 14);
}
void BM_CodeActionRequests_TenThousandLines_Cursor(benchmark::State& state) {
  run(state, ten_thousand_text(), ten_thousand_cursor(), ten_thousand_cursor());
}
void BM_CodeActionRequests_TenThousandLines_Selection(benchmark::State& state) {
  const std::size_t at = ten_thousand_selection();
  run(state, ten_thousand_text(), at, ten_thousand_text().text.find('\n', at));
}
void BM_CodeActionRequests_Dom_Cursor_NoResolve(benchmark::State& state) {
  run(state, dom_text(), dom_cursor(), dom_cursor(), false);
}
void BM_CodeActionRequests_Dom_Selection_NoResolve(benchmark::State& state) {
  const std::size_t at = dom_selection();
  run(state, dom_text(), at, at == std::string::npos ? at : at + 14, false);
}
void BM_CodeActionRequests_TenThousandLines_Cursor_NoResolve(benchmark::State& state) {
  run(state, ten_thousand_text(), ten_thousand_cursor(), ten_thousand_cursor(), false);
}
void BM_CodeActionRequests_TenThousandLines_Selection_NoResolve(benchmark::State& state) {
  const std::size_t at = ten_thousand_selection();
  run(state, ten_thousand_text(), at, ten_thousand_text().text.find('\n', at), false);
}

// The editor picks one generated test: `codeAction/resolve` writes its
// edit (here with the command instead: the module is in no workspace
// folder, so there is no t/ to create the test in).
void BM_CodeActionRequests_TenThousandLines_ResolveTest(benchmark::State& state) {
  auto* server = requests_session(true);
  const OpenText& doc = ten_thousand_text();
  if (!server || doc.text.empty()) {
    state.SkipWithError("no server or no such text");
    return;
  }
  const json at = position(doc.text, ten_thousand_cursor());
  auto answer = server->request("textDocument/codeAction", {{"textDocument", {{"uri", doc.uri}}},
                                                           {"range", {{"start", at}, {"end", at}}},
                                                           {"context", {{"diagnostics", json::array()}, {"only", {"source"}}}}});
  if (!answer || !answer->is_array() || answer->empty()) {
    state.SkipWithError("no generated test offered");
    return;
  }
  const json chosen = (*answer)[answer->size() / 2];
  std::vector<double> ms;
  for (auto _ : state) {
    auto timed = timed_request(*server, "codeAction/resolve", chosen);
    if (!timed.answer || !timed.answer->contains("command")) {
      state.SkipWithError("not resolved");
      return;
    }
    ms.push_back(timed.ms);
    benchmark::DoNotOptimize(timed.answer);
  }
  server->forget_notifications();
  state.counters["p50_ms"] = percentile(ms, 50);
  state.counters["p99_ms"] = percentile(ms, 99);
}

} // namespace code_action_requests

BENCHMARK(code_action_requests::BM_CodeActionRequests_Dom_Cursor)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_Dom_Selection)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_TenThousandLines_Cursor)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_TenThousandLines_Selection)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_TenThousandLines_ResolveTest)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_Dom_Cursor_NoResolve)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_Dom_Selection_NoResolve)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_TenThousandLines_Cursor_NoResolve)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_TenThousandLines_Selection_NoResolve)->Unit(benchmark::kMillisecond);
