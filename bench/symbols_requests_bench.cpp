// The outline, folds, symbol search and hierarchies through the server's
// router, in process, on the large workspace (tools/workspace-corpus/assemble
// into the directory VANDREL_LARGE_WS names), index ready: documentSymbol,
// foldingRange, prepareCallHierarchy and incomingCalls on `Mojo/DOM.pm` and
// on a generated module of 10,000 lines (open, not on disk), workspace/symbol
// over the whole index, and the supertypes and subtypes of IO::File. Params
// reading, snapshot, engine and JSON writing are all inside the timed call.
// Counters: p50_us, p99_us, first_us (the first request of its kind on an
// unchanged document) and the answer's size. Skipped when VANDREL_LARGE_WS
// is not set.
#include <benchmark/benchmark.h>

#include <algorithm>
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
using SymClock = std::chrono::steady_clock;

// 10,000 lines: 20 packages of 50 subs (nine lines each, calling their
// neighbours as functions and as methods) with a POD block per package.
std::string symbols_bench_module_text() {
  std::string out;
  int lines = 0;
  for (int p = 0; p < 20 && lines < 10'000; ++p) {
    out += "package Gen::P" + std::to_string(p) + ";\nuse strict;\nuse warnings;\n";
    lines += 3;
    for (int s = 0; s < 50; ++s) {
      const std::string n = std::to_string(s), next = std::to_string((s + 1) % 50);
      out += "sub f" + n + " {\n  my ($self, @args) = @_;\n  my $x = f" + next + "(@args);\n  $self->f" + next +
             "($x) if $x;\n  for my $i (@args) {\n    $x += $i;\n  }\n  return $x;\n}\n";
      lines += 9;
    }
    out += "\n=head1 NAME\n\nGen::P" + std::to_string(p) + " - generated\n\n=cut\n\n";
    lines += 7;
  }
  while (lines < 10'000) {
    out += "# filler\n";
    ++lines;
  }
  return out;
}

struct SymbolsFixture {
  std::shared_ptr<vandrel::lsp::LspServer> server;
  std::string dom_uri, big_uri;
  json dom_item, big_item; // call items of `_nodes` and of Gen::P10's f7
  std::string skip;        // why it cannot run, when it cannot
  std::int64_t next_id = 1;
  json request(const char* method, json params) {
    auto answer = server->handle_request(router_message(next_id++, method, std::move(params)));
    return answer && answer->result ? *answer->result : json();
  }
};

SymbolsFixture& symbols_fixture() {
  static SymbolsFixture& f = *[] {
    auto* held = new SymbolsFixture; // lives for the process
    auto started = vandrel::bench::start_large_workspace_server();
    if (!started.server) {
      held->skip = started.skip;
      return held;
    }
    held->server = started.server;
    auto& s = *held->server;
    held->dom_uri = started.dom_uri;
    held->big_uri = started.root_uri + "/scratch_symbols_10k.pm";
    vandrel::bench::open_document(s, held->dom_uri, started.dom_text);
    vandrel::bench::open_document(s, held->big_uri, symbols_bench_module_text());
    const auto item = [&](const std::string& uri, int line, int character) {
      const json items = held->request("textDocument/prepareCallHierarchy",
                                       {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
      return items.is_array() && !items.empty() ? items[0] : json();
    };
    held->dom_item = item(held->dom_uri, 271, 5);
    // Gen::P10 starts at line 10 * 460; its f7 at 3 + 7 * 9 lines further.
    held->big_item = item(held->big_uri, 10 * 460 + 3 + 7 * 9, 5);
    if (held->dom_item.is_null() || held->big_item.is_null()) held->skip = "no call item to start from";
    return held;
  }();
  return f;
}

double sym_percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

enum class SymDoc { Dom, Big, None };

// One request per iteration; `params` builds them from the fixture.
template <class Params>
void run_symbols_request(benchmark::State& state, const char* method, Params params) {
  auto& f = symbols_fixture();
  if (!f.skip.empty()) {
    state.SkipWithError(f.skip.c_str());
    return;
  }
  const json p = params(f);
  std::vector<double> samples;
  std::size_t answered = 0;
  for (auto _ : state) {
    const auto start = SymClock::now();
    auto answer = f.server->handle_request(router_message(f.next_id++, method, p));
    samples.push_back(std::chrono::duration<double, std::micro>(SymClock::now() - start).count());
    if (answer && answer->result) answered = answer->result->size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["first_us"] = samples.empty() ? 0 : samples.front();
  state.counters["p50_us"] = sym_percentile(samples, 0.50);
  state.counters["p99_us"] = sym_percentile(samples, 0.99);
  state.counters["results"] = static_cast<double>(answered);
}

const std::string& sym_uri_of(const SymbolsFixture& f, SymDoc doc) { return doc == SymDoc::Dom ? f.dom_uri : f.big_uri; }

void BM_SymbolsDocument(benchmark::State& state, const char* method, SymDoc doc) {
  run_symbols_request(state, method, [doc](const SymbolsFixture& f) {
    return json{{"textDocument", {{"uri", sym_uri_of(f, doc)}}}};
  });
}
BENCHMARK_CAPTURE(BM_SymbolsDocument, outline_dom, "textDocument/documentSymbol", SymDoc::Dom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsDocument, outline_10k_lines, "textDocument/documentSymbol", SymDoc::Big)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsDocument, folding_dom, "textDocument/foldingRange", SymDoc::Dom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsDocument, folding_10k_lines, "textDocument/foldingRange", SymDoc::Big)
    ->Unit(benchmark::kMicrosecond);

void BM_SymbolsPrepareCall(benchmark::State& state, SymDoc doc) {
  run_symbols_request(state, "textDocument/prepareCallHierarchy", [doc](const SymbolsFixture& f) {
    const int line = doc == SymDoc::Dom ? 271 : 10 * 460 + 3 + 7 * 9;
    return json{{"textDocument", {{"uri", sym_uri_of(f, doc)}}}, {"position", {{"line", line}, {"character", 5}}}};
  });
}
BENCHMARK_CAPTURE(BM_SymbolsPrepareCall, dom, SymDoc::Dom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsPrepareCall, ten_thousand_lines, SymDoc::Big)->Unit(benchmark::kMicrosecond);

void BM_SymbolsCalls(benchmark::State& state, const char* method, SymDoc doc) {
  run_symbols_request(state, method, [doc](const SymbolsFixture& f) {
    return json{{"item", doc == SymDoc::Dom ? f.dom_item : f.big_item}};
  });
}
BENCHMARK_CAPTURE(BM_SymbolsCalls, incoming_dom, "callHierarchy/incomingCalls", SymDoc::Dom)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsCalls, incoming_10k_lines, "callHierarchy/incomingCalls", SymDoc::Big)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsCalls, outgoing_dom, "callHierarchy/outgoingCalls", SymDoc::Dom)
    ->Unit(benchmark::kMicrosecond);

// The index's search: an exact name of a few hits, a name of thousands
// (`new`), one letter (every symbol matches; the cap cuts), none.
void BM_SymbolsWorkspace(benchmark::State& state, const char* query) {
  run_symbols_request(state, "workspace/symbol", [query](const SymbolsFixture&) { return json{{"query", query}}; });
}
BENCHMARK_CAPTURE(BM_SymbolsWorkspace, nodes, "_nodes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsWorkspace, new, "new")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsWorkspace, one_letter, "s")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsWorkspace, no_match, "zzqqxxyy")->Unit(benchmark::kMicrosecond);

void BM_SymbolsTypes(benchmark::State& state, const char* method) {
  run_symbols_request(state, method, [](const SymbolsFixture&) {
    return json{{"item", {{"name", "IO::File"}, {"data", {{"name", "IO::File"}}}}}};
  });
}
BENCHMARK_CAPTURE(BM_SymbolsTypes, supertypes, "typeHierarchy/supertypes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SymbolsTypes, subtypes, "typeHierarchy/subtypes")->Unit(benchmark::kMicrosecond);

} // namespace
