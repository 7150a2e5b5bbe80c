// The protocol side of the configuration: it sends what the store drafts
// (requests, warnings) and hands the core what the editor answers or pushes.
#include "lsp/config/configuration_handlers.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/config/configuration_messages.hpp"
#include "lsp/config/settings_reader.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/test_routes.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/features/configuration.hpp"

namespace vandrel::lsp {

namespace {

constexpr const char* kConfigLog = "[vandrel::runtime::workspace]";

} // namespace

void request_workspace_configuration_for_folders(LspServer& server) {
  if (!server.client_capabilities().workspace_configuration) {
    spdlog::debug("{} Client does not support workspace/configuration; using local config", kConfigLog);
    return;
  }
  auto draft = server.config->draft_configuration_request();
  if (!draft) return;
  const std::int32_t id = server.next_server_request_id();
  auto sent = server.send_server_request_with_id(
      id, "workspace/configuration", workspace_configuration_params(draft->folder_uris),
      [core = server.core](const ClientAnswer& answer) {
        const auto items = JsonSettingsItems::read(answer.failed ? nullptr : answer.result);
        core->configuration_answered(answer.id, items ? std::optional(items->items()) : std::nullopt, answer.failed);
      });
  if (!sent) return spdlog::warn("{} Failed to send workspace/configuration request error=\"{}\"", kConfigLog, sent.error());
  server.config->record_configuration_request(id, *draft);
}

void project_files_loaded(LspServer& server, const std::vector<config::UserMessage>& warnings) {
  for (const auto& warning : warnings) {
    auto sent = server.outbound.send_notification(
        "window/showMessage", lifecycle::show_message_params(static_cast<int>(warning.type), warning.text));
    if (!sent)
      spdlog::warn("[vandrel::runtime::lifecycle::workspace] Failed to send showMessage warning error=\"{}\"",
                   sent.error());
  }
  request_workspace_configuration_for_folders(server);
}

HandlerOutcome on_did_change_configuration(RequestContext& ctx, HandlerArgs args) {
  const auto section = pushed_settings_section(args.params.get());
  std::optional<JsonSettingsSection> settings;
  if (section) settings.emplace(*section);
  if (ctx.core.apply_pushed_settings(settings ? &*settings : nullptr)) {
    ctx.server.refresh_ai_backend();
    refresh_all(ctx.server, "Failed to refresh client after config change");
  }
  request_workspace_configuration_for_folders(ctx.server);
  return HandlerOutcome::none();
}

HandlerOutcome on_configuration(RequestContext& ctx, HandlerArgs args) {
  const auto& config = *ctx.core.config();
  return HandlerOutcome::of(configuration_answer(args.params.get(), config.server_config(), config.workspace_config()));
}

HandlerOutcome on_document_config_test(RequestContext& ctx, HandlerArgs args) {
  const auto uri = protocol::read_string(protocol::member(args.params.get(), "uri"));
  return HandlerOutcome::of(protocol::document_config_box(uri ? ctx.core.config()->folder_for_doc_uri(*uri) : std::nullopt));
}

} // namespace vandrel::lsp
