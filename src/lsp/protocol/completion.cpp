#include "lsp/protocol/completion.hpp"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"
#include "ide/completion/snippet_text.hpp"
#include "lexer/builtins.hpp"
#include "lsp/protocol/errors.hpp"

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;
using ide::completion::CompletionKind;

int cw_wire_kind(CompletionKind kind) {
  switch (kind) {
  case CompletionKind::Variable: return 6;
  case CompletionKind::Function: return 3;
  case CompletionKind::Keyword: return 14;
  case CompletionKind::Module: return 9;
  case CompletionKind::File: return 17;
  case CompletionKind::Snippet: return 15;
  case CompletionKind::Constant: return 14;
  case CompletionKind::Key: return 7;
  case CompletionKind::Constructor: return 4;
  }
  return 1;
}

json cw_commit_characters(CompletionKind kind) {
  switch (kind) {
  case CompletionKind::Variable:
  case CompletionKind::Constant: return json::array({"[", "{", ".", ";"});
  case CompletionKind::Function: return json::array({"(", ",", ";"});
  case CompletionKind::Module: return json::array({":", ";"});
  case CompletionKind::Key: return json::array({",", "}"});
  default: return nullptr;
  }
}

// Positions of a list's items: nearly every item replaces the same range
// and inserts its `use` line at the same place, so the few offsets asked
// are worked out once per list rather than once per item.
class CwPositions {
public:
  CwPositions(const base::LineStartsCache& lines, const base::Rope& rope) : lines_(lines), rope_(rope) {}

  json position(std::size_t offset) {
    for (const auto& [known, lc] : known_)
      if (known == offset) return json{{"line", lc.line}, {"character", lc.column}};
    const auto lc = lines_.offset_to_position_rope(rope_, offset);
    known_[next_] = {offset, lc};
    next_ = (next_ + 1) % known_.size();
    return json{{"line", lc.line}, {"character", lc.column}};
  }

  json range(std::size_t start, std::size_t end) { return json{{"start", position(start)}, {"end", position(end)}}; }

private:
  const base::LineStartsCache& lines_;
  const base::Rope& rope_;
  std::array<std::pair<std::size_t, base::LineCol>, 4> known_{{{SIZE_MAX, {}}, {SIZE_MAX, {}}, {SIZE_MAX, {}}, {SIZE_MAX, {}}}};
  std::size_t next_ = 0;
};

struct CwDoc {
  std::string_view label, text;
};
constexpr CwDoc kKeywordDocs[] = {
    {"my", "Declares a lexically scoped variable"},
    {"our", "Declares a package variable visible to all code in its package"},
    {"local", "Temporarily saves and restores a variable's value"},
    {"state", "Declares a persistent lexical variable (Perl 5.10+)"},
    {"sub", "Declares a subroutine"},
    {"package", "Declares a namespace"},
    {"use", "Imports a module at compile time"},
    {"require", "Loads a module at runtime"},
    {"if", "Conditional execution"},
    {"elsif", "Additional conditional branch"},
    {"else", "Default conditional branch"},
    {"unless", "Negated conditional execution"},
    {"while", "Loop while condition is true"},
    {"until", "Loop until condition is true"},
    {"for", "C-style loop or list iteration"},
    {"foreach", "Iterate over a list"},
    {"given", "Switch statement (Perl 5.10+)"},
    {"when", "Case in a switch statement"},
    {"default", "Default case in a switch statement"},
    {"return", "Returns from a subroutine"},
    {"last", "Exits a loop immediately"},
    {"next", "Skips to the next iteration of a loop"},
    {"redo", "Restarts the current iteration without re-evaluating condition"},
    {"goto", "Transfers control to another location"},
};

json cw_markdown(std::string value) { return json{{"kind", "markdown"}, {"value", std::move(value)}}; }

} // namespace

base::Result<CompletionParams, JsonRpcError> read_completion_params(const json* params) {
  const json* uri = nullptr;
  if (params && params->is_object()) {
    auto td = params->find("textDocument");
    if (td != params->end() && td->is_object()) {
      auto u = td->find("uri");
      if (u != td->end() && u->is_string()) uri = &*u;
    }
  }
  if (!uri) return base::Err(invalid_params("Missing required parameter: textDocument.uri"));
  auto position = req_position(params);
  if (!position) return base::Err(std::move(position.error()));
  CompletionParams out;
  out.uri = uri->get<std::string>();
  out.position = position.value();
  const json& td = (*params)["textDocument"];
  auto v = td.find("version");
  if (v != td.end() && v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        out.version = static_cast<std::int32_t>(u);
    } else {
      const auto i = v->get<std::int64_t>();
      if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
        out.version = static_cast<std::int32_t>(i);
    }
  }
  return out;
}

namespace {

json cw_item(CwPositions& positions, ide::completion::CompletionItem item, const CompletionWireOptions& options) {
  json out = json::object();
  out["label"] = item.label;
  out["kind"] = cw_wire_kind(item.kind);
  const bool snippet = item.kind == CompletionKind::Snippet;
  out["insertTextFormat"] = snippet && options.snippet_support ? 2 : 1;
  if (item.detail) out["detail"] = *item.detail;
  if (item.insert_text) {
    out["insertText"] = snippet && !options.snippet_support
                            ? ide::completion::reduce_snippet_to_plain_text(*item.insert_text)
                            : *item.insert_text;
  }
  if (item.documentation) out["documentation"] = cw_markdown(*item.documentation);
  if (options.commit_characters_support) {
    json chars = cw_commit_characters(item.kind);
    if (!chars.is_null()) out["commitCharacters"] = std::move(chars);
  }
  if (item.sort_text) out["sortText"] = *item.sort_text;
  if (item.filter_text) out["filterText"] = *item.filter_text;
  if (options.label_details_support && item.label_details &&
      (item.label_details->detail || item.label_details->description)) {
    json details = json::object();
    if (item.label_details->detail) details["detail"] = *item.label_details->detail;
    if (item.label_details->description) details["description"] = *item.label_details->description;
    out["labelDetails"] = std::move(details);
  }
  if (!item.additional_edits.empty()) {
    json edits = json::array();
    for (const auto& e : item.additional_edits)
      edits.push_back(json{{"range", positions.range(e.start, e.end)}, {"newText", e.new_text}});
    out["additionalTextEdits"] = std::move(edits);
  }
  if (item.text_edit_range) {
    std::string new_text;
    if (auto it = out.find("insertText"); it != out.end() && it->is_string()) new_text = it->get<std::string>();
    else new_text = item.label;
    out["textEdit"] = json{{"range", positions.range(item.text_edit_range->first, item.text_edit_range->second)},
                           {"newText", std::move(new_text)}};
  }
  if (item.declaring_uri) out["data"] = json{{"uri", *item.declaring_uri}};
  return out;
}

} // namespace

json completion_item_to_lsp_value(const base::LineStartsCache& lines, const base::Rope& rope,
                                  ide::completion::CompletionItem item, const CompletionWireOptions& options) {
  CwPositions positions(lines, rope);
  return cw_item(positions, std::move(item), options);
}

json completion_list_json(json items, bool is_incomplete, bool item_defaults_data, bool apply_kind_support) {
  json out = json::object();
  const bool any = items.is_array() && !items.empty();
  out["isIncomplete"] = is_incomplete;
  out["items"] = items.is_array() ? std::move(items) : json::array();
  if (any && item_defaults_data) {
    out["itemDefaults"] = json{{"data", json{{"provider", "vandrel"}, {"kind", "completion-list"}, {"schemaVersion", 1}}}};
    if (apply_kind_support) out["applyKind"] = json{{"data", 2}};
  }
  return out;
}

json resolve_completion_item(json item, bool label_details_support) {
  std::string label;
  std::int64_t kind = 0;
  bool has_documentation = false;
  if (item.is_object()) {
    if (auto l = item.find("label"); l != item.end() && l->is_string()) label = l->get<std::string>();
    if (auto k = item.find("kind"); k != item.end() && k->is_number_integer()) {
      if (k->is_number_unsigned()) kind = static_cast<std::int64_t>(std::min<std::uint64_t>(k->get<std::uint64_t>(), 1u << 30));
      else kind = std::max<std::int64_t>(k->get<std::int64_t>(), 0);
    }
    has_documentation = item.contains("documentation");
  }
  if (const auto* builtin = lexer::find_builtin_signature(label); builtin && item.is_object()) {
    std::string doc;
    if (!builtin->signatures.empty()) {
      doc += "**Signatures:**\n";
      for (std::string_view s : builtin->signatures) {
        doc += "- `";
        doc += s;
        doc += "`\n";
      }
      doc += "\n";
    }
    doc += builtin->description;
    item["documentation"] = cw_markdown(std::move(doc));
    if (label_details_support && !item.contains("labelDetails") && !builtin->signatures.empty() &&
        !builtin->signatures.front().empty())
      item["labelDetails"] = json{{"detail", std::string(builtin->signatures.front())}, {"description", "builtin"}};
    return item;
  }
  if (kind == 6 && !has_documentation && !label.empty()) {
    std::string_view text, word;
    switch (label[0]) {
    case '$': text = "Scalar variable - holds a single value (string, number, or reference)"; word = "scalar"; break;
    case '%': text = "Hash variable - holds a set of key-value pairs"; word = "hash"; break;
    case '@': text = "Array variable - holds an ordered list of scalars"; word = "array"; break;
    default: return item;
    }
    item["documentation"] = cw_markdown(std::string(text));
    if (label_details_support && !item.contains("labelDetails")) item["labelDetails"] = json{{"detail", word}};
    return item;
  }
  if (kind == 14 && !has_documentation) {
    for (const CwDoc& d : kKeywordDocs)
      if (d.label == label) {
        item["documentation"] = cw_markdown(std::string(d.text));
        break;
      }
  }
  return item;
}

json to_json(const CompletionTrace& trace) {
  json out = json::object();
  out["provider"] = "completion";
  out["provider_action"] = "textDocument/completion";
  out["decision"] = trace.decision;
  out["reason"] = trace.reason;
  out["uri"] = trace.uri;
  out["line"] = trace.line;
  out["character"] = trace.character;
  out["item_count"] = trace.item_count;
  out["is_incomplete"] = trace.is_incomplete;
  out["ast_available"] = trace.ast_available;
  out["fact_source"] = trace.fact_source;
  out["confidence"] = trace.confidence;
  out["freshness"] = "fresh";
  out["fallback_state"] = trace.fallback_state;
  out["workspace_index_state"] = trace.workspace_index_state;
  out["workspace_index_reason"] = trace.workspace_index_reason ? json(*trace.workspace_index_reason) : json();
  out["compiler_fact_item_count"] = trace.compiler_fact_item_count;
  out["generated_item_count"] = trace.generated_item_count;
  out["dynamic_boundary_item_count"] = trace.dynamic_boundary_item_count;
  out["fallback_candidate_count"] = trace.fallback_candidate_count;
  out["sample_labels"] = trace.sample_labels;
  out["claim_boundary"] = "records existing completion response only; no new completion candidates or ranking changes";
  return out;
}

JsonBox to_json_box(const CompletionTrace& trace) { return JsonBox(to_json(trace)); }

JsonBox empty_completion_list_box() { return JsonBox(completion_list_json(json::array(), false, false, false)); }

JsonBox completion_list_box(const base::LineStartsCache& lines, const base::Rope& rope,
                            ide::completion::CompletionItems items, const CompletionWireOptions& options,
                            const base::CancelToken& cancel, bool is_incomplete, bool item_defaults_data,
                            bool apply_kind_support) {
  json wire = json::array();
  wire.get_ref<json::array_t&>().reserve(items.size());
  CwPositions positions(lines, rope);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && i % 250 == 0 && cancel.is_cancelled()) continue;
    wire.push_back(cw_item(positions, std::move(items[i]), options));
  }
  return JsonBox(completion_list_json(std::move(wire), is_incomplete, item_defaults_data, apply_kind_support));
}

JsonBox resolve_completion_item_box(const json& item, bool label_details_support) {
  return JsonBox(resolve_completion_item(item, label_details_support));
}

std::optional<CompletionPodLookup> completion_pod_lookup(const JsonBox& boxed) {
  if (!boxed) return std::nullopt;
  const json& item = *boxed;
  if (!item.is_object() || item.contains("documentation")) return std::nullopt;
  const auto kind = item.find("kind");
  const auto label = item.find("label");
  const auto data = item.find("data");
  if (kind != item.end() && kind->is_number_integer() && (kind->get<std::int64_t>() == 3 || kind->get<std::int64_t>() == 2) &&
      label != item.end() && label->is_string() && data != item.end() && data->is_object()) {
    const auto uri = data->find("uri");
    if (uri != data->end() && uri->is_string()) return CompletionPodLookup{label->get<std::string>(), uri->get<std::string>()};
  }
  return std::nullopt;
}

void set_completion_documentation(JsonBox& item, const std::string& markdown) {
  if (item) (*item)["documentation"] = json{{"kind", "markdown"}, {"value", markdown}};
}

} // namespace vandrel::lsp::protocol
