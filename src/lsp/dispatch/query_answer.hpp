// The shape of a handler that makes one call on the core: the params read
// into the core's query (`protocol::QueryRead`), the call, its record
// written. What the request answers without the core (the params' error,
// the empty answer of a request sent without params) is answered here.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/document_params.hpp"
#include "lsp/protocol/feature_errors.hpp"

namespace vandrel::lsp {

namespace query_answer_detail {

template <class Query, class Run>
HandlerOutcome run_query(const Query& query, Run& run) {
  if constexpr (std::is_same_v<std::invoke_result_t<Run&, const Query&>, HandlerOutcome>) return run(query);
  else return HandlerOutcome::of(run(query));
}

// Whether a read is a query wrapped (none, or an error), not the query.
template <class T> inline constexpr bool wraps_query = false;
template <class T> inline constexpr bool wraps_query<std::optional<T>> = true;
template <class T, class E> inline constexpr bool wraps_query<base::Result<T, E>> = true;

} // namespace query_answer_detail

// `run` takes the query and returns the answer's JSON, or a whole outcome
// when it may fail.
template <class Query, class Run>
HandlerOutcome answer_query(protocol::QueryRead<Query> read, const nlohmann::json& empty, Run&& run) {
  if (!read) return HandlerOutcome::fail(std::move(read.error()));
  if (!read.value()) return HandlerOutcome::of(empty);
  return query_answer_detail::run_query(*read.value(), run);
}

// The same for a read that cannot fail: none answers `empty`.
template <class Query, class Run>
HandlerOutcome answer_query(const std::optional<Query>& read, const nlohmann::json& empty, Run&& run) {
  if (!read) return HandlerOutcome::of(empty);
  return query_answer_detail::run_query(*read, run);
}

// The same for a read that is never none.
template <class Query, class Run>
HandlerOutcome answer_query(base::Result<Query, JsonRpcError> read, const nlohmann::json&, Run&& run) {
  if (!read) return HandlerOutcome::fail(std::move(read.error()));
  return query_answer_detail::run_query(read.value(), run);
}

// The same for a lenient read, which is always the query.
template <class Query, class Run>
  requires(!query_answer_detail::wraps_query<Query>)
HandlerOutcome answer_query(const Query& read, const nlohmann::json&, Run&& run) {
  return query_answer_detail::run_query(read, run);
}

// The same for a typed handler: the read's error, `empty` for none, else
// what `run` answers for the query.
template <class Answer, class Query, class Run>
Answer answer_typed(protocol::QueryRead<Query> read, Answer empty, Run&& run) {
  if (!read) return base::Err(std::move(read.error()));
  if (!read.value()) return empty;
  return run(*read.value());
}

// The core's error as its JSON-RPC error, else the value as `write` puts it.
template <class T, class Write>
HandlerOutcome answer_feature(server::FeatureResult<T> result, Write&& write) {
  if (!result) return HandlerOutcome::fail(to_json_rpc_error(std::move(result.error())));
  return HandlerOutcome::of(write(result.value()));
}

} // namespace vandrel::lsp
