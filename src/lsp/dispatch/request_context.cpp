// The request context's parts, looked up once per request.
#include "lsp/dispatch/request_context.hpp"

#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"

namespace vandrel::lsp {

// Binds `session` to the server object itself and `core` to `*s.core`, so the server's core must
// exist before a context is built. `id_json` is kept as a pointer, so the JSON it points to must
// outlive the context; a null one leaves `id` empty.
RequestContext::RequestContext(LspServer& s, const nlohmann::json* id_json, base::CancelToken token)
    : server(s),
      session(s),
      core(*s.core),
      id_value(id_json),
      id(id_json ? json_rpc_id_from_value(*id_json) : std::nullopt),
      cancel(std::move(token)) {}

void RequestContext::record_decision(std::string_view provider, JsonBox receipt) {
  server.provider_decisions->record(provider, std::move(receipt));
}

const lifecycle::ClientCapabilities& RequestContext::capabilities() {
  if (!capabilities_) capabilities_ = session.client_capabilities();
  // The reference points into this context, so it must not be kept after the request.
  return *capabilities_;
}

base::CancelToken request_cancel_token(LspServer& server, const std::optional<JsonRpcId>& id) {
  if (!id) return {};
  return server.cancellation.request_token(*id);
}

HandlerOutcome run_handler(LspServer& server, Handler handler, HandlerArgs args) {
  // The id is read before the context exists because the constructor takes a finished token.
  const std::optional<JsonRpcId> id = args.id_value ? json_rpc_id_from_value(*args.id_value) : std::nullopt;
  RequestContext ctx(server, args.id_value, request_cancel_token(server, id));
  return handler(ctx, std::move(args));
}

} // namespace vandrel::lsp
