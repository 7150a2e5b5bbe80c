// Error constructors and the required-position readers.
#include "lsp/protocol/errors.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

using nlohmann::json;

JsonRpcError invalid_params(std::string message) { return JsonRpcError{error_code::InvalidParams, std::move(message), {}}; }
JsonRpcError internal_error(std::string message) { return JsonRpcError{error_code::InternalError, std::move(message), {}}; }

namespace {

// One required unsigned 32-bit member; `name` is the dotted name for messages.
base::Result<std::uint32_t, JsonRpcError> read_u32(const json* params, const char* pointer, const char* name) {
  const json* value = nullptr;
  if (params) {
    try {
      json::json_pointer ptr(pointer);
      if (params->contains(ptr)) value = &params->at(ptr);
    } catch (const json::exception&) {
      value = nullptr;
    }
  }
  // Only non-negative integers written without fraction or exponent count.
  if (value && value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max())
      return base::Err(invalid_params(std::string(name) + " exceeds u32::MAX"));
    return static_cast<std::uint32_t>(n);
  }
  if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    auto n = value->get<std::int64_t>();
    if (n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
      return base::Err(invalid_params(std::string(name) + " exceeds u32::MAX"));
    return static_cast<std::uint32_t>(n);
  }
  return base::Err(invalid_params(std::string("Missing required parameter: ") + name));
}

} // namespace

base::Result<ReqPosition, JsonRpcError> req_position(const json* params) {
  auto line = read_u32(params, "/position/line", "position.line");
  if (!line) return base::Err(line.error());
  auto character = read_u32(params, "/position/character", "position.character");
  if (!character) return base::Err(character.error());
  return ReqPosition{line.value(), character.value()};
}

base::Result<ReqRange, JsonRpcError> req_range(const json* params) {
  static constexpr const char* kFields[4][2] = {{"/range/start/line", "range.start.line"},
                                                {"/range/start/character", "range.start.character"},
                                                {"/range/end/line", "range.end.line"},
                                                {"/range/end/character", "range.end.character"}};
  std::uint32_t values[4] = {};
  for (int i = 0; i < 4; ++i) {
    auto v = read_u32(params, kFields[i][0], kFields[i][1]);
    if (!v) return base::Err(v.error());
    values[i] = v.value();
  }
  return ReqRange{values[0], values[1], values[2], values[3]};
}

std::string_view provider_name(std::string_view method) {
  auto slash = method.rfind('/');
  return slash == std::string_view::npos ? method : method.substr(slash + 1);
}

JsonRpcResponse cancelled_response_with_method(const json* id_value, std::string_view method) {
  json id = id_value ? *id_value : json(nullptr);
  JsonRpcResponse response;
  response.id = json_rpc_id_from_value(id);
  JsonRpcError error;
  error.code = error_code::RequestCancelled;
  error.message = "Request cancelled - " + std::string(provider_name(method)) + " provider";
  // provider, request_id, timestamp: also the sorted key order.
  error.data = json{{"provider", std::string(method)}, {"request_id", id}, {"timestamp", unix_time_ms()}};
  response.error = std::move(error);
  return response;
}

json document_not_found_error() { return json{{"message", "Document not found"}, {"status", "error"}}; }

} // namespace vandrel::lsp
