// The params most requests start with, read into the core's records: the
// document a request names, or a position in it. A request sent without
// params (or with null) reads as none, which the handler answers with its
// empty answer; a missing URI or position is the -32602 naming it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/reader.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::lsp::protocol {

// A request's query for the core; none for a request sent without params.
template <class Query>
using QueryRead = base::Result<std::optional<Query>, JsonRpcError>;

// "textDocument.uri"; -32602 `kMissingUriMessage` when it is not a string.
QueryRead<std::string> read_document(const nlohmann::json* params);
// The same with `missing` as the message.
QueryRead<std::string> read_document_missing_as(const nlohmann::json* params, std::string_view missing);
// "textDocument.uri" then "position". The version is not read: these
// requests answer on whatever text is open.
QueryRead<server::PositionQuery> read_position_query(const nlohmann::json* params);
// "textDocument.uri" then "range", each required.
struct DocumentRange {
  std::string uri;
  base::WireRange range;
};
QueryRead<DocumentRange> read_document_range(const nlohmann::json* params);

} // namespace vandrel::lsp::protocol
