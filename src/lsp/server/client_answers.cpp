// The client's answers to the server's own requests: each goes to the code
// that sent the request, through the outgoing-request table.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/config/configuration_handlers.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

base::Result<bool, std::string> LspServer::send_server_request_with_id(std::int32_t id, std::string method,
                                                                      const nlohmann::json& params,
                                                                      ClientAnswerHandler on_answer) {
  outgoing_requests->expect(id, method, std::move(on_answer));
  auto sent = outbound.send_request(id, std::move(method), params);
  if (!sent) outgoing_requests->forget(id);
  return sent;
}

base::Result<std::int32_t, std::string> LspServer::send_server_request(std::string method,
                                                                       const nlohmann::json& params,
                                                                       ClientAnswerHandler on_answer) {
  const std::int32_t id = next_server_request_id();
  auto sent = send_server_request_with_id(id, std::move(method), params, std::move(on_answer));
  if (!sent) return base::Err(sent.error());
  return id;
}

void LspServer::route_client_answer(const ClientAnswer& answer) {
  auto awaited = outgoing_requests->take(answer.id);
  if (!awaited) {
    spdlog::warn("[vandrel::runtime::client_answers] Dropping answer to no awaited request request_id={}", answer.id);
    return;
  }
  if (awaited->on_answer) awaited->on_answer(answer);
}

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
