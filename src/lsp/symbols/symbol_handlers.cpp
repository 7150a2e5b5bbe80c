// The symbol and hierarchy handlers on the core.
#include "lsp/dispatch/feature_handlers.hpp"

#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/symbols_json.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/symbols/symbols_text.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

using nlohmann::json;

// A null outline is passed straight on: the text writer turns it into [], so a document that is
// not open needs no branch here.
HandlerOutcome on_document_symbol(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_document(args.params.get()), json::array(),
      [&](const auto& uri) { return symbols::document_symbols_text(ctx.core.document_symbols(uri)); });
}

// Shared by both folding handlers; `text_only` alone tells them apart. The object returned by the
// core is a temporary that lives until the end of the full expression, so the dereferenced ranges
// outlast the writing of their text.
static HandlerOutcome folds(RequestContext& ctx, const HandlerArgs& args, bool text_only) {
  return answer_query(protocol::text_document_uri(args.params.get()), json::array(),
      [&](const auto& uri) { return symbols::folding_ranges_text(*ctx.core.folding_ranges(uri, text_only)); });
}

HandlerOutcome on_folding_range(RequestContext& ctx, HandlerArgs args) { return folds(ctx, args, false); }
HandlerOutcome on_folding_range_text(RequestContext& ctx, HandlerArgs args) { return folds(ctx, args, true); }

HandlerOutcome on_workspace_symbol(RequestContext& ctx, HandlerArgs args) {
  // A query that cannot be read as a string becomes "", so the search still runs instead of
  // failing the request.
  const auto query = protocol::read_string(protocol::member(args.params.get(), "query")).value_or("");
  const auto answer = ctx.core.workspace_symbols(query, lsp_limits().workspace_symbol_cap);
  ctx.server.provider_decisions->record("workspace_symbols", protocol::workspace_symbol_receipt(answer));
  return HandlerOutcome::of(protocol::workspace_symbols_json(answer.symbols));
}

// `sent` may be null, and the fallback argument is evaluated before the call, hence its own null
// test. The lambda dereferences `sent` unchecked: it relies on read_workspace_symbol_ref reporting
// an error for missing params, so that no reference reaches it.
HandlerOutcome on_workspace_symbol_resolve(RequestContext& ctx, HandlerArgs args) {
  const json* sent = args.params.get();
  return answer_query(protocol::read_workspace_symbol_ref(sent), sent ? *sent : json(), [&](const auto& ref) {
    return protocol::resolved_workspace_symbol_json(*sent, ctx.core.resolve_workspace_symbol(ref.uri, ref.name));
  });
}

// `supertypes` picks the direction: true asks the core for the types above the item, false for
// those below.
static HandlerOutcome relatives(RequestContext& ctx, const HandlerArgs& args, bool supertypes) {
  return answer_query(protocol::read_type_item_ref(args.params.get()), json::array(),
      [&](const auto& t) { return protocol::type_items_json(ctx.core.type_relatives(t.name, t.uri, supertypes)); });
}

HandlerOutcome on_type_hierarchy_supertypes(RequestContext& ctx, HandlerArgs args) { return relatives(ctx, args, true); }
HandlerOutcome on_type_hierarchy_subtypes(RequestContext& ctx, HandlerArgs args) { return relatives(ctx, args, false); }

} // namespace vandrel::lsp
