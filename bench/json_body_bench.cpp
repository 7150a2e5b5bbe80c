// Reading a whole-text didChange of the 10,000-line module as the server
// does: from the framed bytes through the reader (framing, UTF-8 check,
// surrogate look, JSON decode) to the change record the document is given.
// What an editor on full synchronisation costs per keystroke before the
// edit is worked out, beside the same edit sent as a range.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "dense_module.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/navigation.hpp"
#include "lsp/protocol/sync_params.hpp"
#include "lsp/transport/framing.hpp"

namespace {

using nlohmann::json;

std::string change_body(const json& content) {
  return json{{"jsonrpc", "2.0"},
              {"method", "textDocument/didChange"},
              {"params",
               {{"textDocument", {{"uri", "file:///bench/Typed.pm"}, {"version", 2}}},
                {"contentChanges", json::array({content})}}}}
      .dump();
}

std::string whole_text_body() { return change_body({{"text", vandrel::bench::ten_thousand_line_module()}}); }

void BM_DecodeWholeTextChange(benchmark::State& state) {
  const std::string body = whole_text_body();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vandrel::base::is_valid_utf8(body));
    benchmark::DoNotOptimize(vandrel::lsp::has_surrogate_escape(body));
    auto decoded = vandrel::lsp::decode_message(body);
    if (!decoded) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeWholeTextChange)->Unit(benchmark::kMicrosecond);

// Serves the bytes of one frame as a pipe does: at most 64 KiB a read.
class PipeSource final : public vandrel::lsp::ByteSource {
 public:
  explicit PipeSource(const std::string& bytes) : bytes_(bytes) {}
  vandrel::base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, std::size_t{65536}, bytes_.size() - at_});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// From the frame's bytes to the change request handed to the documents.
void read_change_frame(benchmark::State& state, const std::string& body) {
  const std::string framed = vandrel::lsp::frame(body);
  for (auto _ : state) {
    PipeSource source(framed);
    vandrel::lsp::ContentLengthMessageReader reader(source);
    auto outcome = reader.read_next();
    auto* message = std::get_if<vandrel::lsp::JsonRpcRequest>(&outcome);
    if (!message) {
      state.SkipWithError("no message");
      return;
    }
    auto change = vandrel::lsp::take_did_change(message->params ? &*message->params : nullptr);
    if (!change || !change.value() || !change.value()->content_changes) state.SkipWithError("not read");
    benchmark::DoNotOptimize(change);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * framed.size()));
}

void BM_ReadChangeFrame_WholeText(benchmark::State& state) { read_change_frame(state, whole_text_body()); }
void BM_ReadChangeFrame_Ranged(benchmark::State& state) {
  read_change_frame(state, change_body({{"range", {{"start", {{"line", 5000}, {"character", 20}}},
                                                   {"end", {{"line", 5000}, {"character", 20}}}}},
                                        {"text", "+"}}));
}
BENCHMARK(BM_ReadChangeFrame_WholeText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadChangeFrame_Ranged)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A references answer as large as a `croak` across an installed library
// gives (the cap's 500 locations, a few per file), written to the response's
// text: the tree the writers used to build and dump, beside the text
// written directly.
vandrel::lsp::protocol::NavigationTargets references_answer() {
  vandrel::lsp::protocol::NavigationTargets targets;
  for (std::uint32_t i = 0; i < 500; ++i) {
    const std::uint32_t line = 40 + i * 7;
    targets.locations.push_back({"file:///usr/share/perl/5.36.0/Module/Number" + std::to_string(i / 4) + ".pm",
                                 {{line, 4}, {line, 9}}});
  }
  return targets;
}

std::string response_text(vandrel::lsp::JsonBox result) {
  vandrel::lsp::JsonRpcResponse response;
  response.id = vandrel::lsp::JsonRpcId{std::int64_t{7}};
  response.result = std::move(result);
  return vandrel::lsp::serialize_response(response);
}

void BM_WriteReferencesAnswer_Tree(benchmark::State& state) {
  const auto targets = references_answer();
  for (auto _ : state) benchmark::DoNotOptimize(response_text(vandrel::lsp::JsonBox(vandrel::lsp::protocol::to_json(targets))));
}

void BM_WriteReferencesAnswer_Text(benchmark::State& state) {
  const auto targets = references_answer();
  for (auto _ : state) benchmark::DoNotOptimize(response_text(vandrel::lsp::protocol::to_json_box(targets)));
}

} // namespace

BENCHMARK(BM_WriteReferencesAnswer_Tree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteReferencesAnswer_Text)->Unit(benchmark::kMicrosecond);
