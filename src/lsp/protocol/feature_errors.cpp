/*
 * Turns a core feature error into a JSON-RPC error: the kind picks the numeric code, the message
 * is moved across, and a non-empty failure kind becomes the error's data.
 */
#include "lsp/protocol/feature_errors.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

JsonRpcError to_json_rpc_error(server::FeatureError error) {
  using Kind = server::FeatureErrorKind;
  // Keeps code set even when the kind matches no case below.
  std::int32_t code = error_code::InvalidRequest;
  switch (error.kind) {
    case Kind::InvalidParams: code = error_code::InvalidParams; break;
    case Kind::InvalidRequest: code = error_code::InvalidRequest; break;
    case Kind::ContentModified: code = error_code::ContentModified; break;
    case Kind::Cancelled: code = error_code::RequestCancelled; break;
    case Kind::Internal: code = error_code::InternalError; break;
  }
  if (error.failure_kind.empty()) return JsonRpcError{code, std::move(error.message), {}};
  return JsonRpcError{code, std::move(error.message), JsonBox(nlohmann::json{{"error_kind", error.failure_kind}})};
}

} // namespace vandrel::lsp
