// The completion request's params record and the protocol form of completion
// items, lists and resolved items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "ide/completion/completion_item.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::base {
class Rope;
class LineStartsCache;
} // namespace vandrel::base

namespace vandrel::lsp::protocol {

struct CompletionParams {
  std::string uri;
  Position position;
  std::optional<std::int32_t> version; // an integer in the signed 32-bit range, else none
};

// -32602 "Missing required parameter: textDocument.uri" without a string
// URI; the position's own errors otherwise.
base::Result<CompletionParams, JsonRpcError> read_completion_params(const nlohmann::json* params);

struct CompletionWireOptions {
  bool snippet_support = false;
  bool commit_characters_support = false;
  bool label_details_support = false;
};

// One item's protocol object; byte offsets become positions of the document.
nlohmann::json completion_item_to_lsp_value(const base::LineStartsCache& lines, const base::Rope& rope,
                                            ide::completion::CompletionItem item, const CompletionWireOptions& options);

// {"isIncomplete", "items"} with "itemDefaults" (and "applyKind") for a
// non-empty list when the client takes "data" defaults.
nlohmann::json completion_list_json(nlohmann::json items, bool is_incomplete, bool item_defaults_data,
                                    bool apply_kind_support);

// The item sent back by `completionItem/resolve` with documentation (and
// label details) added for builtins, sigil variables and control keywords.
nlohmann::json resolve_completion_item(nlohmann::json item, bool label_details_support);

} // namespace vandrel::lsp::protocol
