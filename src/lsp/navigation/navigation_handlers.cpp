// Navigation on the core: the params made the core's query (no params
// answer []; read by the route), one call, the locations (or, for
// declaration, implementation and type definition, links as the client
// takes them) written and the provider's decision receipt recorded for
// definition, references and type definition, a stale version's too. The
// text-only answers beside them are query routes of the route table.
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

NavigationAnswer on_definition(RequestContext& ctx, const server::PositionQuery& q) {
  auto found = from_feature(ctx.core.definition(q, ctx.cancel));
  if (!found) return base::Err(std::move(found.error()));
  ctx.record_decision("goto_definition",
                      protocol::goto_definition_receipt(protocol::decision_context(q), found.value().size()));
  return protocol::NavigationTargets{std::move(found.value()), std::nullopt};
}

NavigationAnswer on_references(RequestContext& ctx, const server::ReferencesQuery& query) {
  auto found = from_feature(ctx.core.references(query, ctx.cancel));
  if (!found) return base::Err(std::move(found.error()));
  ctx.record_decision("references", protocol::references_receipt(protocol::decision_context(query.at),
                                                                 query.include_declaration, found.value()));
  return protocol::NavigationTargets{std::move(found.value().locations), std::nullopt};
}

NavigationAnswer on_declaration(RequestContext& ctx, const server::PositionQuery& q) {
  return protocol::link_answer(ctx.core.declaration(q), ctx.capabilities().declaration_link_support);
}

NavigationAnswer on_implementation(RequestContext& ctx, const server::PositionQuery& q) {
  return protocol::link_answer(ctx.core.implementation(q), ctx.capabilities().implementation_link_support);
}

NavigationAnswer on_type_definition(RequestContext& ctx, const server::PositionQuery& q) {
  const auto context = protocol::decision_context(q);
  auto found = ctx.core.type_definition(q);
  if (!found && q.version) { // the client's version is older than the open document's
    const auto doc = ctx.core.snapshot(q.uri);
    const auto open_version = doc ? doc->version : *q.version;
    ctx.record_decision("type_definition", protocol::type_definition_stale_receipt(context, *q.version, open_version));
  }
  if (!found) return base::Err(to_json_rpc_error(std::move(found.error())));
  ctx.record_decision("type_definition", protocol::type_definition_receipt(context, found.value().answer));
  return protocol::link_targets(found.value().answer.links, ctx.capabilities().type_definition_link_support);
}

} // namespace vandrel::lsp
