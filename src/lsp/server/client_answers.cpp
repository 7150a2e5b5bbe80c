// The client's answers to the server's own requests: each goes to the code
// that sent the request, through the outgoing-request table.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/config/configuration_handlers.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_client_response_dispatch(LspServer& server, HandlerArgs args) {
  if (!args.params || !args.params->is_object() || !args.params->contains("id")) return HandlerOutcome::none();
  auto id = lifecycle::client_response_id(*args.params);
  if (!id) {
    spdlog::warn("[vandrel::runtime::client_answers] Dropping answer with an unusable id id={}",
                 (*args.params)["id"].dump());
    return HandlerOutcome::none();
  }
  const nlohmann::json& response = *args.params;
  ClientAnswer answer;
  answer.id = *id;
  // An error answer (even with a result beside it) counts as failed.
  answer.failed = response.contains("error") && !response["error"].is_null();
  if (answer.failed) answer.error = &response["error"];
  if (!answer.failed) {
    auto it = response.find("result");
    if (it != response.end()) answer.result = &*it;
  }
  server.route_client_answer(answer);
  return HandlerOutcome::none();
}

} // namespace vandrel::lsp
