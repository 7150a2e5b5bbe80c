// The completion request's params record and the protocol form of completion
// items, lists and resolved items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cancel_token.hpp"
#include "base/result.hpp"
#include "ide/completion/completion_item.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::base {
class Rope;
class LineStartsCache;
} // namespace vandrel::base
namespace vandrel::server { struct CompletionAnswer; }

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

// The answers of the handlers, boxed so they never include the JSON library:
// the empty list; the list of `items` converted one by one, where every
// 250th item (after the first) is left out once `cancel` is set, so a long
// conversion still answers; the resolved item of `completionItem/resolve`.
JsonBox empty_completion_list_box();
JsonBox completion_list_box(const base::LineStartsCache& lines, const base::Rope& rope,
                            ide::completion::CompletionItems items, const CompletionWireOptions& options,
                            const base::CancelToken& cancel, bool is_incomplete, bool item_defaults_data,
                            bool apply_kind_support);
// The core's answer for a client with `caps`: the empty list without a
// document, else every item (a cancelled conversion leaves the rest out).
JsonBox completion_answer_box(server::CompletionAnswer answer, const lifecycle::ClientCapabilities& caps,
                              const base::CancelToken& cancel);
JsonBox resolve_completion_item_box(const nlohmann::json& item, bool label_details_support);

// A resolved sub or method item (kind 3 or 2) without documentation whose
// "data" names the declaring file's "uri": its label and that URI.
struct CompletionPodLookup {
  std::string label;
  std::string file_uri;
};
std::optional<CompletionPodLookup> completion_pod_lookup(const JsonBox& item);
// Sets the item's documentation to a Markdown markup content.
void set_completion_documentation(JsonBox& item, const std::string& markdown);

// The provider-decision trace of a completion answer, every member decided
// by the completion layer; written as one JSON object.
struct CompletionTrace {
  std::string decision;
  std::string reason;
  std::string uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  std::uint64_t item_count = 0;
  bool is_incomplete = false;
  bool ast_available = false;
  std::string fact_source;
  std::string confidence;
  std::string fallback_state;
  std::string workspace_index_state;
  std::optional<std::string> workspace_index_reason; // null when absent
  std::uint64_t compiler_fact_item_count = 0;
  std::uint64_t generated_item_count = 0;
  std::uint64_t dynamic_boundary_item_count = 0;
  std::uint64_t fallback_candidate_count = 0;
  std::vector<std::string> sample_labels;
};
nlohmann::json to_json(const CompletionTrace& trace);
JsonBox to_json_box(const CompletionTrace& trace); // the same, boxed

} // namespace vandrel::lsp::protocol
