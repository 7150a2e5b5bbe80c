// The typed route adapter: reads a request's params into its record with the
// protocol reader, runs the handler on the record and writes its result with
// the protocol writer. Handlers so see plain records only, never JSON. A
// reader that fails answers -32602 with its text before the handler runs.
// Included only by the route table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/dispatch/query_answer.hpp"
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

// A notification that is one core call: the params read by a lenient
// reader (none: nothing to do), handed to the `Core` member `Run`.
template <class Params, ParamsReader<std::optional<Params>> Read, auto Run>
HandlerOutcome core_notification(RequestContext& ctx, HandlerArgs args) {
  if (const auto params = Read(args.params.get())) std::invoke(Run, ctx.core, *params);
  return HandlerOutcome::none();
}

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

// The same with a reader that may fail: its error is the answer. A record
// read as none (a notification without params) answers nothing.
template <class Params, auto Run>
HandlerOutcome run_checked(RequestContext& ctx, base::Result<Params, JsonRpcError>& params) {
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  if constexpr (is_optional<Params>::value) {
    if (!params.value()) return HandlerOutcome::none();
    return run_params<Run>(ctx, *params.value());
  } else {
    return run_params<Run>(ctx, params.value());
  }
}

template <class Params, ParamsReader<base::Result<Params, JsonRpcError>> Read, auto Run>
HandlerOutcome checked_route(RequestContext& ctx, HandlerArgs args) {
  auto params = Read(args.params.get());
  return run_checked<Params, Run>(ctx, params);
}

// A reader that takes what it reads out of the params (a document's text,
// moved rather than copied): the params are the route's own, and nothing
// looks at them afterwards.
template <class Params>
using ParamsTaker = Params (*)(nlohmann::json* params);

template <class Params, ParamsTaker<base::Result<Params, JsonRpcError>> Take, auto Run>
HandlerOutcome taking_checked_route(RequestContext& ctx, HandlerArgs args) {
  auto params = Take(args.params ? &*args.params : nullptr);
  return run_checked<Params, Run>(ctx, params);
}

template <class T> struct is_result : std::false_type {};
template <class T, class E> struct is_result<base::Result<T, E>> : std::true_type {};

// What a request answers when its params name nothing to ask (sent without
// params): an empty array, or null.
enum class NoQuery : std::uint8_t { EmptyArray, Null };

namespace query_route_detail {

// What a call takes and answers: a core feature (`R f(const Core&, const
// Q&)` or `R Core::f(const Q&)`, the member also with the request's cancel
// token last), or a handler of its own (`R on_x(RequestContext&, const Q&)`).
template <class F> struct Call;
template <class R, class Q> struct Call<R (*)(const server::Core&, const Q&)> { using Query = Q; using Answer = R; };
template <class R, class Q> struct Call<R (*)(RequestContext&, const Q&)> { using Query = Q; using Answer = R; };
template <class R, class Q> struct Call<R (server::Core::*)(const Q&)> { using Query = Q; using Answer = R; };
template <class R, class Q> struct Call<R (server::Core::*)(const Q&, const base::CancelToken&)> {
  using Query = Q;
  using Answer = R;
};

// The record an answer writes: the value of a result (a feature's or a
// handler's), else the answer itself.
template <class R> struct Value { using type = R; };
template <class T, class E> struct Value<base::Result<T, E>> { using type = T; };

template <auto Run, class Query>
auto call(RequestContext& ctx, const Query& query) {
  using Run_t = decltype(Run);
  if constexpr (std::is_invocable_v<Run_t, RequestContext&, const Query&>) return Run(ctx, query);
  else if constexpr (std::is_invocable_v<Run_t, server::Core&, const Query&, const base::CancelToken&>)
    return std::invoke(Run, ctx.core, query, ctx.cancel);
  else return std::invoke(Run, ctx.core, query);
}

template <class Answer, class Write>
HandlerOutcome write(Answer answer, Write write) {
  if constexpr (std::is_same_v<Answer, server::FeatureResult<typename Value<Answer>::type>>)
    return answer_feature(std::move(answer), write);
  else if constexpr (is_result<Answer>::value) return outcome_of(std::move(answer), write);
  else return HandlerOutcome::of(write(answer));
}

} // namespace query_route_detail

template <auto Run> using CallQuery = typename query_route_detail::Call<decltype(Run)>::Query;
template <auto Run>
using CallValue = typename query_route_detail::Value<typename query_route_detail::Call<decltype(Run)>::Answer>::type;
// The writer of a call's record; typed so that a route names an overloaded
// writer without a cast.
template <auto Run> using CallWriter = nlohmann::json (*)(const CallValue<Run>&);
// A writer that puts the record straight into JSON text (a large answer,
// never built as a tree first).
template <auto Run> using CallTextWriter = JsonBox (*)(const CallValue<Run>&);

// A route that is one call: `Read` makes the params the call's query (its
// error is the answer; none answers `none`), `Run` answers it, and `Write`
// puts the record on the wire (a feature's error as its JSON-RPC error).
template <auto Run, auto Read, CallWriter<Run> Write, NoQuery none = NoQuery::EmptyArray>
HandlerOutcome query_route(RequestContext& ctx, HandlerArgs args) {
  const nlohmann::json empty = none == NoQuery::Null ? nlohmann::json(nullptr) : nlohmann::json::array();
  return answer_query(Read(args.params.get()), empty, [&](const CallQuery<Run>& query) {
    return query_route_detail::write(query_route_detail::call<Run>(ctx, query), Write);
  });
}

// The same with a writer to text.
template <auto Run, auto Read, CallTextWriter<Run> Write, NoQuery none = NoQuery::EmptyArray>
HandlerOutcome query_text_route(RequestContext& ctx, HandlerArgs args) {
  const nlohmann::json empty = none == NoQuery::Null ? nlohmann::json(nullptr) : nlohmann::json::array();
  return answer_query(Read(args.params.get()), empty, [&](const CallQuery<Run>& query) {
    return query_route_detail::write(query_route_detail::call<Run>(ctx, query), Write);
  });
}

} // namespace vandrel::lsp
