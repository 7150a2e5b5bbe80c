// Error constructors handlers use to report bad parameters, internal
// failures and cancelled requests, and the required-position readers.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::lsp {

JsonRpcError invalid_params(std::string message);
JsonRpcError internal_error(std::string message);

// "position" and "range" of request params, each member required (-32602
// naming the first one missing). `params` may be null (absent params).
base::Result<protocol::Position, JsonRpcError> req_position(const nlohmann::json* params);
base::Result<protocol::Range, JsonRpcError> req_range(const nlohmann::json* params);

// The part of a method after its last '/', or the whole method.
std::string_view provider_name(std::string_view method);

// The -32800 answer for a cancelled request; `id_value` may be null.
JsonRpcResponse cancelled_response_with_method(const nlohmann::json* id_value, std::string_view method);

// The error data of a request cancelled while registered for cancellation:
// when it was cancelled (ms since registration; absent without a cleanup
// context), its original params, its age, provider, id and creation time.
struct CancelledRequestData {
  std::optional<std::uint64_t> cancelled_at_ms;
  const JsonBox* original_params = nullptr;
  std::uint64_t latency_ms = 0;
  std::string provider;
  JsonRpcId request_id;
  std::uint64_t timestamp_ms = 0;
};
JsonBox cancelled_request_data(const CancelledRequestData& data);

// A result value (not an error) for commands asked about a closed document.
nlohmann::json document_not_found_error();

} // namespace vandrel::lsp
