// The symbol and hierarchy handlers on the core.
#include "lsp/symbols/symbol_handlers.hpp"

#include <nlohmann/json.hpp>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/index_json.hpp"
#include "lsp/protocol/symbols_json.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "server/core.hpp"
#include "server/features/symbols.hpp"

namespace vandrel::lsp {

namespace {

using json = nlohmann::json;

// The receipt of one workspace-symbol answer: which source answered and how
// far it is trusted.
json workspace_symbol_receipt(const server::WorkspaceSymbolAnswer& answer) {
  enum Case { EmptyQuery, Ready, Partial, OpenDocuments };
  const Case c = answer.source == server::WorkspaceSymbolSource::ReadyIndex
                     ? (answer.query_length == 0 ? EmptyQuery : Ready)
                     : answer.source == server::WorkspaceSymbolSource::PartialIndex ? Partial : OpenDocuments;
  struct Row {
    const char *decision, *reason, *fact_source, *confidence;
    bool source_backed;
    const char *state, *fallback_state, *cutover, *boundary;
  };
  static constexpr Row kRows[] = {
      {"fallback", "empty_query", "legacy_workspace", "low", false, "empty_query_not_promoted", "legacy_provider",
       "fallback_only",
       "empty workspace-symbol queries keep existing broad provider behavior; no compiler-symbol promotion"},
      {"acted", "source_backed_high_confidence", "compiler_fact", "high", true, "ready_workspace_index", "none",
       "partial_live_source_backed",
       "returns ready-state source-backed workspace index symbols only; generated, dynamic, stale, and ambiguous "
       "compiler candidates remain gated"},
      {"fallback", "partial_index", "legacy_workspace", "medium", false, "partial_index_not_full_workspace",
       "legacy_provider", "fallback_only",
       "partial-index workspace symbols remain fallback behavior until the index is fresh and ready"},
      {"fallback", "open_document_fallback", "fallback", "low", false, "not_proven_by_workspace_index",
       "legacy_provider", "fallback_only",
       "open-document workspace-symbol fallback does not promote compiler-backed workspace symbols"},
  };
  const Row& r = kRows[c];
  return json{{"provider", "workspace_symbols"},
              {"provider_action", "workspace/symbol"},
              {"freshness", "fresh"},
              {"dynamic_boundary", false},
              {"live_provider_result_kind", "array"},
              {"live_provider_result_count", answer.symbols.size()},
              {"generated_pilot_count", 0},
              {"query_empty", answer.query_length == 0},
              {"decision", r.decision},
              {"reason", r.reason},
              {"fact_source", r.fact_source},
              {"confidence", r.confidence},
              {"source_backed", r.source_backed},
              {"source_backed_state", r.state},
              {"fallback_state", r.fallback_state},
              {"live_cutover", r.cutover},
              {"claim_boundary", r.boundary}};
}

} // namespace

HandlerOutcome on_document_symbol(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  const auto outline = ctx.core.document_symbols(*uri);
  if (!outline) return HandlerOutcome::of(json::array());
  return HandlerOutcome::of(protocol::document_symbols_json(outline->entries));
}

HandlerOutcome on_folding_range(RequestContext& ctx, HandlerArgs args) {
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::of(json::array());
  return HandlerOutcome::of(protocol::folding_ranges_json(ctx.core.folding_ranges(*uri, false)));
}

HandlerOutcome on_folding_range_text(RequestContext& ctx, HandlerArgs args) {
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::of(json::array());
  return HandlerOutcome::of(protocol::folding_ranges_json(ctx.core.folding_ranges(*uri, true)));
}

HandlerOutcome on_workspace_symbol(RequestContext& ctx, HandlerArgs args) {
  const auto query = protocol::read_string(protocol::member(args.params.get(), "query")).value_or("");
  const std::size_t cap = static_cast<std::size_t>(lsp_limits().workspace_symbol_cap);
  const server::WorkspaceSymbolAnswer answer = ctx.core.workspace_symbols(query, cap);
  json out = json::array();
  for (const auto& s : answer.symbols) out.push_back(json(workspace_symbol_json(s)));
  ctx.server.provider_decisions->record("workspace_symbols", JsonBox(workspace_symbol_receipt(answer)));
  return HandlerOutcome::of(std::move(out));
}

HandlerOutcome on_workspace_symbol_resolve(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  if (!params || params->is_null()) return HandlerOutcome::fail(invalid_params("Missing params"));
  if (!params->is_object()) return HandlerOutcome::fail(invalid_params("Invalid params"));
  json out = *params;
  const auto name = protocol::read_string(protocol::member(params, "name"));
  const auto uri = protocol::read_string(protocol::member_at(params, {"location", "uri"}));
  if (!name || !uri) return HandlerOutcome::of(std::move(out));
  const auto resolved = ctx.core.resolve_workspace_symbol(*uri, *name);
  if (!resolved) return HandlerOutcome::of(std::move(out));
  out["detail"] = resolved->detail;
  if (resolved->documentation) out["documentation"] = *resolved->documentation;
  if (!out.contains("location") || !out["location"].is_object()) out["location"] = json::object();
  out["location"]["range"] = protocol::range_json(resolved->range);
  if (resolved->container_name) out["containerName"] = *resolved->container_name;
  return HandlerOutcome::of(std::move(out));
}

HandlerOutcome on_prepare_call_hierarchy(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) return HandlerOutcome::of(json(nullptr));
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  auto position = req_position(args.params.get());
  if (!position) return HandlerOutcome::fail(std::move(position.error()));
  auto item = ctx.core.prepare_call_hierarchy({*uri, std::nullopt, position.value()});
  if (!item) return HandlerOutcome::fail(to_json_rpc_error(std::move(item.error())));
  if (!item.value()) return HandlerOutcome::of(json(nullptr));
  return HandlerOutcome::of(json::array({protocol::call_item_json(*item.value())}));
}

HandlerOutcome on_incoming_calls(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) return HandlerOutcome::of(json::array());
  auto item = protocol::read_call_item(protocol::member(args.params.get(), "item"));
  if (!item) return HandlerOutcome::fail(std::move(item.error()));
  return HandlerOutcome::of(protocol::incoming_calls_json(ctx.core.incoming_calls(item.value())));
}

HandlerOutcome on_outgoing_calls(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) return HandlerOutcome::of(json::array());
  auto item = protocol::read_call_item(protocol::member(args.params.get(), "item"));
  if (!item) return HandlerOutcome::fail(std::move(item.error()));
  return HandlerOutcome::of(protocol::outgoing_calls_json(ctx.core.outgoing_calls(item.value())));
}

HandlerOutcome on_prepare_type_hierarchy(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  auto position = req_position(args.params.get());
  if (!position) return HandlerOutcome::fail(std::move(position.error()));
  auto item = ctx.core.prepare_type_hierarchy({*uri, std::nullopt, position.value()});
  if (!item) return HandlerOutcome::fail(to_json_rpc_error(std::move(item.error())));
  if (!item.value()) return HandlerOutcome::of(json::array());
  return HandlerOutcome::of(json::array({protocol::type_item_json(*item.value())}));
}

namespace {

HandlerOutcome type_relatives(RequestContext& ctx, const HandlerArgs& args, bool supertypes) {
  const json* item = protocol::member(args.params.get(), "item");
  auto name = protocol::read_string(protocol::member_at(item, {"data", "name"}));
  if (!name) name = protocol::read_string(protocol::member(item, "name"));
  auto uri = protocol::read_string(protocol::member_at(item, {"data", "uri"}));
  if (!uri) uri = protocol::read_string(protocol::member(item, "uri"));
  if (!name || name->empty()) return HandlerOutcome::of(json::array());
  json out = json::array();
  for (const auto& t : ctx.core.type_relatives(*name, uri.value_or(""), supertypes))
    out.push_back(protocol::type_item_json(t));
  return HandlerOutcome::of(std::move(out));
}

} // namespace

HandlerOutcome on_type_hierarchy_supertypes(RequestContext& ctx, HandlerArgs args) {
  return type_relatives(ctx, args, true);
}

HandlerOutcome on_type_hierarchy_subtypes(RequestContext& ctx, HandlerArgs args) {
  return type_relatives(ctx, args, false);
}

HandlerOutcome on_moniker(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  auto position = req_position(args.params.get());
  if (!position) return HandlerOutcome::fail(std::move(position.error()));
  json out = json::array();
  for (const auto& m : ctx.core.monikers({*uri, std::nullopt, position.value()}))
    out.push_back(json{{"scheme", "perl"}, {"identifier", m.identifier}, {"unique", m.unique}, {"kind", m.kind}});
  return HandlerOutcome::of(std::move(out));
}

} // namespace vandrel::lsp
