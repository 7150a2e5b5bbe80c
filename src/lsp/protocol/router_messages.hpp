// The router's own protocol forms: the id a `$/cancelRequest` names, a
// request id as a JSON value, the data of a method-not-found error, a
// client's answer to a server request taken apart, and any value as compact
// text for a log line. Read and built here so the router, the runtime and
// the answer routing never include the JSON library.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp::protocol {

// params.id of a cancel notification; none when absent or not an id.
std::optional<JsonRpcId> cancel_request_id(const nlohmann::json* params);
// JSON null, for a result that is null (an absent result is left out).
JsonBox null_value();
// The empty array, for a list result with nothing in it.
JsonBox empty_array();
// The result of a client-sent `workspace/applyEdit`: {"applied": applied},
// with "failureReason" when one is given.
JsonBox apply_edit_result(bool applied, std::optional<std::string_view> failure_reason = std::nullopt);
// The id as the JSON value it was sent as.
JsonBox id_value(const JsonRpcId& id);
// The error data of a method nobody serves, stamped with `seconds` since the epoch.
JsonBox method_not_found_data(std::string_view method, std::int64_t seconds);
// Compact JSON text of `value`; "null" when there is none.
std::string value_text(const nlohmann::json* value);

// A client's answer to one of the server's requests, as sent: its id (none
// when it is no usable request id), whether it failed (an error member that
// is not null, even beside a result) and the result or error it carries.
struct ClientAnswerParts {
  const nlohmann::json* id_value = nullptr; // the "id" member as sent
  std::optional<std::int32_t> id;
  bool failed = false;
  const nlohmann::json* result = nullptr;
  const nlohmann::json* error = nullptr;
};
// None when `response` is no object with an "id".
std::optional<ClientAnswerParts> read_client_answer(const nlohmann::json* response);

} // namespace vandrel::lsp::protocol
