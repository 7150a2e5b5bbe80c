// The navigation requests on the core; see navigation_handlers.hpp.
#include "lsp/navigation/navigation_handlers.hpp"

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

namespace {

using protocol::NavigationTargets;

// The checks every request starts with: no params answer [], a missing URI
// or position -32602; else the core's query.
base::Result<server::PositionQuery, NavigationAnswer> position_query(const protocol::TextDocumentPositionRequest& p) {
  if (!p.given) return base::Err(NavigationAnswer(NavigationTargets{}));
  if (!p.uri) return base::Err(NavigationAnswer(base::Err(invalid_params(protocol::kMissingUriMessage))));
  if (!p.position) return base::Err(NavigationAnswer(base::Err(p.position.error())));
  return server::PositionQuery{*p.uri, p.version, p.position.value()};
}

NavigationAnswer links_answer(server::FeatureResult<std::vector<ide::navigation::NavigationLink>> links,
                              bool link_support) {
  if (!links) return base::Err(to_json_rpc_error(std::move(links.error())));
  return protocol::link_targets(links.value(), link_support);
}

void record(RequestContext& ctx, const char* provider, JsonBox receipt) {
  ctx.server.provider_decisions->record(provider, std::move(receipt));
}

} // namespace

NavigationAnswer on_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  auto found = from_feature(ctx.core.definition(query.value(), ctx.cancel));
  if (!found) return base::Err(std::move(found.error()));
  record(ctx, "goto_definition",
         protocol::goto_definition_receipt(protocol::decision_context(query.value()), found.value().size()));
  return NavigationTargets{std::move(found.value()), std::nullopt};
}

NavigationAnswer on_references(RequestContext& ctx, const protocol::ReferenceRequest& params) {
  auto query = position_query(params.document);
  if (!query) return std::move(query.error());
  auto found = from_feature(ctx.core.references({query.value(), params.include_declaration}, ctx.cancel));
  if (!found) return base::Err(std::move(found.error()));
  record(ctx, "references", protocol::references_receipt(protocol::decision_context(query.value()),
                                                        params.include_declaration, found.value()));
  return NavigationTargets{std::move(found.value().locations), std::nullopt};
}

NavigationAnswer on_declaration(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  return links_answer(ctx.core.declaration(query.value()), ctx.capabilities().declaration_link_support);
}

NavigationAnswer on_implementation(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  return links_answer(ctx.core.implementation(query.value()), ctx.capabilities().implementation_link_support);
}

NavigationAnswer on_type_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  const auto context = protocol::decision_context(query.value());
  auto found = ctx.core.type_definition(query.value());
  if (!found) {
    // The client's version is older than the open document's.
    const auto doc = ctx.core.snapshot(*params.uri);
    if (params.version)
      record(ctx, "type_definition", protocol::type_definition_stale_receipt(context, *params.version,
                                                                             doc ? doc->version : *params.version));
    return base::Err(to_json_rpc_error(std::move(found.error())));
  }
  record(ctx, "type_definition", protocol::type_definition_receipt(context, found.value().answer));
  return protocol::link_targets(found.value().answer.links, ctx.capabilities().type_definition_link_support);
}

NavigationAnswer on_module_under_cursor(RequestContext& ctx, const protocol::LenientPosition& at) {
  return NavigationTargets{ctx.core.module_under_cursor({at.uri, std::nullopt, at.position}), std::nullopt};
}

NavigationAnswer on_word_in_open_documents(RequestContext& ctx, const protocol::LenientPosition& at) {
  return NavigationTargets{ctx.core.word_in_open_documents({at.uri, std::nullopt, at.position}), std::nullopt};
}

} // namespace vandrel::lsp
