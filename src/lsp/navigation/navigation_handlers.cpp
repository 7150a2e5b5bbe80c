// The navigation requests on the core; see navigation_handlers.hpp.
#include "lsp/navigation/navigation_handlers.hpp"

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/navigation.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "server/core.hpp"
#include "server/features/navigation.hpp"

namespace vandrel::lsp {

namespace {

using protocol::NavigationTargets;
using NavAnswer = base::Result<NavigationTargets, JsonRpcError>;
using Links = std::vector<ide::navigation::NavigationLink>;

HandlerOutcome write_targets(NavAnswer answer) {
  if (!answer) return HandlerOutcome::fail(std::move(answer.error()));
  return HandlerOutcome::of(protocol::to_json_box(answer.value()));
}

// The checks every request starts with: no params answer [], a missing URI
// or position -32602; else the core's query.
base::Result<server::PositionQuery, NavAnswer> position_query(const protocol::TextDocumentPositionRequest& p) {
  if (!p.given) return base::Err(NavAnswer(NavigationTargets{}));
  if (!p.uri) return base::Err(NavAnswer(base::Err(invalid_params(protocol::kMissingUriMessage))));
  if (!p.position) return base::Err(NavAnswer(base::Err(p.position.error())));
  return server::PositionQuery{*p.uri, p.version, p.position.value()};
}

// Where the request pointed, for its provider-decision receipt.
protocol::DecisionRequestContext decision_context(const server::PositionQuery& q) {
  return {q.uri, q.position.line, q.position.character};
}

// Links for a client that takes them, else their `Location` form.
NavigationTargets link_targets(const Links& links, bool link_support) {
  NavigationTargets out;
  if (link_support) {
    out.links.emplace();
    for (const auto& l : links)
      out.links->push_back({l.origin_selection_range, l.target_uri, l.target_range, l.target_selection_range});
  } else {
    for (const auto& l : links) out.locations.push_back(l.location());
  }
  return out;
}

NavAnswer links_answer(server::FeatureResult<Links> links, bool link_support) {
  if (!links) return base::Err(to_json_rpc_error(std::move(links.error())));
  return link_targets(links.value(), link_support);
}

std::size_t result_count(const NavigationTargets& targets) {
  return targets.links ? targets.links->size() : targets.locations.size();
}

} // namespace

NavAnswer on_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  auto found = from_feature(ctx.core.definition(query.value(), ctx.cancel));
  if (!found) return base::Err(std::move(found.error()));
  NavigationTargets targets{std::move(found.value()), std::nullopt};
  ctx.server.provider_decisions->record(
      "goto_definition", protocol::goto_definition_receipt(decision_context(query.value()), result_count(targets)));
  return targets;
}

NavAnswer on_references(RequestContext& ctx, const protocol::ReferenceRequest& params) {
  auto query = position_query(params.document);
  if (!query) return std::move(query.error());
  auto found = from_feature(ctx.core.references({query.value(), params.include_declaration}, ctx.cancel));
  if (!found) return base::Err(std::move(found.error()));
  server::ReferencesAnswer& answer = found.value();
  protocol::ReferencesDecision decision{params.include_declaration, answer.locations.size(), answer.index_result_count,
                                        answer.text_result_count,   answer.tier,             answer.index_state,
                                        answer.latency_us};
  ctx.server.provider_decisions->record("references",
                                        protocol::references_receipt(decision_context(query.value()), decision));
  return NavigationTargets{std::move(answer.locations), std::nullopt};
}

NavAnswer on_declaration(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  return links_answer(ctx.core.declaration(query.value()), ctx.capabilities().declaration_link_support);
}

NavAnswer on_implementation(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  return links_answer(ctx.core.implementation(query.value()), ctx.capabilities().implementation_link_support);
}

NavAnswer on_type_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params) {
  using Outcome = protocol::TypeDefinitionBlockedOutcome;
  using ide::navigation::TypeDefinitionOutcome;
  auto query = position_query(params);
  if (!query) return std::move(query.error());
  const auto context = decision_context(query.value());
  const auto record = [&](std::size_t count, const Outcome& outcome) {
    ctx.server.provider_decisions->record("type_definition", protocol::type_definition_receipt(context, count, outcome));
  };
  auto found = ctx.core.type_definition(query.value());
  if (!found) {
    // The client's version is older than the open document's.
    const auto doc = ctx.core.snapshot(*params.uri);
    if (params.version) record(0, Outcome::stale_request(*params.version, doc ? doc->version : *params.version));
    return base::Err(to_json_rpc_error(std::move(found.error())));
  }
  const ide::navigation::TypeDefinitionAnswer& answer = found.value().answer;
  switch (answer.outcome) {
    case TypeDefinitionOutcome::Acted: record(answer.links.size(), Outcome::missing_fact()); break;
    case TypeDefinitionOutcome::AmbiguousIdentity:
      ctx.server.provider_decisions->record(
          "type_definition", protocol::type_definition_ambiguous_identity_receipt(context, answer.candidate_count));
      break;
    case TypeDefinitionOutcome::DynamicBoundary: record(0, Outcome::dynamic_boundary_reached()); break;
    case TypeDefinitionOutcome::UnscannableSource: record(0, Outcome::unscannable_source()); break;
    case TypeDefinitionOutcome::MissingFact: record(0, Outcome::missing_fact()); break; // not open, or no tree
  }
  return link_targets(answer.links, ctx.capabilities().type_definition_link_support);
}

HandlerOutcome definition_route(RequestContext& ctx, HandlerArgs args) {
  return write_targets(on_definition(ctx, protocol::read_text_document_position(args.params.get())));
}
HandlerOutcome references_route(RequestContext& ctx, HandlerArgs args) {
  return write_targets(on_references(ctx, protocol::read_reference_params(args.params.get())));
}
HandlerOutcome declaration_route(RequestContext& ctx, HandlerArgs args) {
  return write_targets(on_declaration(ctx, protocol::read_text_document_position(args.params.get())));
}
HandlerOutcome type_definition_route(RequestContext& ctx, HandlerArgs args) {
  return write_targets(on_type_definition(ctx, protocol::read_text_document_position(args.params.get())));
}
HandlerOutcome implementation_route(RequestContext& ctx, HandlerArgs args) {
  return write_targets(on_implementation(ctx, protocol::read_text_document_position(args.params.get())));
}

HandlerOutcome module_under_cursor_route(RequestContext& ctx, HandlerArgs args) {
  const auto at = protocol::read_lenient_position(args.params.get());
  return HandlerOutcome::of(protocol::to_json_box(
      NavigationTargets{ctx.core.module_under_cursor({at.uri, std::nullopt, at.position}), std::nullopt}));
}

HandlerOutcome word_in_open_documents_route(RequestContext& ctx, HandlerArgs args) {
  const auto at = protocol::read_lenient_position(args.params.get());
  return HandlerOutcome::of(protocol::to_json_box(
      NavigationTargets{ctx.core.word_in_open_documents({at.uri, std::nullopt, at.position}), std::nullopt}));
}

} // namespace vandrel::lsp
