// The inlay-hint requests; see inlay_hint_handlers.hpp.
#include "lsp/hints/inlay_hint_handlers.hpp"

#include <nlohmann/json.hpp>

#include "config/store/config_store.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/inlay_hints.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/runtime/limits.hpp"
#include "server/core.hpp"
#include "server/features/inlay_hints.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_inlay_hint_dispatch(RequestContext& ctx, HandlerArgs args) {
  const config::ServerConfig settings = ctx.core.config()->server_config();
  if (!settings.inlay_hints_enabled) return HandlerOutcome::of(nlohmann::json::array());
  const nlohmann::json* params = args.params.get();
  if (params == nullptr || params->is_null()) return HandlerOutcome::of(nlohmann::json::array());
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  server::InlayHintsQuery query;
  query.uri = *uri;
  // A missing or malformed range asks for the whole document.
  if (auto range = req_range(params)) query.range = range.value();
  query.parameter_hints = settings.inlay_hints_parameter_hints;
  query.type_hints = settings.inlay_hints_type_hints;
  auto hints = from_feature(ctx.core.inlay_hints(query));
  if (!hints) return HandlerOutcome::fail(std::move(hints.error()));
  return HandlerOutcome::of(finish_inlay_hints(inlay_hints_json(hints.value()), *uri,
                                               static_cast<std::size_t>(settings.inlay_hints_max_length),
                                               static_cast<std::size_t>(lsp_limits().inlay_hint_cap)));
}

HandlerOutcome handle_inlay_hint_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const bool label_location = ctx.capabilities().inlay_hint_resolve_properties.contains("label.location");
  server::Core& core = ctx.core;
  auto resolved = resolve_inlay_hint(args.params.get(), label_location,
                                     [&core](const std::string& uri, const std::string& function) {
                                       return core.inlay_hint_target(uri, function);
                                     });
  if (!resolved) return HandlerOutcome::fail(std::move(resolved.error()));
  return HandlerOutcome::of(std::move(resolved.value()));
}

} // namespace vandrel::lsp
