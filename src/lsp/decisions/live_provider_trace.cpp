#include "lsp/decisions/live_provider_trace.hpp"

#include "lsp/protocol/diagnostic_explanation.hpp"
#include "lsp/server/provider_decisions.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vandrel::lsp {

namespace {

using nlohmann::json;

struct Traced {
  std::string_view method;
  const char* provider;
};

constexpr Traced kTraced[] = {
    {"textDocument/hover", "hover"},
    {"workspace/diagnostic", "diagnostics"},
    {"textDocument/diagnostic", "diagnostics"},
    {"textDocument/documentSymbol", "document_symbols"},
    {"textDocument/semanticTokens/full", "semantic_tokens"},
    {"textDocument/semanticTokens/range", "semantic_tokens"},
};

struct Summary {
  const char* kind;
  std::uint64_t count;
};

Summary summarise(const json& answer) {
  if (answer.is_null()) return {"null", 0};
  if (answer.is_array()) return {"array", answer.size()};
  if (answer.is_object()) {
    if (const auto it = answer.find("items"); it != answer.end() && it->is_array()) return {"items", it->size()};
    if (const auto it = answer.find("data"); it != answer.end() && it->is_array())
      return {"semantic_token_data", it->size() / 5};
    if (const auto it = answer.find("changes"); it != answer.end() && it->is_object()) {
      std::uint64_t n = 0;
      for (const auto& entry : *it)
        if (entry.is_array()) n += entry.size();
      return {"workspace_edit_changes", n};
    }
    return {"object", 1};
  }
  return {"scalar", 1};
}

// The element count of an answer written as array text (an outline of
// hundreds of entries), read by one pass over its bytes instead of parsing
// it into a tree; none when the text is not a well-formed array at its
// outer level, for the parse to decide.
std::optional<std::uint64_t> array_text_size(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  if (end - begin < 2 || text[begin] != '[' || text[end - 1] != ']') return std::nullopt;
  std::uint64_t commas = 0;
  bool any = false, in_string = false;
  int depth = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (depth == 1 && !space(c) && c != ']' && c != ',') any = true;
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') {
      if (--depth == 0 && i + 1 != end) return std::nullopt;
    } else if (c == ',' && depth == 1) ++commas;
    if (depth < 0) return std::nullopt;
  }
  if (depth != 0 || in_string) return std::nullopt;
  return any ? commas + 1 : 0;
}

// The diagnostics of a pulled report: the per-document reports' items of a
// workspace report (gathered into `gathered`), else the document report's
// own items, read in place: the trace runs after every pull and must not
// copy the report.
std::span<const json> returned_diagnostics(const json& answer, std::vector<json>& gathered) {
  if (!answer.is_object()) return {};
  const auto items = answer.find("items");
  if (items == answer.end() || !items->is_array()) return {};
  for (const json& report : *items)
    if (report.is_object())
      if (const auto inner = report.find("items"); inner != report.end() && inner->is_array())
        for (const json& d : *inner) gathered.push_back(d);
  if (!gathered.empty()) return gathered;
  return items->get_ref<const json::array_t&>();
}

} // namespace

JsonBox live_provider_decision_receipt(std::string_view method, const HandlerOutcome& outcome) {
  const char* provider = nullptr;
  for (const Traced& t : kTraced)
    if (t.method == method) provider = t.provider;
  if (!provider) return {};
  const bool failed = outcome.kind == HandlerOutcome::Kind::Error;
  if (method == "textDocument/semanticTokens/full" && !failed) return {};

  // A value boxed as text is read from a copy, leaving the box as it is.
  json parsed;
  const json* answer = nullptr;
  std::optional<Summary> counted;
  if (outcome.kind == HandlerOutcome::Kind::Value && outcome.value) {
    if (const std::string* text = outcome.value.text()) {
      if (const auto n = array_text_size(*text); n && method != "workspace/diagnostic" && method != "textDocument/diagnostic")
        counted = Summary{"array", *n};
      else parsed = json::parse(*text, nullptr, false);
      answer = &parsed;
    } else {
      answer = outcome.value.get();
    }
  }
  Summary summary = failed ? Summary{"error", 0} : counted ? *counted : answer ? summarise(*answer) : Summary{"none", 0};
  const bool acted = !failed && answer && summary.count > 0;
  json r = {{"provider", provider},
            {"provider_action", std::string(method)},
            {"decision", acted ? "acted" : "fallback"},
            {"reason", failed ? "provider_error" : acted ? "live_provider_result" : "no_result"},
            {"fallback_state", failed ? "provider_error" : acted ? "live_provider" : "no_result"},
            {"fact_source", "provider_runtime"},
            {"confidence", "low"},
            {"freshness", "fresh"},
            {"source_backed", false},
            {"source_backed_state", "not_proven_by_dispatch_trace"},
            {"dynamic_boundary", false},
            {"live_provider_result_kind", summary.kind},
            {"live_provider_result_count", summary.count},
            {"trace_only_no_live_behavior_change", true},
            {"claim_boundary",
             "records live provider request shape only; compiler-fact trust remains gated by surface receipts"}};
  if (answer && (method == "workspace/diagnostic" || method == "textDocument/diagnostic")) {
    std::vector<json> gathered;
    const std::span<const json> diagnostics = returned_diagnostics(*answer, gathered);
    auto explanation = protocol::diagnostic_explanation_payload_from_diagnostics(method, diagnostics);
    r["diagnostic_explanation_schema"] = "diagnostic_explanation.v1";
    r["diagnostic_explanation"] = std::move(explanation.payload);
    r["user_message"] = std::move(explanation.user_message);
    if (explanation.dynamic_boundary) r["dynamic_boundary"] = true;
    r["claim_boundary"] =
        "records live diagnostic explanation payload only; no new suppression, severity, or support-tier promotion";
  }
  if (failed) r["provider_error"] = {{"code", outcome.error.code}, {"message", outcome.error.message}};
  return JsonBox(std::move(r));
}

void record_live_provider_decision_trace(ProviderDecisions& store, std::string_view method,
                                         const HandlerOutcome& outcome) {
  JsonBox receipt = live_provider_decision_receipt(method, outcome);
  if (!receipt) return;
  const std::string provider = (*receipt)["provider"].get<std::string>();
  store.record(provider, std::move(receipt));
}

} // namespace vandrel::lsp
