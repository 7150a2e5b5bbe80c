// The protocol side of the configuration store: it sends what the store
// drafts (requests, warnings) and feeds it what the editor answers.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/config/configuration_handlers.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/config/configuration_messages.hpp"
#include "lsp/config/settings_reader.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "server/caches/critic_service.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"

namespace vandrel::lsp {

using nlohmann::json;

void request_workspace_configuration_for_folders(LspServer& server) {
  const bool supported = server.client_capabilities().workspace_configuration;
  if (!supported) {
    spdlog::debug("[vandrel::runtime::workspace] Client does not support workspace/configuration; using local config");
    return;
  }
  auto draft = server.config->draft_configuration_request();
  if (!draft) return;
  const std::int32_t id = server.next_server_request_id();
  auto sent = server.send_server_request_with_id(id, "workspace/configuration",
                                                 workspace_configuration_params(draft->folder_uris),
                                                 [&server](const ClientAnswer& answer) {
                                                   apply_configuration_answer(server, answer);
                                                 });
  if (!sent) {
    spdlog::warn("[vandrel::runtime::workspace] Failed to send workspace/configuration request error=\"{}\"",
                 sent.error());
    return;
  }
  server.config->record_configuration_request(id, *draft);
}

void apply_project_files(LspServer& server) {
  const config::ServerConfig before = server.config->server_config();
  const auto warnings = server.config->load_and_apply_project_config();
  // A project file that changes what the critic reads starts it afresh, as
  // pushed settings do.
  if (vandrel::server::critic_settings_differ(before, server.config->server_config())) server.core->critic_settings_changed();
  for (const auto& warning : warnings) {
    auto sent = server.outbound.send_notification(
        "window/showMessage", lifecycle::show_message_params(static_cast<int>(warning.type), warning.text));
    if (!sent)
      spdlog::warn("[vandrel::runtime::lifecycle::workspace] Failed to send showMessage warning error=\"{}\"",
                   sent.error());
  }
  request_workspace_configuration_for_folders(server);
}

void apply_configuration_answer(LspServer& server, const ClientAnswer& answer) {
  const bool failed = answer.failed;
  const auto items = JsonSettingsItems::read(failed ? nullptr : answer.result);
  auto outcome = server.config->handle_configuration_response(
      answer.id, items ? std::optional(items->items()) : std::nullopt, std::chrono::steady_clock::now());
  if (outcome == config::ConfigStore::AnswerOutcome::Rejected) {
    if (failed)
      spdlog::debug("[vandrel::runtime::workspace] workspace/configuration request failed; keeping TOML/default config "
                    "request_id={}",
                    answer.id);
    else
      spdlog::warn("[vandrel::runtime::workspace] workspace/configuration response was not an array; keeping "
                   "TOML/default config request_id={}",
                   answer.id);
  }
}

HandlerOutcome handle_did_change_configuration_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const auto section = pushed_settings_section(args.params.get());
  const auto outcome = section ? server.config->apply_pushed_settings(JsonSettingsSection(*section))
                               : config::ConfigStore::DidChangeOutcome{};
  if (outcome.critic_changed) server.core->critic_settings_changed();
  if (outcome.settings_applied) {
    server.refresh_ai_backend();
    refresh_all(server, "Failed to refresh client after config change");
  }
  server.config->clear_pending_configuration_requests();
  request_workspace_configuration_for_folders(server);
  return HandlerOutcome::none();
}

HandlerOutcome handle_configuration_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  return HandlerOutcome::of(
      configuration_answer(args.params.get(), server.config->server_config(), server.config->workspace_config()));
}

HandlerOutcome handle_document_config_test_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  if (!args.params || !args.params->is_object()) return HandlerOutcome::of(json(nullptr));
  auto uri = args.params->find("uri");
  if (uri == args.params->end() || !uri->is_string()) return HandlerOutcome::of(json(nullptr));
  auto folder = server.config->folder_for_doc_uri(uri->get<std::string>());
  if (!folder) return HandlerOutcome::of(json(nullptr));
  return HandlerOutcome::of(json{{"folder", folder->uri},
                                 {"includePaths", folder->workspace_config.include_paths},
                                 {"hasProjectFile", folder->project_config.has_value()}});
}

} // namespace vandrel::lsp
