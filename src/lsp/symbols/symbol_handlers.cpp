// The symbol and hierarchy handlers on the core.
#include "lsp/symbols/symbol_handlers.hpp"

#include <nlohmann/json.hpp>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/symbols_json.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

namespace {

using json = nlohmann::json;

bool given(const HandlerArgs& args) { return args.params.get() && !args.params.get()->is_null(); }

} // namespace

HandlerOutcome on_document_symbol(RequestContext& ctx, HandlerArgs args) {
  if (!given(args)) return HandlerOutcome::of(json::array());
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

} // namespace vandrel::lsp
