// The configuration handlers: pushed settings handed to the core, the
// editor's `workspace/configuration` answered. The server's own requests
// for settings are sent by lsp/workspace/workspace_services.cpp.
#include <nlohmann/json.hpp>

#include "lsp/config/configuration_messages.hpp"
#include "lsp/config/settings_reader.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/features/configuration.hpp"

namespace vandrel::lsp {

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

} // namespace vandrel::lsp
