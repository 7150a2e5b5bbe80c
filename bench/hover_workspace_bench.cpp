// Hover and signature help through the server on a large workspace (the
// directory VANDREL_LARGE_WS names, built by tools/workspace-corpus/assemble):
// the workspace is indexed by the server itself, 200 of its modules are
// opened, and requests go through the router as an editor's do. Latency of
// each request is timed on its own; the counters are p50 and p99 in
// microseconds: the first hover of a document (its analysis built), later
// hovers on random words (the analysis cached), signature help at random
// positions, and the Mojo/DOM.pm positions of the end-to-end test when the
// workspace holds that file. Skipped when VANDREL_LARGE_WS is not set.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/channel.hpp"
#include "base/uri.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/outbound.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace {

using namespace vandrel;
using nlohmann::json;
using HoverClock = std::chrono::steady_clock;

// Stands in for the editor's end of the connection: both calls report success and discard the
// bytes, so the writer has somewhere to send what it takes from the channel and no pipe or disk
// speed enters the run.
class HoverBenchNullSink : public lsp::ByteSink {
 public:
  bool write_all(std::string_view) override { return true; }
  bool flush() override { return true; }
};

// An id makes the message a request; without one r.id keeps its default, which is how the
// notifications here (initialized, didOpen, didClose) are built.
lsp::JsonRpcRequest hover_bench_message(const std::string& method, json params, std::optional<int> id = {}) {
  lsp::JsonRpcRequest r;
  r.method = method;
  if (id) r.id = lsp::json_rpc_id_from_value(json(*id));
  r.params = lsp::JsonBox(std::move(params));
  return r;
}

// A file that cannot be opened gives an empty string, not an error, and the caller skips empty
// texts. Binary mode keeps the bytes as they are on disk.
std::string hover_bench_read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct HoverBenchPercentiles {
  double p50 = 0, p99 = 0;
};
// Takes its own copy to sort, so the caller's samples keep their order. No samples give zeros.
HoverBenchPercentiles hover_bench_percentiles(std::vector<double> micros) {
  if (micros.empty()) return {};
  std::sort(micros.begin(), micros.end());
  // The index is q * n cut to a whole number: with 50 samples p50 is element 25 and p99 is element
  // 49, the last. The cap would keep a q of 1 inside the vector.
  const auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
  return {at(0.50), at(0.99)};
}

// (line, UTF-16 column) of byte `offset`; the sampled positions are ASCII lines.
std::pair<int, int> hover_bench_position(const std::string& text, std::size_t offset) {
  const int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  const std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t column = start == std::string::npos ? offset : offset - start - 1;
  return {line, static_cast<int>(column)};
}

// Looks only at the bytes between the start of the line and the offset, since what follows cannot
// move the column. A byte count equals a UTF-16 column only when those bytes are ASCII: an
// accented letter may take two bytes but one UTF-16 unit.
bool hover_bench_ascii_line(const std::string& text, std::size_t offset) {
  std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  start = start == std::string::npos ? 0 : start + 1;
  for (std::size_t i = start; i < offset; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

void BM_LargeWorkspace_HoverLatency(benchmark::State& state) {
  const char* root_env = std::getenv("VANDREL_LARGE_WS");
  if (!root_env || !*root_env) {
    state.SkipWithError("set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)");
    return;
  }
  spdlog::set_level(spdlog::level::err);
  const std::filesystem::path root = root_env;
  const std::string root_uri = *base::absolute_path_to_file_url(root.string());

  auto [out_tx, out_rx] = base::unbounded_channel<lsp::OutboundMessage>();
  // The writer takes the receiving end and the sink, then the server takes the sending end and the
  // writer, so the channel has a consumer before the first request is handled.
  auto writer = lsp::spawn_writer(std::move(out_rx), std::make_unique<HoverBenchNullSink>());
  auto server = std::make_shared<lsp::LspServer>(lsp::RuntimeTuning{}, lsp::OutboundSender(std::move(out_tx)),
                                                 std::move(writer));
  server->handle_request(hover_bench_message(
      "initialize",
      {{"rootUri", root_uri}, {"capabilities", json::object()},
       {"workspaceFolders", json::array({{{"uri", root_uri}, {"name", "large"}}})}},
      1));
  server->handle_request(hover_bench_message("initialized", json::object()));
  const auto deadline = HoverClock::now() + std::chrono::minutes(3);
  // Indexing goes on in the background after "initialized", so readiness is polled. Hovers timed
  // before it is ready could include waiting for the index.
  while (!server->core->index_coordinator()->is_ready() && HoverClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop also ends at the deadline, so readiness is asked again to tell the two apart.
  if (!server->core->index_coordinator()->is_ready()) {
    state.SkipWithError("the index did not become ready");
    return;
  }

  std::vector<std::filesystem::path> modules;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == ".pm") modules.push_back(entry.path());
  // Directory iteration has no specified order. Sorting first gives the seeded shuffle the same
  // input, so an unchanged workspace yields the same modules in each run.
  std::sort(modules.begin(), modules.end());
  std::mt19937 random(7);
  std::shuffle(modules.begin(), modules.end(), random);
  modules.resize(std::min<std::size_t>(modules.size(), 200));
  const auto dom = root / "usr/share/perl5/Mojo/DOM.pm";
  const bool has_dom = std::filesystem::exists(dom);
  // Added after the cut to 200, so it is visited whatever the shuffle picked. If it was also
  // picked, it is in the list twice and its fixed positions are timed on both visits.
  if (has_dom) modules.push_back(dom);

  int id = 10;
  std::vector<double> first, warm, signature, dom_hover;
  // The request is built before the clock starts, and the elapsed time is computed before the
  // vector can grow, so neither cost is in the sample. Ids go up from 11, clear of the 1 used by
  // "initialize".
  const auto timed = [&](std::vector<double>& into, const std::string& method, const json& params) {
    auto request = hover_bench_message(method, params, ++id);
    const auto start = HoverClock::now();
    benchmark::DoNotOptimize(server->handle_request(std::move(request)));
    into.push_back(std::chrono::duration<double, std::micro>(HoverClock::now() - start).count());
  };
  const auto at = [](const std::string& uri, int line, int character) {
    return json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
  };
  for (auto _ : state) {
    for (const auto& path : modules) {
      const std::string text = hover_bench_read(path);
      if (text.empty()) continue;
      const std::string uri = *base::absolute_path_to_file_url(path.string());
      server->handle_request(hover_bench_message(
          "textDocument/didOpen",
          {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}}));
      // Word starts on ASCII lines, at random.
      std::vector<std::size_t> words;
      // Starts at 1 because the test needs the byte before; a word at offset 0 is never sampled.
      for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i], p = text[i - 1];
        // A sigil begins a word and a digit does not. In "my $foo" the "$" is a start, but the "f"
        // is not, as the sigil before it counts as part of the word.
        const bool word = std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '@' || c == '%';
        const bool prev = std::isalnum(static_cast<unsigned char>(p)) || p == '_' || p == '$' || p == '@' || p == '%';
        if (word && !prev && hover_bench_ascii_line(text, i)) words.push_back(i);
      }
      if (words.empty()) continue;
      std::shuffle(words.begin(), words.end(), random);
      const auto [l0, c0] = hover_bench_position(text, words[0]);
      timed(first, "textDocument/hover", at(uri, l0, c0));
      // Word 0 went to the first hover, so at most 20 more are used, each for one hover and one
      // signature help: up to 41 timed requests a module.
      for (std::size_t k = 1; k < std::min<std::size_t>(words.size(), 21); ++k) {
        const auto [l, c] = hover_bench_position(text, words[k]);
        timed(warm, "textDocument/hover", at(uri, l, c));
        timed(signature, "textDocument/signatureHelp", at(uri, l, c));
      }
      if (path == dom) {
        // These come after the random words, so the document has already been hovered. One visit
        // adds six samples, five hovers and the signature help below.
        for (const auto& [l, c] : std::vector<std::pair<int, int>>{{42, 16}, {35, 15}, {59, 55}, {34, 22}, {11, 6}})
          timed(dom_hover, "textDocument/hover", at(uri, l, c));
        timed(dom_hover, "textDocument/signatureHelp", at(uri, 17, 54));
      }
      server->handle_request(hover_bench_message("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}));
    }
  }
  const auto report = [&](const char* name, const std::vector<double>& micros) {
    const auto p = hover_bench_percentiles(micros);
    state.counters[std::string(name) + "_p50_us"] = p.p50;
    state.counters[std::string(name) + "_p99_us"] = p.p99;
  };
  report("hover_first", first);
  report("hover_warm", warm);
  report("signature_help", signature);
  // Without the file the vector is empty and would be reported as zeros, which could be read as
  // measurements.
  if (has_dom) report("mojo_dom", dom_hover);
  // Counts the timed requests only; opening, closing and start-up messages are left out.
  state.counters["requests"] = static_cast<double>(first.size() + warm.size() + signature.size() + dom_hover.size());
  server->handle_request(hover_bench_message("shutdown", json(nullptr), ++id));
}
// One iteration already walks all the chosen modules. Its time also includes reading files,
// finding words and didOpen, so the counters, not this time, give the latencies.
BENCHMARK(BM_LargeWorkspace_HoverLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
