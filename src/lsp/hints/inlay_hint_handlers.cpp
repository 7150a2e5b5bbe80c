// `textDocument/inlayHint` and `inlayHint/resolve` on the core: the settings
// and params read, one call, the hints written and finished (URI stamped,
// labels cut to "maxLength" characters, the count capped).
#include <nlohmann/json.hpp>

#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/inlay_hints.hpp"
#include "lsp/runtime/limits.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

// Both handlers are stateless adapters that hand lambdas to shared helpers. A hint request passes
// from settings to query to core to finished answer, and a resolve request lends the core's target
// lookup to the resolver as a callback. The settings are fetched anew for each hint request.
HandlerOutcome handle_inlay_hint_dispatch(RequestContext& ctx, HandlerArgs args) {
  const server::InlayHintSettings settings = server::inlay_hint_settings(ctx.core);
  // Checked before the params are read, so with hints disabled even malformed params get an empty
  // list instead of an error.
  if (!settings.enabled) return HandlerOutcome::of(nlohmann::json::array());
  const auto cap = static_cast<std::size_t>(lsp_limits().inlay_hint_cap);
  // The same cap goes to the query reader and to the finishing step, so both work with one limit.
  return answer_query(read_inlay_hints_query(args.params.get(), settings, cap), nlohmann::json::array(), [&](const auto& q) {
    return answer_feature(ctx.core.inlay_hints(q), [&](const auto& hints) {
      return inlay_hints_answer(hints, q.uri, settings.max_label_chars, cap);
    });
  });
}

HandlerOutcome handle_inlay_hint_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const bool label_location = ctx.capabilities().inlay_hint_resolve_properties.contains("label.location");
  auto resolved = resolve_inlay_hint(args.params.get(), label_location,
                                     [&](const std::string& uri, const std::string& function) {
                                       return ctx.core.inlay_hint_target(uri, function);
                                     });
  if (!resolved) return HandlerOutcome::fail(std::move(resolved.error()));
  return HandlerOutcome::of(std::move(resolved.value()));
}

} // namespace vandrel::lsp
