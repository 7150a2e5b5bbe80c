// Reading a whole-text didChange of the 10,000-line module as the server
// does after framing: UTF-8 check, surrogate look, JSON decode. What an
// editor on full synchronisation costs per keystroke before the edit is
// worked out.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "dense_module.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/transport/framing.hpp"

namespace {

void BM_DecodeWholeTextChange(benchmark::State& state) {
  const std::string text = vandrel::bench::ten_thousand_line_module();
  const std::string body =
      nlohmann::json{{"jsonrpc", "2.0"},
                     {"method", "textDocument/didChange"},
                     {"params",
                      {{"textDocument", {{"uri", "file:///bench/Typed.pm"}, {"version", 2}}},
                       {"contentChanges", nlohmann::json::array({{{"text", text}}})}}}}
          .dump();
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

} // namespace
