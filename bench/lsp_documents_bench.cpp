// The document store behind the server: a one-character didChange in a
// 10,000-line file through the router until the fast syntax diagnostics are
// written by the writer thread (sent as a range, as the whole new text as
// editors that synchronise whole documents send it, and with the external
// critic engine and a slow perlcritic on PATH), the same in the middle
// of a one-megabyte single line, and the heap one open document costs per
// byte of its text when opened through the server (a module, and a 15 MB
// text over the parse limit, opened and edited). The change benchmarks
// report p50 and p99 of the time until the fast diagnostics are written.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "dense_module.hpp"
#include "documents/text_sync.hpp"
#include "publication_sink.hpp"
#include "support/text_positions.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/outbound.hpp"

namespace {

using namespace vandrel;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

using bench::module_with_error;
using bench::PublicationSink;

const std::string kDocsUri = "file:///bench/Server.pm";

// Line and column of the middle method's "($self": where a character is
// typed and deleted in turn.
documents::LspPosition docs_middle_edit_point(const std::string& text) {
  return vandrel::test::position_of(text, text.find("my ($self", text.size() / 2) + 4);
}

lsp::JsonRpcRequest message(const std::string& method, json params, std::optional<int> id = std::nullopt) {
  lsp::JsonRpcRequest r;
  r.method = method;
  if (id) r.id = lsp::json_rpc_id_from_value(json(*id));
  r.params = lsp::JsonBox(std::move(params));
  return r;
}

struct ServerUnderTest {
  std::shared_ptr<PublicationSink> sink_owner;
  PublicationSink* sink = nullptr;
  std::shared_ptr<lsp::LspServer> server;

  ServerUnderTest() {
    auto owned = std::make_unique<PublicationSink>();
    sink = owned.get();
    auto [out_tx, out_rx] = base::unbounded_channel<lsp::OutboundMessage>();
    auto writer = lsp::spawn_writer(std::move(out_rx), std::move(owned));
    lsp::RuntimeTuning tuning;
    tuning.diagnostic_debounce_ms = 0; // the full set follows on the same thread
    server = std::make_shared<lsp::LspServer>(tuning, lsp::OutboundSender(std::move(out_tx)), std::move(writer));
    server->handle_request(message("initialize", json::object(), 1));
    server->handle_request(message("initialized", json::object()));
  }
};

const bool docs_quiet = [] {
  spdlog::set_level(spdlog::level::err);
  return true;
}();

// Types and deletes one character in turn at `at` of `text`, sent as a
// range or as the whole new text, timing each change until its fast
// diagnostics are written.
void one_char_changes_through_server(benchmark::State& state, const std::string& text, documents::LspPosition at,
                                     bool whole_text, const json& settings = nullptr) {
  ServerUnderTest t;
  if (!settings.is_null())
    t.server->handle_request(message("workspace/didChangeConfiguration", {{"settings", settings}}));
  t.sink->reset();
  t.server->handle_request(message(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", kDocsUri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
  t.sink->wait(2);
  const int line = static_cast<int>(at.line);
  const int column = static_cast<int>(at.character);
  // The two texts a whole-text client sends in turn.
  std::size_t offset = 0;
  for (int l = 0; l < line; ++l) offset = text.find('\n', offset) + 1;
  offset += static_cast<std::size_t>(column); // the lines edited here are ASCII
  const std::string typed = text.substr(0, offset) + "x" + text.substr(offset);
  int version = 1;
  bool insert = true;
  double handled_ms = 0;
  std::vector<double> written_ms;
  for (auto _ : state) {
    json content;
    if (whole_text) {
      content = {{"text", insert ? typed : text}};
    } else {
      json range = {{"start", {{"line", line}, {"character", column}}},
                    {"end", {{"line", line}, {"character", column + (insert ? 0 : 1)}}}};
      content = {{"range", range}, {"text", insert ? "x" : ""}};
    }
    auto change = message("textDocument/didChange", {{"textDocument", {{"uri", kDocsUri}, {"version", ++version}}},
                                                     {"contentChanges", json::array({content})}});
    t.sink->reset();
    const auto start = Clock::now();
    t.server->handle_request(std::move(change));
    const auto handled = Clock::now();
    const auto fast_written = t.sink->wait(2); // the fast tier, then the full set
    state.SetIterationTime(std::chrono::duration<double>(fast_written - start).count());
    written_ms.push_back(std::chrono::duration<double, std::milli>(fast_written - start).count());
    handled_ms += std::chrono::duration<double, std::milli>(handled - start).count();
    insert = !insert;
  }
  state.counters["handler_ms"] = handled_ms / static_cast<double>(state.iterations());
  std::sort(written_ms.begin(), written_ms.end());
  const auto percentile = [&](double q) {
    return written_ms[std::min(written_ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(written_ms.size())))];
  };
  state.counters["p50_ms"] = percentile(0.50);
  state.counters["p99_ms"] = percentile(0.99);
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Server_DidChange_OneCharTo_FastDiagnosticsWritten(benchmark::State& state) {
  const std::string text = module_with_error();
  one_char_changes_through_server(state, text, docs_middle_edit_point(text), false);
  state.counters["lines"] = 10000;
}

void BM_Server_DidChange_OneCharTo_FastDiagnosticsWritten_WholeText(benchmark::State& state) {
  const std::string text = module_with_error();
  one_char_changes_through_server(state, text, docs_middle_edit_point(text), true);
  state.counters["lines"] = 10000;
}

// The same while every change starts a perlcritic run that takes 2 s (a
// stand-in on PATH, killed by the next change): the runs stay off the
// path to the editor.
void BM_Server_DidChange_OneCharTo_FastDiagnosticsWritten_WhilePerlcriticRuns(benchmark::State& state) {
  char dir_template[] = "/tmp/vandrel-bench-critic-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string script = std::string(dir) + "/perlcritic";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\ncat > /dev/null\nsleep 2\nprintf 'STDIN:1:1:4:Slow::Policy:slow\\n'\nexit 2\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (std::string(dir) + ":" + saved).c_str(), 1);
  const json external = {{"perl", {{"critic", {{"engine", "external"}}}, {"perlcritic", {{"enabled", true}}}}}};
  const std::string text = module_with_error();
  one_char_changes_through_server(state, text, docs_middle_edit_point(text), false, external);
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(dir);
  state.counters["lines"] = 10000;
}

// Minified or generated code: a megabyte of statements on one line, after
// a line with a syntax error (so each change publishes fast diagnostics).
std::string one_megabyte_line() {
  std::string text = "my $broken = ;\n";
  for (int i = 0; text.size() < 1'000'000; ++i) text += "my $v" + std::to_string(i) + "=" + std::to_string(i) + ";";
  text += "\n";
  return text;
}

void BM_Server_DidChange_MiddleOfOneMegabyteLine_FastDiagnosticsWritten(benchmark::State& state) {
  const std::string text = one_megabyte_line();
  // Just after a statement's ";" near the middle.
  const std::size_t line_start = text.find('\n') + 1;
  const auto at = static_cast<std::uint32_t>(text.find(';', text.size() / 2) + 1 - line_start);
  // Sent as whole texts, as editors that synchronise whole documents do.
  one_char_changes_through_server(state, text, documents::LspPosition{1, at}, true);
}

// The same edits on the store alone, without the protocol layer: the share
// of the figure above that the server adds.
void BM_Store_DidChange_OneCharTo_FastDiagnostics_SameText(benchmark::State& state) {
  documents::DocumentStore store;
  documents::AstCache cache;
  documents::TextSync sync(store, cache);
  const std::string text = module_with_error();
  sync.did_open({kDocsUri, text, 1, "perl"});
  const documents::LspPosition p = docs_middle_edit_point(text);
  std::int64_t version = 1;
  bool insert = true;
  for (auto _ : state) {
    const documents::LspPosition end{p.line, p.character + (insert ? 0u : 1u)};
    documents::ChangeRequest change{
        kDocsUri, ++version, std::vector<documents::ContentChange>{{documents::LspRange{p, end}, insert ? "x" : ""}}};
    auto out = sync.did_change(change);
    auto fast = sync.fast_parse_errors(kDocsUri, false);
    benchmark::DoNotOptimize(fast);
    // After publishing, as the protocol layer does: the replaced tree is
    // dropped and the incremental state copies its tree back.
    state.PauseTiming();
    out = {};
    sync.restore_incremental_tree(kDocsUri);
    state.ResumeTiming();
    insert = !insert;
  }
}

std::size_t docs_heap_in_use() { return mallinfo2().uordblks; }

void BM_Server_OpenDocument_HeapPerTextByte(benchmark::State& state) {
  const std::string text = module_with_error();
  double ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      ServerUnderTest t;
      t.sink->reset();
      const std::size_t before = docs_heap_in_use();
      state.ResumeTiming();
      t.server->handle_request(message(
          "textDocument/didOpen",
          {{"textDocument", {{"uri", kDocsUri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
      t.sink->wait(2);
      state.PauseTiming();
      while (t.server->core->pending_reindex_tasks() != 0) std::this_thread::yield();
      // Everything one open document keeps alive in the server: the record,
      // the cached tree and its workspace index entry.
      ratio = static_cast<double>(docs_heap_in_use() - before) / static_cast<double>(text.size());
    }
    state.ResumeTiming();
  }
  state.counters["heap_per_text_byte"] = ratio;
  state.counters["bytes"] = static_cast<double>(text.size());
}

// A 15 MB text (under the message limit, over the parse limit): opened and
// edited, what the server keeps for it per byte of text.
void BM_Server_OpenAndEditFifteenMegabytes_HeapPerTextByte(benchmark::State& state) {
  std::string text;
  while (text.size() < 15'000'000) text += "my $generated_value = 'abcdefghijklmnopqrstuvwxyz';\n";
  double ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      ServerUnderTest t;
      t.sink->reset();
      const std::size_t before = docs_heap_in_use();
      state.ResumeTiming();
      t.server->handle_request(message(
          "textDocument/didOpen",
          {{"textDocument", {{"uri", kDocsUri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
      json range = {{"start", {{"line", 1000}, {"character", 0}}}, {"end", {{"line", 1000}, {"character", 0}}}};
      t.server->handle_request(message(
          "textDocument/didChange", {{"textDocument", {{"uri", kDocsUri}, {"version", 2}}},
                                     {"contentChanges", json::array({{{"range", range}, {"text", "# edit\n"}}})}}));
      state.PauseTiming();
      while (t.server->core->pending_reindex_tasks() != 0) std::this_thread::yield();
      ratio = static_cast<double>(docs_heap_in_use() - before) / static_cast<double>(text.size());
    }
    state.ResumeTiming();
  }
  state.counters["heap_per_text_byte"] = ratio;
  state.counters["bytes"] = static_cast<double>(text.size());
}

} // namespace

BENCHMARK(BM_Server_DidChange_OneCharTo_FastDiagnosticsWritten)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Server_DidChange_OneCharTo_FastDiagnosticsWritten_WhilePerlcriticRuns)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50);
BENCHMARK(BM_Server_DidChange_OneCharTo_FastDiagnosticsWritten_WholeText)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Server_DidChange_MiddleOfOneMegabyteLine_FastDiagnosticsWritten)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Store_DidChange_OneCharTo_FastDiagnostics_SameText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Server_OpenDocument_HeapPerTextByte)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Server_OpenAndEditFifteenMegabytes_HeapPerTextByte)->Unit(benchmark::kMillisecond)->Iterations(2);
