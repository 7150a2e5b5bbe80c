// Definition and references on the core: the params record made the core's
// query (no params answer []), one call, the locations written and the
// provider's decision receipt recorded; and the text-only answers beside them.
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

NavigationAnswer on_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  return answer_typed<NavigationAnswer>(protocol::position_query_of(params), protocol::NavigationTargets{},
                                        [&](const server::PositionQuery& q) -> NavigationAnswer {
    auto found = from_feature(ctx.core.definition(q, ctx.cancel));
    if (!found) return base::Err(std::move(found.error()));
    ctx.record_decision("goto_definition",
                        protocol::goto_definition_receipt(protocol::decision_context(q), found.value().size()));
    return protocol::NavigationTargets{std::move(found.value()), std::nullopt};
  });
}

NavigationAnswer on_references(RequestContext& ctx, const protocol::ReferenceRequest& params) {
  return answer_typed<NavigationAnswer>(protocol::position_query_of(params.document), protocol::NavigationTargets{},
                                        [&](const server::PositionQuery& q) -> NavigationAnswer {
    auto found = from_feature(ctx.core.references({q, params.include_declaration}, ctx.cancel));
    if (!found) return base::Err(std::move(found.error()));
    ctx.record_decision("references", protocol::references_receipt(protocol::decision_context(q),
                                                                   params.include_declaration, found.value()));
    return protocol::NavigationTargets{std::move(found.value().locations), std::nullopt};
  });
}

NavigationAnswer on_module_under_cursor(RequestContext& ctx, const protocol::LenientPosition& at) {
  return protocol::NavigationTargets{ctx.core.module_under_cursor({at.uri, std::nullopt, at.position}), std::nullopt};
}

NavigationAnswer on_word_in_open_documents(RequestContext& ctx, const protocol::LenientPosition& at) {
  auto found = ctx.core.word_in_open_documents({at.uri, std::nullopt, at.position});
  return protocol::NavigationTargets{std::move(found), std::nullopt};
}

} // namespace vandrel::lsp
