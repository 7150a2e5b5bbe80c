// A request message as the transport hands it to the server, for the
// navigation handler tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp::nav_messages {

inline JsonRpcRequest request(std::optional<std::int64_t> id, std::string method,
                              std::optional<nlohmann::json> params) {
  JsonRpcRequest r;
  if (id) r.id = JsonRpcId(*id);
  r.method = std::move(method);
  if (params) r.params = JsonBox(*params);
  return r;
}

} // namespace vandrel::lsp::nav_messages
