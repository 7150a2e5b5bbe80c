// The client's answers to the server's own requests: each goes to the code
// that sent the request, through the outgoing-request table.
#include <spdlog/spdlog.h>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_client_response_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  auto parts = protocol::read_client_answer(args.params.get());
  if (!parts) return HandlerOutcome::none();
  if (!parts->id) {
    spdlog::warn("[vandrel::runtime::client_answers] Dropping answer with an unusable id id={}",
                 protocol::value_text(parts->id_value));
    return HandlerOutcome::none();
  }
  ClientAnswer answer;
  answer.id = *parts->id;
  answer.failed = parts->failed;
  answer.result = parts->result;
  answer.error = parts->error;
  server.route_client_answer(answer);
  return HandlerOutcome::none();
}

} // namespace vandrel::lsp
