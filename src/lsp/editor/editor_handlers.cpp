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
    const server::CodeLensQuery query{uri, lsp_limits().code_lens_cap, !lazy, lsp_limits().code_lens_deadline};
    return protocol::code_lenses_json(server::code_lenses(ctx.core, query));
  });
}

HandlerOutcome handle_code_lens_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  return answer_query(protocol::read_code_lens_to_resolve(params), params ? *params : json(), [&](const auto& lens) {
    return protocol::code_lens_json(server::resolve_code_lens(ctx.core, lens, lsp_limits().code_lens_deadline));
  });
}

HandlerOutcome handle_document_links_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_document(args.params.get(), "Missing textDocument.uri"), json::array(),
      [&](const auto& uri) { return answer_feature(server::document_links(ctx.core, uri), protocol::document_links_json); });
}

HandlerOutcome handle_document_link_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  return answer_query(protocol::read_link_to_resolve(params), params ? *params : json(), [&](const auto& query) {
    return protocol::resolved_link_json(*params, server::resolve_link_target(ctx.core, query));
  });
}

HandlerOutcome handle_document_highlight_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_position_query(args.params.get()), json::array(),
      [&](const auto& q) { return protocol::highlights_json(server::document_highlights(ctx.core, q)); });
}

HandlerOutcome handle_document_color_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_required_document(args.params.get()), nullptr,
      [&](const auto& uri) { return answer_feature(server::document_colors(ctx.core, uri), protocol::color_information_json); });
}

HandlerOutcome handle_color_presentation_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_color_presentation_params(args.params.get()), nullptr,
      [&](const auto& q) { return protocol::color_presentations_json(server::color_presentations(ctx.core, q), q.range); });
}

HandlerOutcome handle_selection_range_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_selection_range_params(args.params.get()), json::array(),
      [&](const auto& q) { return answer_feature(server::selection_ranges(ctx.core, q), protocol::selection_ranges_json); });
}

HandlerOutcome handle_linked_editing_range_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_position_query(args.params.get()), nullptr,
      [&](const auto& q) { return protocol::linked_editing_json(server::linked_editing_ranges(ctx.core, q)); });
}

HandlerOutcome handle_on_type_formatting_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_on_type_formatting_params(args.params.get()), json::array(),
      [&](const auto& q) { return answer_feature(server::on_type_formatting(ctx.core, q), protocol::indent_edits_json); });
}

HandlerOutcome handle_inline_value_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_inline_value_params(args.params.get()), json::array(),
      [&](const auto& q) { return protocol::inline_values_json(server::inline_values(ctx.core, q)); });
}

} // namespace vandrel::lsp
