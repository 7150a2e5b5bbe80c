// Declaration, implementation and type definition on the core: the params
// record made the core's query (no params answer []), one call, the links
// written as links or locations as the client takes them. Type definition
// records its provider's decision receipt, a stale version's too.
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

NavigationAnswer on_declaration(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  return answer_typed<NavigationAnswer>(protocol::position_query_of(params), protocol::NavigationTargets{},
                                        [&](const server::PositionQuery& q) {
    return protocol::link_answer(ctx.core.declaration(q), ctx.capabilities().declaration_link_support);
  });
}

NavigationAnswer on_implementation(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  return answer_typed<NavigationAnswer>(protocol::position_query_of(params), protocol::NavigationTargets{},
                                        [&](const server::PositionQuery& q) {
    return protocol::link_answer(ctx.core.implementation(q), ctx.capabilities().implementation_link_support);
  });
}

NavigationAnswer on_type_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  return answer_typed<NavigationAnswer>(protocol::position_query_of(params), protocol::NavigationTargets{},
                                        [&](const server::PositionQuery& q) -> NavigationAnswer {
    const auto context = protocol::decision_context(q);
    auto found = ctx.core.type_definition(q);
    if (!found && q.version) { // the client's version is older than the open document's
      const auto doc = ctx.core.snapshot(q.uri);
      const auto open_version = doc ? doc->version : *q.version;
      ctx.record_decision("type_definition",
                          protocol::type_definition_stale_receipt(context, *q.version, open_version));
    }
    if (!found) return base::Err(to_json_rpc_error(std::move(found.error())));
    ctx.record_decision("type_definition", protocol::type_definition_receipt(context, found.value().answer));
    return protocol::link_targets(found.value().answer.links, ctx.capabilities().type_definition_link_support);
  });
}

} // namespace vandrel::lsp
