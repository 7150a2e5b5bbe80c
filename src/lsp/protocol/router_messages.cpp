/*
 * Converts between raw JSON and the small values the message routing works with. Going in, it
 * takes a cancel id or a client's answer out of a message and gives none when the shape does not
 * fit. Going out, it wraps fixed or small results in a JsonBox, so callers handle them without the
 * JSON type. The functions share no state and can be called in any order.
 */
#include "lsp/protocol/router_messages.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"

namespace vandrel::lsp::protocol {

std::optional<JsonRpcId> cancel_request_id(const nlohmann::json* params) {
  if (!params || !params->is_object()) return std::nullopt;
  auto it = params->find("id");
  if (it == params->end()) return std::nullopt;
  return json_rpc_id_from_value(*it);
}

JsonBox null_value() { return JsonBox(nlohmann::json(nullptr)); }

JsonBox empty_array() { return JsonBox(nlohmann::json::array()); }

JsonBox apply_edit_result(bool applied, std::optional<std::string_view> failure_reason) {
  nlohmann::json result{{"applied", applied}};
  if (failure_reason) result["failureReason"] = *failure_reason;
  return JsonBox(std::move(result));
}

JsonBox id_value(const JsonRpcId& id) { return JsonBox(id.to_json()); }

JsonBox method_not_found_data(std::string_view method, std::int64_t seconds) {
  // A negative `seconds` is written as timestamp 0.
  return JsonBox(nlohmann::json{{"error_type", "method_not_found"},
                                {"context", "Enhanced LSP error response with comprehensive context"},
                                {"server_info",
                                 {{"name", "vandrel"},
                                  {"version", VANDREL_VERSION},
                                  {"capabilities", "Enhanced error handling and concurrent request management"}}},
                                {"timestamp", seconds < 0 ? 0 : seconds},
                                {"method", std::string(method)}});
}

std::string value_text(const nlohmann::json* value) { return value ? value->dump() : std::string("null"); }

// The pointers in the result aim into `response`, so the caller must keep that value alive and
// unchanged while it uses them.
std::optional<ClientAnswerParts> read_client_answer(const nlohmann::json* response) {
  // The "id" check must come before the lookup below, because operator[] on a const object
  // requires the key to exist.
  if (!response || !response->is_object() || !response->contains("id")) return std::nullopt;
  ClientAnswerParts parts;
  parts.id_value = &(*response)["id"];
  parts.id = lifecycle::client_response_id(*response);
  // {"error": null, "result": 5} is a success carrying 5. With a real error beside a result,
  // `failed` is set and `result` stays null.
  parts.failed = response->contains("error") && !(*response)["error"].is_null();
  if (parts.failed) {
    parts.error = &(*response)["error"];
  } else if (auto it = response->find("result"); it != response->end()) {
    parts.result = &*it;
  }
  return parts;
}

} // namespace vandrel::lsp::protocol
