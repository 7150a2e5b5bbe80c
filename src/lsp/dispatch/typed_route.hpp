// The typed route adapter: reads a request's params into its record with the
// protocol reader, runs the handler on the record and writes its result with
// the protocol writer. Handlers so see plain records only, never JSON. A
// reader that fails answers -32602 with its text before the handler runs.
// Included only by the route table.
#pragma once

#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp {

template <class Params>
using ParamsReader = Params (*)(const nlohmann::json* params);

template <class Params, class Value>
using TypedHandler = base::Result<Value, JsonRpcError> (*)(LspServer& server, const Params& params);

template <class Value>
HandlerOutcome write_typed_result(base::Result<Value, JsonRpcError> result) {
  return outcome_of(std::move(result), [](const Value& value) { return protocol::to_json(value); });
}

// A route handler from a reader that never fails (the record keeps what is
// missing for the handler to answer) and a typed handler.
template <class Params, class Value, ParamsReader<Params> Read, TypedHandler<Params, Value> Run>
HandlerOutcome typed_route(LspServer& server, HandlerArgs args) {
  const Params params = Read(args.params.get());
  return write_typed_result<Value>(Run(server, params));
}

// The same with a reader that may fail: -32602 with the reader's text.
template <class Params, class Value, ParamsReader<base::Result<Params, JsonRpcError>> Read,
          TypedHandler<Params, Value> Run>
HandlerOutcome strict_typed_route(LspServer& server, HandlerArgs args) {
  auto params = Read(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  return write_typed_result<Value>(Run(server, params.value()));
}

} // namespace vandrel::lsp
