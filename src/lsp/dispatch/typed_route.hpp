// The typed route adapter: reads a request's params into its record with the
// protocol reader, runs the handler on the record and writes its result with
// the protocol writer. Handlers so see plain records only, never JSON. A
// reader that fails answers -32602 with its text before the handler runs.
// Included only by the route table.
#pragma once

#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp {

// The outcome of an answer that is a value or an error: the error, or the
// value as `write` puts it on the wire.
template <class Answer, class Write>
HandlerOutcome outcome_of(Answer answer, Write write) {
  if (!answer) return HandlerOutcome::fail(std::move(answer.error()));
  return HandlerOutcome::of(write(answer.value()));
}

template <class Params>
using ParamsReader = Params (*)(const nlohmann::json* params);

// A typed handler: `Result<Value, JsonRpcError> on_x(RequestContext&, const
// Params&)`. Handlers not yet moved onto the context take the server.
template <auto Run, class Params>
auto run_typed(RequestContext& ctx, const Params& params) {
  if constexpr (std::is_invocable_v<decltype(Run), RequestContext&, const Params&>) return Run(ctx, params);
  else return Run(ctx.server, params);
}

template <class Value>
HandlerOutcome write_typed_result(base::Result<Value, JsonRpcError> result) {
  // Unqualified: a record's writer declared after this header is found too.
  return outcome_of(std::move(result), [](const Value& value) {
    using protocol::to_json;
    return to_json(value);
  });
}

// A route handler from a reader that never fails (the record keeps what is
// missing for the handler to answer) and a typed handler.
template <class Params, class Value, ParamsReader<Params> Read, auto Run>
HandlerOutcome typed_route(RequestContext& ctx, HandlerArgs args) {
  const Params params = Read(args.params.get());
  return write_typed_result<Value>(run_typed<Run>(ctx, params));
}

// The same with a reader that may fail: -32602 with the reader's text.
template <class Params, class Value, ParamsReader<base::Result<Params, JsonRpcError>> Read, auto Run>
HandlerOutcome strict_typed_route(RequestContext& ctx, HandlerArgs args) {
  auto params = Read(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  return write_typed_result<Value>(run_typed<Run>(ctx, params.value()));
}

// A route from a lenient reader and a handler that answers its own outcome
// (a request's JSON value, or nothing for a notification: a handler that
// returns void answers nothing).
template <auto Run, class Params>
HandlerOutcome run_params(RequestContext& ctx, const Params& params) {
  if constexpr (std::is_void_v<std::invoke_result_t<decltype(Run), RequestContext&, const Params&>>) {
    Run(ctx, params);
    return HandlerOutcome::none();
  } else {
    return Run(ctx, params);
  }
}

template <class Params, ParamsReader<Params> Read, auto Run>
HandlerOutcome params_route(RequestContext& ctx, HandlerArgs args) {
  return run_params<Run>(ctx, Read(args.params.get()));
}

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

// The same with a reader that may fail: its error is the answer. A record
// read as none (a notification without params) answers nothing.
template <class Params, ParamsReader<base::Result<Params, JsonRpcError>> Read, auto Run>
HandlerOutcome checked_route(RequestContext& ctx, HandlerArgs args) {
  auto params = Read(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  if constexpr (is_optional<Params>::value) {
    if (!params.value()) return HandlerOutcome::none();
    return run_params<Run>(ctx, *params.value());
  } else {
    return run_params<Run>(ctx, params.value());
  }
}

template <class T> struct is_result : std::false_type {};
template <class T, class E> struct is_result<base::Result<T, E>> : std::true_type {};

// A route whose result has a writer of its own (`Write`: the value to its
// boxed JSON). A reader that may fail answers its error before `Run` runs.
template <auto Read, auto Run, auto Write>
HandlerOutcome written_route(RequestContext& ctx, HandlerArgs args) {
  auto params = Read(args.params.get());
  if constexpr (is_result<decltype(params)>::value) {
    if (!params) return HandlerOutcome::fail(std::move(params.error()));
    return outcome_of(Run(ctx, params.value()), Write);
  } else {
    return outcome_of(Run(ctx, params), Write);
  }
}

} // namespace vandrel::lsp
