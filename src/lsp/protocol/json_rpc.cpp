// Decoding and writing of the JSON-RPC records. Responses and errors are
// written by hand so their members keep declaration order; dynamic values
// inside them are dumped by the JSON library (keys sorted).
#include "lsp/protocol/json_rpc.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/byte_scan.hpp"
#include "base/utf8.hpp"
#include "lsp/protocol/long_strings.hpp"

namespace vandrel::lsp {

using nlohmann::json;

json JsonRpcId::to_json() const {
  if (is_integer()) return json(std::get<0>(value));
  return json(std::get<1>(value));
}

std::string JsonRpcId::debug() const {
  if (is_integer()) return "Integer(" + std::to_string(std::get<0>(value)) + ")";
  return "String(" + json(std::get<1>(value)).dump() + ")";
}

std::optional<JsonRpcId> json_rpc_id_from_value(const json& value) {
  if (value.is_string()) return JsonRpcId(value.get<std::string>());
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return JsonRpcId(static_cast<std::int64_t>(u));
    }
    return JsonRpcId(value.get<std::int64_t>());
  }
  return std::nullopt;
}

base::Result<JsonRpcId, std::string> deserialize_optional_json_rpc_id(const json& value) {
  if (value.is_null()) return base::Err(std::string("JSON-RPC id must not be null"));
  if (value.is_string() || value.is_number()) {
    if (auto id = json_rpc_id_from_value(value)) return *id;
    return base::Err(std::string("JSON-RPC id must be an integer"));
  }
  return base::Err(std::string("JSON-RPC id must be an integer or string"));
}

base::Result<JsonRpcRequest, std::string> decode_request(const json& value, std::string_view duplicate_member) {
  if (!value.is_object()) return base::Err(std::string("invalid type: expected a JSON-RPC message object"));
  if (!duplicate_member.empty()) return base::Err("duplicate field `" + std::string(duplicate_member) + "`");
  JsonRpcRequest request;
  auto jsonrpc = value.find("jsonrpc");
  if (jsonrpc == value.end()) return base::Err(std::string("missing field `jsonrpc`"));
  if (!jsonrpc->is_string()) return base::Err(std::string("invalid type for `jsonrpc`: expected a string"));
  request.jsonrpc = jsonrpc->get<std::string>();
  auto method = value.find("method");
  if (method == value.end()) return base::Err(std::string("missing field `method`"));
  if (!method->is_string()) return base::Err(std::string("invalid type for `method`: expected a string"));
  request.method = method->get<std::string>();
  if (auto id = value.find("id"); id != value.end()) {
    auto decoded = deserialize_optional_json_rpc_id(*id);
    if (!decoded) return base::Err(decoded.error());
    request.id = decoded.value();
  }
  if (auto params = value.find("params"); params != value.end() && !params->is_null()) request.params = *params;
  return request;
}

namespace {

// Strings at least this long are decoded here rather than by the library.
constexpr std::size_t kLiftStringsAbove = 16 * 1024;

base::Result<json, std::string> parse_whole_body(std::string_view text, std::string* duplicate_member) {
  // The library keeps the last of two equal keys; the callback notices the
  // repeat of a top-level member so the message can be refused.
  std::vector<std::string> seen;
  struct TooDeep {};
  auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
    // Copying, writing and freeing a value recurse once per level: a hostile
    // nesting depth would overflow the stack, so it is refused here.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxJsonNesting)
      throw TooDeep{};
    if (event == json::parse_event_t::key && depth == 1 && duplicate_member && duplicate_member->empty()) {
      auto key = parsed.get<std::string>();
      for (const auto& k : seen)
        if (k == key) *duplicate_member = key;
      seen.push_back(std::move(key));
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), callback);
  } catch (const json::exception& e) {
    return base::Err(std::string(e.what()));
  } catch (const TooDeep&) {
    return base::Err("JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  }
}

// The long strings of `lifted` put back into the parse of its skeleton;
// none when anything is amiss (the body is then parsed as it was sent).
std::optional<base::Result<json, std::string>> parse_lifted(LiftedStrings& lifted, std::string* duplicate_member) {
  std::string duplicate;
  auto parsed = parse_whole_body(lifted.skeleton, duplicate_member ? &duplicate : nullptr);
  if (!parsed || !restore_long_strings(parsed.value(), lifted.strings)) return std::nullopt;
  if (duplicate_member) *duplicate_member = std::move(duplicate);
  return parsed;
}

} // namespace

base::Result<json, std::string> parse_json_body(std::string_view text, std::string* duplicate_member) {
  if (text.size() >= kLiftStringsAbove) {
    if (auto lifted = lift_long_strings(text, kLiftStringsAbove); lifted && !lifted->strings.empty())
      if (auto parsed = parse_lifted(*lifted, duplicate_member)) return std::move(*parsed);
    // Anything amiss: the library's own verdict on the body as sent.
  }
  return parse_whole_body(text, duplicate_member);
}

std::string JsonRpcError::debug() const {
  std::string out = "JsonRpcError { code: " + std::to_string(code) + ", message: " + json(message).dump() +
                    ", data: " + (data ? data->dump() : std::string("None")) + " }";
  return out;
}

void append_error_json(std::string& out, const JsonRpcError& error) {
  out += "{\"code\":";
  out += std::to_string(error.code);
  out += ",\"message\":";
  out += json(error.message).dump(-1, ' ', false, json::error_handler_t::replace);
  out += ",\"data\":";
  out += error.data ? error.data->dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
  out += '}';
}

namespace {

// The message a parsed body holds.
base::Result<JsonRpcRequest, std::string> decode_parsed(base::Result<json, std::string> parsed,
                                                        const std::string& duplicate) {
  if (!parsed) return base::Err(parsed.error());
  json& value = parsed.value();
  if (value.is_object() && !value.empty() && !value.contains("method") && value.contains("id")) {
    // The editor's answer to one of our requests travels as a message.
    JsonRpcRequest message;
    message.method = "$/vandrel/clientResponse";
    json params = json::object();
    params["error"] = value.contains("error") ? value["error"] : json(nullptr);
    params["id"] = value["id"];
    params["result"] = value.contains("result") ? value["result"] : json(nullptr);
    message.params = std::move(params);
    return message;
  }
  // The params are moved, not copied: they may hold a whole document.
  json params;
  if (value.is_object())
    if (auto it = value.find("params"); it != value.end() && !it->is_null()) params = std::exchange(*it, json());
  auto request = decode_request(value, duplicate);
  if (request && !params.is_null()) request.value().params = std::move(params);
  return request;
}

// Whether text outside the long strings needs no repair: valid UTF-8 and
// no `\u` escape of a surrogate (a proper pair is left to the repair path
// too, which keeps it).
bool needs_no_repair(std::string_view text) {
  return (base::is_ascii(text) || base::is_valid_utf8(text)) && !has_surrogate_escape(text);
}

} // namespace

base::Result<JsonRpcRequest, std::string> decode_message(std::string_view text) {
  std::string duplicate;
  auto parsed = parse_json_body(text, &duplicate);
  return decode_parsed(std::move(parsed), duplicate);
}

std::optional<base::Result<JsonRpcRequest, std::string>> decode_clean_message(std::string_view text) {
  std::string duplicate;
  if (text.size() >= kLiftStringsAbove) {
    // The long strings are checked as they are decoded, each byte read
    // once; only the rest of the body is looked at again.
    auto lifted = lift_long_strings(text, kLiftStringsAbove);
    if (!lifted) return std::nullopt;
    if (!lifted->strings.empty()) {
      if (!needs_no_repair(lifted->skeleton)) return std::nullopt;
      auto parsed = parse_lifted(*lifted, &duplicate);
      if (!parsed) return std::nullopt;
      return decode_parsed(std::move(*parsed), duplicate);
    }
  }
  if (!needs_no_repair(text)) return std::nullopt;
  auto parsed = parse_whole_body(text, &duplicate);
  return decode_parsed(std::move(parsed), duplicate);
}

namespace {
std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
} // namespace

MessageParts notification_parts(std::string_view method, const JsonBox& params) {
  MessageParts parts;
  parts.head = "{\"jsonrpc\":\"2.0\",\"method\":" + dump_compact(json(method)) + ",\"params\":";
  // A box written as text (a large notification) goes out as it is.
  parts.boxed = params.text();
  if (!parts.boxed) parts.dumped = params ? dump_compact(*params) : std::string("null");
  return parts;
}

MessageParts request_parts(std::int32_t id, std::string_view method, const JsonBox& params) {
  MessageParts parts = notification_parts(method, params);
  parts.head = "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"method\":" + dump_compact(json(method)) +
               ",\"params\":";
  return parts;
}

namespace {
// The parts in one string sized once: joining them with `+` copied a large
// file's diagnostics set two or three times.
std::string joined(const MessageParts& parts) {
  std::string out;
  out.reserve(parts.size());
  out += parts.head;
  out += parts.params();
  out += '}';
  return out;
}
} // namespace

std::string serialize_notification(std::string_view method, const JsonBox& params) {
  return joined(notification_parts(method, params));
}

std::string serialize_request(std::int32_t id, std::string_view method, const JsonBox& params) {
  return joined(request_parts(id, method, params));
}

std::string serialize_response(const JsonRpcResponse& response) {
  std::string out;
  // A result written as text is copied in once, into room made for it.
  if (const std::string* text = response.result.text()) out.reserve(96 + text->size());
  out += "{\"jsonrpc\":";
  out += json(response.jsonrpc).dump(-1, ' ', false, json::error_handler_t::replace);
  out += ",\"id\":";
  out += response.id ? response.id->to_json().dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
  if (const std::string* text = response.result.text()) {
    out += ",\"result\":";
    out += *text;
  } else if (response.result) {
    out += ",\"result\":";
    out += response.result->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (response.error) {
    out += ",\"error\":";
    append_error_json(out, *response.error);
  }
  out += '}';
  return out;
}

std::uint64_t unix_time_ms() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

} // namespace vandrel::lsp
