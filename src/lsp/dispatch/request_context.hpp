// `RequestContext`: what every handler is given besides its params: the
// connection (its protocol state and the protocol-free core), the request's
// id, the cancel token its work polls and the client's capabilities. The
// router builds one per message; handlers never look a token up themselves.
// Lives on the handler's stack; not shared between threads.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/cancel_token.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"

namespace vandrel::server { class Core; }

namespace vandrel::lsp {

class LspServer;
class Session;

class RequestContext {
 public:
  RequestContext(LspServer& server, const nlohmann::json* id_value, base::CancelToken cancel);

  // The whole connection, for the handlers whose work has not moved into the
  // core yet; new handlers use `session` and `core`.
  LspServer& server;
  Session& session;
  server::Core& core;
  // The request's id as sent (null for a notification) and read.
  const nlohmann::json* id_value = nullptr;
  std::optional<JsonRpcId> id;
  base::CancelToken cancel;

  // Read from the session on first use, then kept for the request's length.
  const lifecycle::ClientCapabilities& capabilities();
  // Keeps `receipt` as the provider's latest decision (when recording).
  void record_decision(std::string_view provider, JsonBox receipt);

 private:
  std::optional<lifecycle::ClientCapabilities> capabilities_;
};

// The cancel token of a request as the router hands it out: the one
// registered for a cancellation-aware request, else the in-flight set's
// (a cancel notification sets both); a request without an id has none.
base::CancelToken request_cancel_token(LspServer& server, const std::optional<JsonRpcId>& id);

// Runs `handler` with a context built for `args`' id, as the router would.
HandlerOutcome run_handler(LspServer& server, Handler handler, HandlerArgs args);
// Runs the route of `method` as the router does once the request is
// registered: a cancel it already carries answered by the row's rules.
HandlerOutcome run_method(LspServer& server, std::string_view method, HandlerArgs args);

} // namespace vandrel::lsp
