// `textDocument/completion` and `completionItem/resolve` on the core.
#include "lsp/completion/completion_handlers.hpp"

#include "lsp/completion/completion_trace.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/completion.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "server/core.hpp"
#include "server/features/completion.hpp"

namespace vandrel::lsp {

HandlerOutcome completion_route(RequestContext& ctx, HandlerArgs args) {
  if (!args.params) return HandlerOutcome::of(protocol::empty_completion_list_box());
  auto params = protocol::read_completion_params(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  const protocol::CompletionParams& p = params.value();
  auto answer = from_feature(ctx.core.complete({p.uri, p.version, p.position}, ctx.cancel));
  if (!answer) return HandlerOutcome::fail(std::move(answer.error()));
  server::CompletionAnswer& a = answer.value();
  if (!a.doc) return HandlerOutcome::of(protocol::empty_completion_list_box());

  completion::CompletionTraceInputs trace{p.uri, p.position.line, p.position.character, a.doc->ast != nullptr,
                                          a.is_incomplete, a.usability, a.usability_reason};
  ctx.server.provider_decisions->record(
      "completion", protocol::to_json_box(completion::build_completion_trace(a.items, trace)));

  const auto& caps = ctx.capabilities();
  const protocol::CompletionWireOptions options{caps.completion_snippet_support,
                                                caps.completion_commit_characters_support,
                                                caps.completion_label_details_support};
  // A long conversion looks at the flag now and then; a cancelled one
  // leaves those items out and still answers.
  return HandlerOutcome::of(protocol::completion_list_box(a.doc->line_starts, a.doc->rope, std::move(a.items), options,
                                                          ctx.cancel, a.is_incomplete, caps.completion_item_defaults_data,
                                                          caps.completion_apply_kind_support));
}

HandlerOutcome completion_resolve_route(RequestContext& ctx, HandlerArgs args) {
  // JSON-RPC answers every request: a null result when there is no item.
  if (!args.params) return HandlerOutcome::of(protocol::null_value());
  JsonBox item = protocol::resolve_completion_item_box(*args.params, ctx.capabilities().completion_label_details_support);
  // A sub or method item without documentation gets the POD section named
  // after it in the file that declares it, when the server knows that file.
  if (const auto lookup = protocol::completion_pod_lookup(item))
    if (auto pod = ctx.core.item_documentation(lookup->file_uri, lookup->label))
      protocol::set_completion_documentation(item, *pod);
  return HandlerOutcome::of(std::move(item));
}

} // namespace vandrel::lsp
