// `textDocument/codeAction` through the real binary over pipes, as an editor
// asks it on every cursor move: a cursor and a selection in Mojo/DOM.pm and
// in the 10,000-line module, both open in one server (no workspace folder),
// the client able to create files (so the generated-test actions come too).
// Each iteration is one request and its answer; p50 and p99 of the run are
// reported as counters (milliseconds). What the producers alone cost is in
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

BinarySession* requests_session() {
  static std::unique_ptr<BinarySession> shared = [] {
    auto started = BinarySession::start(
        {{"processId", nullptr},
         {"rootUri", nullptr},
         {"capabilities",
          {{"workspace",
            {{"applyEdit", true},
             {"workspaceEdit", {{"documentChanges", true}, {"resourceOperations", json::array({"create"})}}}}}}}});
    if (!started) return started;
    for (const OpenText* t : {&dom_text(), &ten_thousand_text()}) {
      if (t->text.empty()) continue;
      started->notify("textDocument/didOpen", vandrel::bench::open_params(t->uri, t->text));
      started->wait_for_diagnostics(t->uri, 1, std::nullopt);
    }
    vandrel::bench::wait_until_idle(started->pid());
    started->forget_notifications();
    return started;
  }();
  return shared.get();
}

json position(const std::string& text, std::size_t offset) {
  const auto [line, column] = vandrel::bench::line_column(text, offset);
  return {{"line", line}, {"character", column}};
}

void run(benchmark::State& state, const OpenText& doc, std::size_t start, std::size_t end) {
  auto* server = requests_session();
  if (!server || doc.text.empty() || start == std::string::npos) {
    state.SkipWithError("no server or no such text");
    return;
  }
  const json params = {{"textDocument", {{"uri", doc.uri}}},
                       {"range", {{"start", position(doc.text, start)}, {"end", position(doc.text, end)}}},
                       {"context", {{"diagnostics", json::array()}}}};
  std::vector<double> ms;
  std::size_t actions = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto answer = server->request("textDocument/codeAction", params);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!answer || !answer->is_array()) {
      state.SkipWithError("no answer");
      return;
    }
    actions = answer->size();
    benchmark::DoNotOptimize(answer);
  }
  server->forget_notifications();
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["actions"] = static_cast<double>(actions);
}

void BM_CodeActionRequests_Dom_Cursor(benchmark::State& state) {
  const std::size_t at = dom_text().text.find("my $parent = _parent($tree);");
  run(state, dom_text(), at, at);
}
void BM_CodeActionRequests_Dom_Selection(benchmark::State& state) {
  const std::size_t at = dom_text().text.find("_parent($tree);");
  run(state, dom_text(), at, at == std::string::npos ? at : at + 14);
}
void BM_CodeActionRequests_TenThousandLines_Cursor(benchmark::State& state) {
  const std::string& text = ten_thousand_text().text;
  run(state, ten_thousand_text(), text.size() / 2, text.size() / 2);
}
void BM_CodeActionRequests_TenThousandLines_Selection(benchmark::State& state) {
  const std::string& text = ten_thousand_text().text;
  const std::size_t at = text.find('\n', text.size() / 2) + 1;
  run(state, ten_thousand_text(), at, text.find('\n', at));
}

} // namespace code_action_requests

BENCHMARK(code_action_requests::BM_CodeActionRequests_Dom_Cursor)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_Dom_Selection)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_TenThousandLines_Cursor)->Unit(benchmark::kMillisecond);
BENCHMARK(code_action_requests::BM_CodeActionRequests_TenThousandLines_Selection)->Unit(benchmark::kMillisecond);
