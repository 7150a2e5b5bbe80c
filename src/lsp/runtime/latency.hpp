// Per-request latency records: one debug event per routed request with its
// duration, the index state and whether it is a first-use hot path.
// Safe from any thread; only logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace vandrel::lsp {

bool is_first_use_hot_path(std::string_view method);
std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start);

// `index_state` is "none" until a workspace index coordinator exists.
void record_lsp_request_latency(std::string_view method, std::chrono::steady_clock::time_point start,
                                std::string_view index_state = "none");

} // namespace vandrel::lsp
