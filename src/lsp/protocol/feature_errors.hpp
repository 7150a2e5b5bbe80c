// The core's feature errors as JSON-RPC errors, and its results as the
// handlers answer them. Pure; safe from any thread.
#pragma once

#include <utility>

#include "base/result.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::lsp {

JsonRpcError to_json_rpc_error(server::FeatureError error);

template <class T>
base::Result<T, JsonRpcError> from_feature(server::FeatureResult<T> result) {
  if (!result) return base::Err(to_json_rpc_error(std::move(result.error())));
  return std::move(result.value());
}

} // namespace vandrel::lsp
