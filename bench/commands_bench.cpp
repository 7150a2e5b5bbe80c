// The commands that start no child, on a 10,000-line test file: test
// discovery over the parsed tree (what the request does once the document
// is open) and go to test (file status only); then both as whole requests
// through the server's router (params read, document looked up, answer
// written as JSON), each request timed, p50 and p99 reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ide/commands/go_to.hpp"
#include "ide/testing/test_discovery.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/outbound.hpp"
#include "parser/parse.hpp"

namespace {

std::string ten_thousand_line_test_file() {
  std::string text = "use strict;\nuse warnings;\nuse Test::More;\n";
  int line = 3;
  for (int i = 0; line < 10'000; ++i) {
    text += "sub test_case_" + std::to_string(i) + " {\n    my $x = " + std::to_string(i) +
            ";\n    is($x + 1, " + std::to_string(i + 1) + ", 'adds');\n}\n";
    line += 4;
  }
  text += "done_testing();\n";
  return text;
}

// A test file as they are written: subtests full of assertions, with a
// test sub every 50 lines (200 tests in 10,000 lines).
std::string ten_thousand_line_subtest_file() {
  std::string text = "use strict;\nuse warnings;\nuse Test::More;\nuse Foo::Bar;\n";
  int line = 4;
  for (int i = 0; line < 10'000; ++i) {
    const std::string n = std::to_string(i);
    text += "subtest 'case " + n + "' => sub {\n    my $obj = Foo::Bar->new(id => " + n + ");\n";
    for (int k = 0; k < 21; ++k)
      text += "    is($obj->field_" + std::to_string(k) + ", " + std::to_string(k) + ", 'field " + std::to_string(k) +
              " of case " + n + "');\n";
    text += "};\n\nsub test_case_" + n + " {\n    my $obj = Foo::Bar->new(id => " + n + ");\n";
    for (int k = 0; k < 21; ++k)
      text += "    ok($obj->check_" + std::to_string(k) + "(" + n + "), 'check " + std::to_string(k) + "');\n";
    text += "}\n\n";
    line += 50;
  }
  text += "done_testing();\n";
  return text;
}

void BM_TestDiscovery10kLines(benchmark::State& state) {
  const std::string text = ten_thousand_line_test_file();
  const auto parsed = vandrel::parser::parse(text);
  for (auto _ : state) {
    auto items = vandrel::ide::testing::discover_tests(parsed.tree, text, "file:///w/t/big.t");
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_TestDiscovery10kLines)->Unit(benchmark::kMillisecond);

void BM_GoToTest(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "vandrel-bench-gototest";
  fs::create_directories(root / "lib/Foo");
  fs::create_directories(root / "t");
  std::ofstream(root / "lib/Foo/Bar.pm") << "package Foo::Bar;\n1;\n";
  std::ofstream(root / "t/bar.t") << "1;\n";
  for (auto _ : state) {
    auto answer = vandrel::ide::commands::go_to_test({root}, root / "lib/Foo/Bar.pm");
    benchmark::DoNotOptimize(answer);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_GoToTest)->Unit(benchmark::kMicrosecond);

namespace fs = std::filesystem;
using nlohmann::json;

vandrel::lsp::JsonRpcRequest commands_request(std::optional<std::int64_t> id, std::string method, json params) {
  vandrel::lsp::JsonRpcRequest r;
  if (id) r.id = vandrel::lsp::JsonRpcId(*id);
  r.method = std::move(method);
  r.params = vandrel::lsp::JsonBox(std::move(params));
  return r;
}

// A workspace with a module, its 10,000-line test file open in a server
// whose one folder it is.
struct CommandsWorkspace {
  fs::path root = fs::temp_directory_path() / "vandrel-bench-commands";
  std::string test_uri;
  std::shared_ptr<vandrel::lsp::LspServer> server;

  // `dense`: 2,500 test subs of four lines; else the subtest file.
  explicit CommandsWorkspace(bool dense = true) {
    fs::create_directories(root / "lib/Foo");
    fs::create_directories(root / "t");
    std::ofstream(root / "lib/Foo/Bar.pm") << "package Foo::Bar;\n1;\n";
    const std::string text = dense ? ten_thousand_line_test_file() : ten_thousand_line_subtest_file();
    std::ofstream(root / "t/foo_bar.t") << text;
    test_uri = "file://" + (root / "t/foo_bar.t").string();
    vandrel::lsp::RuntimeTuning tuning;
    tuning.eager_workspace_indexing = false;
    server = std::make_shared<vandrel::lsp::LspServer>(tuning, vandrel::lsp::closed_outbound_sender(), std::nullopt);
    server->handle_request(commands_request(
        0, "initialize",
        json{{"capabilities", json::object()},
             {"workspaceFolders", json::array({{{"uri", "file://" + root.string()}, {"name", "ws"}}})}}));
    server->handle_request(commands_request(std::nullopt, "initialized", json::object()));
    server->handle_request(commands_request(
        std::nullopt, "textDocument/didOpen",
        json{{"textDocument", {{"uri", test_uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
  }
  ~CommandsWorkspace() {
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Runs `make_request` once per iteration through the router; fails the run
// on an error answer.
template <class MakeRequest>
void time_requests(benchmark::State& state, vandrel::lsp::LspServer& server, MakeRequest make_request) {
  std::vector<double> ms;
  std::int64_t id = 1;
  for (auto _ : state) {
    auto request = make_request(++id);
    const auto t0 = std::chrono::steady_clock::now();
    auto response = server.handle_request(std::move(request));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!response || response->error) {
      state.SkipWithError("the request was not answered with a result");
      return;
    }
    benchmark::DoNotOptimize(response);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Argument 0: 2,500 test subs; 1: subtests and 200 test subs.
void BM_TestDiscoveryRequest10kLines(benchmark::State& state) {
  CommandsWorkspace ws(state.range(0) == 0);
  time_requests(state, *ws.server, [&](std::int64_t id) {
    return commands_request(id, "experimental/testDiscovery", json{{"textDocument", {{"uri", ws.test_uri}}}});
  });
}
BENCHMARK(BM_TestDiscoveryRequest10kLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GoToTestRequest(benchmark::State& state) {
  CommandsWorkspace ws;
  const std::string module = (ws.root / "lib/Foo/Bar.pm").string();
  time_requests(state, *ws.server, [&](std::int64_t id) {
    return commands_request(id, "workspace/executeCommand",
                            json{{"command", "perl.goToTest"}, {"arguments", json::array({module})}});
  });
}
BENCHMARK(BM_GoToTestRequest)->Unit(benchmark::kMicrosecond);

} // namespace
