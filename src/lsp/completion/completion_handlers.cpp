// `textDocument/completion` and `completionItem/resolve` on the core: params
// read into records, one call, the list written for the client's
// capabilities and the decision receipt recorded.
#include "lsp/completion/completion_trace.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

HandlerOutcome completion_route(RequestContext& ctx, HandlerArgs args) {
  if (!args.params) return HandlerOutcome::of(protocol::empty_completion_list_box());
  auto params = protocol::read_completion_params(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  const protocol::CompletionParams& p = params.value();
  auto answer = from_feature(ctx.core.complete({p.uri, p.version, p.position}, ctx.cancel));
  if (!answer) return HandlerOutcome::fail(std::move(answer.error()));
  if (!answer.value().doc) return HandlerOutcome::of(protocol::empty_completion_list_box());
  ctx.record_decision("completion", completion::completion_receipt(answer.value(), p.uri, p.position));
  return HandlerOutcome::of(protocol::completion_answer_box(std::move(answer.value()), ctx.capabilities(), ctx.cancel));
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
