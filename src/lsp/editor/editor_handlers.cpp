// The editor-feature requests on the core.
#include "lsp/dispatch/feature_handlers.hpp"

#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/editor_features.hpp"
#include "lsp/protocol/editor_params.hpp"
#include "lsp/runtime/limits.hpp"

namespace vandrel::lsp {

using nlohmann::json;

HandlerOutcome handle_code_lens_dispatch(RequestContext& ctx, HandlerArgs args) {
  // A client that resolves commands lazily counts each lens when shown;
  // any other gets every count now, within one budget.
  const bool lazy = ctx.capabilities().code_lens_resolve_properties.contains("command");
  return answer_query(protocol::read_document(args.params.get()), json::array(), [&](const std::string& uri) {
    // The third field asks for the counts now, so it is the reverse of lazy; the cap limits the
    // number of lenses and the deadline bounds the time spent on them.
    const server::CodeLensQuery query{uri, lsp_limits().code_lens_cap, !lazy, lsp_limits().code_lens_deadline};
    return protocol::code_lenses_json(server::code_lenses(ctx.core, query));
  });
}

HandlerOutcome handle_code_lens_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  // The fallback answer is the lens just as the client sent it, or JSON null when there are no
  // params.
  return answer_query(protocol::read_code_lens_to_resolve(params), params ? *params : json(), [&](const auto& lens) {
    return protocol::code_lens_json(server::resolve_code_lens(ctx.core, lens, lsp_limits().code_lens_deadline));
  });
}

HandlerOutcome handle_document_link_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  return answer_query(protocol::read_link_to_resolve(params), params ? *params : json(), [&](const auto& query) {
    // The answer is built from the client's own link plus the resolved target. Dereferencing
    // params relies on this callback running only after the link was read, which takes non-null
    // params.
    return protocol::resolved_link_json(*params, server::resolve_link_target(ctx.core, query));
  });
}

HandlerOutcome handle_color_presentation_dispatch(RequestContext& ctx, HandlerArgs args) {
  // The requested range is passed to the writer along with the presentations, because their edits
  // must replace that range. The fallback is JSON null.
  return answer_query(protocol::read_color_presentation_params(args.params.get()), nullptr,
      [&](const auto& q) { return protocol::color_presentations_json(server::color_presentations(ctx.core, q), q.range); });
}

} // namespace vandrel::lsp
