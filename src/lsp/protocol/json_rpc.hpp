// JSON-RPC 2.0 records that cross the editor boundary: ids, inbound messages,
// responses and errors, their decoding and their exact wire form. Plain data:
// no threads, channels or transport here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/json_box.hpp"

namespace vandrel::lsp {

// Compared and hashed by variant and payload: integer 1 and string "1" differ.
struct JsonRpcId {
  std::variant<std::int64_t, std::string> value;

  JsonRpcId() = default;
  JsonRpcId(std::int64_t n) : value(n) {}
  JsonRpcId(std::string s) : value(std::move(s)) {}
  JsonRpcId(const char* s) : value(std::string(s)) {}

  bool is_integer() const { return value.index() == 0; }
  friend bool operator==(const JsonRpcId&, const JsonRpcId&) = default;

  nlohmann::json to_json() const;
  // Debug form naming the variant: Integer(5), String("a").
  std::string debug() const;
};

// Converts an id value: a JSON string, or an integer within int64.
std::optional<JsonRpcId> json_rpc_id_from_value(const nlohmann::json& value);

// Decodes a present "id" member; the error texts are the protocol's own.
base::Result<JsonRpcId, std::string> deserialize_optional_json_rpc_id(const nlohmann::json& value);

struct JsonRpcRequest {
  std::string jsonrpc = "2.0";
  std::optional<JsonRpcId> id;
  std::string method;
  JsonBox params; // absent when missing or JSON null

  bool has_id() const { return id.has_value(); }
};

struct JsonRpcError {
  std::int32_t code = 0;
  std::string message;
  JsonBox data;

  std::string debug() const;
};

struct JsonRpcResponse {
  std::string jsonrpc = "2.0";
  std::optional<JsonRpcId> id;
  JsonBox result;
  std::optional<JsonRpcError> error;
};

namespace error_code {
inline constexpr std::int32_t InvalidRequest = -32600;
inline constexpr std::int32_t MethodNotFound = -32601;
inline constexpr std::int32_t InvalidParams = -32602;
inline constexpr std::int32_t InternalError = -32603;
inline constexpr std::int32_t ServerNotInitialized = -32002;
inline constexpr std::int32_t RequestCancelled = -32800;
inline constexpr std::int32_t ContentModified = -32801;
inline constexpr std::int32_t ServerCancelled = -32802;
inline constexpr std::int32_t RequestFailed = -32803;
} // namespace error_code

// Decodes one inbound message from a parsed JSON value. `duplicate_member`
// names a top-level member the parser saw twice (which makes it undecodable).
base::Result<JsonRpcRequest, std::string> decode_request(const nlohmann::json& value,
                                                         std::string_view duplicate_member = {});

// Deepest nesting of arrays and objects accepted in an inbound body.
inline constexpr int kMaxJsonNesting = 256;

// Parses a body, reporting a repeated top-level member; refuses nesting
// deeper than kMaxJsonNesting.
base::Result<nlohmann::json, std::string> parse_json_body(std::string_view text, std::string* duplicate_member);

// Decodes one message body (valid UTF-8): parsed, then decoded as a request
// or notification; the editor's answer to one of our requests (an id and no
// method) becomes a `$/vandrel/clientResponse` message carrying its error,
// id and result. The error text says why the body cannot be used.
base::Result<JsonRpcRequest, std::string> decode_message(std::string_view text);

// `decode_message` for a body that needs no repair: none when it holds
// bytes that are not UTF-8 or a `\\u` escape of a surrogate, and the
// caller repairs it first. A long string is checked as it is decoded, so a
// whole document is read once on its way to its final string.
std::optional<base::Result<JsonRpcRequest, std::string>> decode_clean_message(std::string_view text);

// Compact wire form with the members in declaration order.
std::string serialize_response(const JsonRpcResponse& response);
// The server's notifications and requests; absent params are written as null.
std::string serialize_notification(std::string_view method, const JsonBox& params);
std::string serialize_request(std::int32_t id, std::string_view method, const JsonBox& params);
// The same text as its parts, `head`, the params' text and "}", for a
// writer that copies a large params text once, straight into its frame.
// The params' text is the box's own (`boxed`, which must outlive the
// parts) or else `dumped`.
struct MessageParts {
  std::string head;
  const std::string* boxed = nullptr;
  std::string dumped;
  const std::string& params() const { return boxed ? *boxed : dumped; }
  std::size_t size() const { return head.size() + params().size() + 1; }
};
MessageParts notification_parts(std::string_view method, const JsonBox& params);
MessageParts request_parts(std::int32_t id, std::string_view method, const JsonBox& params);
void append_error_json(std::string& out, const JsonRpcError& error);

// Milliseconds since the Unix epoch (0 before it).
std::uint64_t unix_time_ms();

} // namespace vandrel::lsp

template <>
struct std::hash<vandrel::lsp::JsonRpcId> {
  std::size_t operator()(const vandrel::lsp::JsonRpcId& id) const noexcept {
    if (id.value.index() == 0) return std::hash<std::int64_t>{}(std::get<0>(id.value)) * 31 + 1;
    return std::hash<std::string>{}(std::get<1>(id.value)) * 31 + 2;
  }
};
