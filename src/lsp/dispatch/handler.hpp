// What a route's handler receives and returns. A handler yields a JSON value
// (the result; JSON null when there is nothing to report), no value (nothing
// is sent, as for notifications) or a JsonRpcError.
#pragma once

#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp {

class LspServer;
class RequestContext;

struct HandlerOutcome {
  enum class Kind { Value, None, Error };
  Kind kind = Kind::None;
  JsonBox value;
  JsonRpcError error;

  static HandlerOutcome of(const nlohmann::json& value) { return {Kind::Value, JsonBox(value), {}}; }
  // A fresh value moves in: copying a large answer's tree costs as much as building it.
  static HandlerOutcome of(nlohmann::json&& value) { return {Kind::Value, JsonBox(std::move(value)), {}}; }
  static HandlerOutcome of(JsonBox value) { return {Kind::Value, std::move(value), {}}; }
  static HandlerOutcome none() { return {}; }
  static HandlerOutcome fail(JsonRpcError error) { return {Kind::Error, {}, std::move(error)}; }
};

struct HandlerArgs {
  JsonBox params;                            // absent when the message had none
  const nlohmann::json* id_value = nullptr; // the request's id as JSON, or null
};

// The type of a handler function: headers declare handlers as
// `HandlerFunction name;` so that the signature is stated once, here.
using HandlerFunction = HandlerOutcome(RequestContext& ctx, HandlerArgs args);
using Handler = HandlerFunction*;

} // namespace vandrel::lsp
