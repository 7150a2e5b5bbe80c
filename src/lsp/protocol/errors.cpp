// Error constructors and the required-position readers.
#include "lsp/protocol/errors.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp {

using nlohmann::json;

JsonRpcError invalid_params(std::string message) { return JsonRpcError{error_code::InvalidParams, std::move(message), {}}; }
JsonRpcError internal_error(std::string message) { return JsonRpcError{error_code::InternalError, std::move(message), {}}; }

base::Result<protocol::Position, JsonRpcError> req_position(const json* params) {
  return protocol::required_position(protocol::member(params, "position"), "position");
}

base::Result<protocol::Range, JsonRpcError> req_range(const json* params) {
  return protocol::required_range(protocol::member(params, "range"), "range");
}

// "textDocument/hover" gives "hover", and "shutdown" comes back whole. The result is a view into
// the argument, so the method's text must outlive it.
std::string_view provider_name(std::string_view method) {
  auto slash = method.rfind('/');
  return slash == std::string_view::npos ? method : method.substr(slash + 1);
}

JsonRpcResponse cancelled_response_with_method(const json* id_value, std::string_view method) {
  // A missing id becomes JSON null. The same value fills both the response id and request_id in
  // the error data.
  json id = id_value ? *id_value : json(nullptr);
  JsonRpcResponse response;
  response.id = json_rpc_id_from_value(id);
  JsonRpcError error;
  error.code = error_code::RequestCancelled;
  // The message uses the short name and the data the full method: for "textDocument/hover" they
  // hold "hover" and "textDocument/hover".
  error.message = "Request cancelled - " + std::string(provider_name(method)) + " provider";
  // provider, request_id, timestamp: also the sorted key order.
  error.data = json{{"provider", std::string(method)}, {"request_id", id}, {"timestamp", unix_time_ms()}};
  response.error = std::move(error);
  return response;
}

json document_not_found_error() { return json{{"message", "Document not found"}, {"status", "error"}}; }

// Optional parts are left out, not written as null, so a reader must test for their keys.
JsonBox cancelled_request_data(const CancelledRequestData& in) {
  nlohmann::json data = nlohmann::json::object();
  if (in.cancelled_at_ms) {
    data["cancelled_at_ms"] = *in.cancelled_at_ms;
    // Original params are written only along with a cancellation time. The first test covers a
    // null pointer, the second an empty box.
    if (in.original_params && *in.original_params) data["original_params"] = **in.original_params;
  }
  data["latency_ms"] = in.latency_ms;
  data["provider"] = in.provider;
  data["request_id"] = in.request_id.to_json();
  data["timestamp"] = in.timestamp_ms;
  return JsonBox(std::move(data));
}

} // namespace vandrel::lsp
