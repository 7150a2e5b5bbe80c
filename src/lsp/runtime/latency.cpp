// Latency records.
#include "lsp/runtime/latency.hpp"

#include <array>

#include <spdlog/spdlog.h>

namespace vandrel::lsp {

// The match is exact and case-sensitive: "textDocument/semanticTokens/full" is hot, while
// "textDocument/semanticTokens/range" is not.
bool is_first_use_hot_path(std::string_view method) {
  static constexpr std::array<std::string_view, 9> kHot = {
      "initialize",          "textDocument/didOpen",    "textDocument/didChange",
      "textDocument/hover",  "textDocument/completion", "textDocument/definition",
      "textDocument/references", "textDocument/signatureHelp", "textDocument/semanticTokens/full"};
  for (auto m : kHot)
    if (m == method) return true;
  return false;
}

// Fractions of a millisecond are cut off, not rounded: 1.9 ms gives 1 and 0.4 ms gives 0.
std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // A start later than now gives a negative count, which the unsigned cast would turn into a huge
  // duration; it is reported as 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void record_lsp_request_latency(std::string_view method, std::chrono::steady_clock::time_point start,
                                std::string_view index_state) {
  // Taken first, so the lookup and the logging below don't count towards the duration.
  auto duration = whole_ms_since(start);
  bool hot = is_first_use_hot_path(method);
  spdlog::debug("[vandrel::latency] lsp request latency method={} duration_ms={} index_state={} first_use_hot_path={}",
                method, duration, index_state, hot);
}

} // namespace vandrel::lsp
