// Inline completion on the wire: the params of `textDocument/inlineCompletion`
// and of the streaming `textDocument/perlInlineCompletionStream` read into
// the core's queries, the items written, and the streamed progress values.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "base/wire_location.hpp"
#include "lsp/protocol/document_params.hpp"
#include "server/features/inline_completion.hpp"

namespace vandrel::lsp::protocol {

// None for a request without params (null params are read, and lack a
// URI); -32602 without a URI or position, for a "context.triggerKind"
// other than 1 or 2, or a "context.selectedCompletionInfo" without its
// text or a readable range.
QueryRead<server::InlineCompletionQuery> read_inline_completion_params(const nlohmann::json* params);
// {"items": [...]}.
nlohmann::json inline_items_json(const std::vector<ide::inline_rules::InlineCompletionItem>& items);

struct InlineStreamParams {
  server::InlineStreamQuery query;
  std::int64_t version = 0;         // textDocument.version; 0 when not an integer
  std::optional<std::string> token; // partialResultToken; none: answered without streaming
};
// -32602 "missing params" without params, else without a URI or position.
base::Result<InlineStreamParams, JsonRpcError> read_inline_stream_params(const nlohmann::json* params);

// The `$/progress` params of one streamed value: the text so far as an item
// inserted at `at` (no item without a text).
nlohmann::json inline_stream_progress_json(const std::string& token, const std::string& session_id,
                                           std::uint64_t sequence, bool final, const std::optional<std::string>& text,
                                           const base::WirePosition& at);

} // namespace vandrel::lsp::protocol
