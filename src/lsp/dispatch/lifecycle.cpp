// Lifecycle handlers. Capabilities list only features that are built; each
// later subsystem adds its own when it wires in its handlers.
#include "lsp/dispatch/lifecycle.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/documents/document_sync.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

using nlohmann::json;

HandlerOutcome HandlerOutcome::of(const json& value) { return {Kind::Value, JsonBox(value), {}}; }

HandlerOutcome handle_initialize(LspServer& server, HandlerArgs) {
  bool expected = false;
  if (!server.initialize_received.compare_exchange_strong(expected, true))
    return HandlerOutcome::fail({error_code::InvalidRequest, "initialize may only be sent once", {}});
  json result = {{"capabilities", json::object()},
                 {"serverInfo", {{"name", "vandrel"}, {"version", VANDREL_VERSION}}}};
  result["capabilities"].update(document_sync_capabilities(server.feature_enabled(&EnabledFeatures::notebook_document_sync)));
  return HandlerOutcome::of(result);
}

void complete_initialization(LspServer& server) {
  bool expected = false;
  server.initialized.compare_exchange_strong(expected, true);
}

HandlerOutcome handle_shutdown_dispatch(LspServer& server, HandlerArgs) {
  if (server.shutdown_requested.exchange(true))
    return HandlerOutcome::fail({error_code::InvalidRequest, "shutdown may only be sent once", {}});
  server.cancelled_requests->clear();
  return HandlerOutcome::of(json(nullptr));
}

HandlerOutcome handle_exit_dispatch(LspServer& server, HandlerArgs) {
  server.request_exit(server.shutdown_requested.load() ? 0 : 1);
  return HandlerOutcome::none();
}

HandlerOutcome handle_set_trace_dispatch(LspServer& server, HandlerArgs args) {
  if (!args.params || !args.params->is_object()) return HandlerOutcome::none();
  auto value = args.params->find("value");
  if (value == args.params->end() || !value->is_string()) return HandlerOutcome::none();
  const auto& text = value->get_ref<const std::string&>();
  std::string level = text == "messages" ? "messages" : text == "verbose" ? "verbose" : "off";
  spdlog::debug("[vandrel::runtime::dispatch::lifecycle] Trace level set level={}", level);
  std::lock_guard lock(server.trace_level_mu);
  server.trace_level = level;
  return HandlerOutcome::none();
}

} // namespace vandrel::lsp
