/*
 * Reduces a finished request to a small record of facts and turns that record into a JSON receipt.
 * The method is looked up in a fixed table first, and one that is not listed costs nothing more.
 * Facts are gathered while the outcome is at hand; the JSON is built from them at once for a
 * direct caller, or later by a closure handed to the store. That split is why the facts must hold
 * whatever the receipt needs without pointing back into the outcome.
 */
#include "lsp/decisions/live_provider_trace.hpp"

#include "lsp/protocol/diagnostic_explanation.hpp"
#include "lsp/server/provider_decisions.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp {

namespace {

using nlohmann::json;

struct Traced {
  std::string_view method;
  const char* provider;
};

// Several methods may share a provider name: both diagnostic pulls file under `diagnostics`, both
// token requests under `semantic_tokens`.
constexpr Traced kTraced[] = {
    {"textDocument/hover", "hover"},
    {"workspace/diagnostic", "diagnostics"},
    {"textDocument/diagnostic", "diagnostics"},
    {"textDocument/documentSymbol", "document_symbols"},
    {"textDocument/semanticTokens/full", "semantic_tokens"},
    {"textDocument/semanticTokens/range", "semantic_tokens"},
};

struct Summary {
  // Points at a string literal, so a copied summary may outlive the answer it describes.
  const char* kind;
  std::uint64_t count;
};

// The object keys are tried in order and the first of the right type decides. An object with none
// of them, such as a hover with `contents`, counts as one result.
Summary summarise(const json& answer) {
  if (answer.is_null()) return {"null", 0};
  if (answer.is_array()) return {"array", answer.size()};
  if (answer.is_object()) {
    if (const auto it = answer.find("items"); it != answer.end() && it->is_array()) return {"items", it->size()};
    // The protocol encodes each semantic token as five integers, so a `data` array of 10 numbers
    // is 2 tokens.
    if (const auto it = answer.find("data"); it != answer.end() && it->is_array())
      return {"semantic_token_data", it->size() / 5};
    if (const auto it = answer.find("changes"); it != answer.end() && it->is_object()) {
      // `changes` maps each document to its list of edits, and the sum runs over all of them: two
      // edits in one document and one in another give 3.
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
  // `any` tells `[]` from `[1]`, as neither has a comma at the outer level.
  bool any = false, in_string = false;
  int depth = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so `\"` does not end the string and brackets or commas
      // after it are not counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    // Tested before the depth changes: the outer bracket is met at depth 0 and is no element,
    // while a nested one is met at depth 1 and is.
    if (depth == 1 && !space(c) && c != ']' && c != ',') any = true;
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') {
      // The outer array closed before the end, as in `[1],[2]`, so the text is not one array.
      if (--depth == 0 && i + 1 != end) return std::nullopt;
    } else if (c == ',' && depth == 1) ++commas;
    if (depth < 0) return std::nullopt;
  }
  if (depth != 0 || in_string) return std::nullopt;
  // `[{"a":1,"b":2},3]` has one comma at depth 1, the other being at depth 2, so the result is 2.
  return any ? commas + 1 : 0;
}

// What the explanation needs of a pulled report's diagnostics: the first
// few of them and how many there are, from the per-document reports of a
// workspace report, else the document report's own items. Read in place:
// the trace runs after every pull and must not copy the report.
struct PulledDiagnostics {
  std::vector<protocol::ExplainedDiagnostic> first;
  std::size_t count = 0;

  // The count goes on after the list of samples is full, so the receipt can give the whole number
  // beside the few it shows.
  void add(const json& d) {
    if (first.size() < protocol::kExplainedDiagnostics) first.push_back(protocol::explained_diagnostic(d));
    ++count;
  }
};

PulledDiagnostics returned_diagnostics(const json& answer) {
  PulledDiagnostics out;
  if (!answer.is_object()) return out;
  const auto items = answer.find("items");
  if (items == answer.end() || !items->is_array()) return out;
  for (const json& report : *items)
    if (report.is_object())
      if (const auto inner = report.find("items"); inner != report.end() && inner->is_array())
        for (const json& d : *inner) out.add(d);
  if (out.count > 0) return out;
  for (const json& d : *items) out.add(d);
  return out;
}

// Everything a receipt says, taken from the outcome without building JSON.
struct TraceFacts {
  // Owned text, since the receipt may be built after the request's own strings are gone;
  // `provider` can stay a pointer because it refers to the static table.
  std::string method;
  const char* provider = nullptr;
  bool failed = false;
  bool answered = false;
  Summary summary{"none", 0};
  std::optional<PulledDiagnostics> diagnostics;
  std::int32_t error_code = 0;
  std::string error_message;
};

std::optional<TraceFacts> trace_facts(std::string_view method, const HandlerOutcome& outcome) {
  const char* provider = nullptr;
  for (const Traced& t : kTraced)
    if (t.method == method) provider = t.provider;
  if (!provider) return std::nullopt;
  TraceFacts f;
  f.failed = outcome.kind == HandlerOutcome::Kind::Error;
  // Decided before the answer is looked at, so a large token answer is never parsed here.
  if (method == "textDocument/semanticTokens/full" && !f.failed) return std::nullopt;
  f.method = std::string(method);
  f.provider = provider;

  // A value boxed as text is read from a copy, leaving the box as it is.
  json parsed;
  const json* answer = nullptr;
  std::optional<Summary> counted;
  const bool pulled = method == "workspace/diagnostic" || method == "textDocument/diagnostic";
  if (outcome.kind == HandlerOutcome::Kind::Value && outcome.value) {
    if (const std::string* text = outcome.value.text()) {
      // Counting is enough for most answers, but a pulled report needs the tree because its
      // diagnostics are read below. The parse is told not to throw on malformed text.
      if (const auto n = array_text_size(*text); n && !pulled)
        counted = Summary{"array", *n};
      else
        parsed = json::parse(*text, nullptr, false);
      // After a count without a parse this points at a null value and only marks that there was an
      // answer.
      answer = &parsed;
    } else {
      answer = outcome.value.get();
    }
  }
  f.answered = answer != nullptr;
  // The count has to be asked before `summarise`, which would see that null placeholder and report
  // `null` with 0.
  f.summary = f.failed ? Summary{"error", 0} : counted ? *counted : answer ? summarise(*answer) : Summary{"none", 0};
  if (answer && pulled)
    f.diagnostics = returned_diagnostics(*answer);
  if (f.failed) {
    f.error_code = outcome.error.code;
    f.error_message = outcome.error.message;
  }
  return f;
}

JsonBox receipt_of(const TraceFacts& f) {
  // An answer without results is not an action: a null hover or an empty symbol list has count 0
  // and becomes `fallback` with reason `no_result`.
  const bool acted = !f.failed && f.answered && f.summary.count > 0;
  json r = {{"provider", f.provider},
            {"provider_action", f.method},
            {"decision", acted ? "acted" : "fallback"},
            {"reason", f.failed ? "provider_error" : acted ? "live_provider_result" : "no_result"},
            {"fallback_state", f.failed ? "provider_error" : acted ? "live_provider" : "no_result"},
            {"fact_source", "provider_runtime"},
            {"confidence", "low"},
            {"freshness", "fresh"},
            {"source_backed", false},
            {"source_backed_state", "not_proven_by_dispatch_trace"},
            {"dynamic_boundary", false},
            {"live_provider_result_kind", f.summary.kind},
            {"live_provider_result_count", f.summary.count},
            {"trace_only_no_live_behavior_change", true},
            {"claim_boundary",
             "records live provider request shape only; compiler-fact trust remains gated by surface receipts"}};
  // Runs after the general fields are set, because it replaces `claim_boundary` and may raise
  // `dynamic_boundary` to true; it never lowers it.
  if (f.diagnostics) {
    auto explanation = protocol::diagnostic_explanation_payload(f.method, f.diagnostics->first, f.diagnostics->count);
    r["diagnostic_explanation_schema"] = "diagnostic_explanation.v1";
    r["diagnostic_explanation"] = std::move(explanation.payload);
    r["user_message"] = std::move(explanation.user_message);
    if (explanation.dynamic_boundary) r["dynamic_boundary"] = true;
    r["claim_boundary"] =
        "records live diagnostic explanation payload only; no new suppression, severity, or support-tier promotion";
  }
  if (f.failed) r["provider_error"] = {{"code", f.error_code}, {"message", f.error_message}};
  return JsonBox(std::move(r));
}

} // namespace

// Builds the receipt immediately, unlike the recorder below, which shares the same two steps.
JsonBox live_provider_decision_receipt(std::string_view method, const HandlerOutcome& outcome) {
  const auto facts = trace_facts(method, outcome);
  return facts ? receipt_of(*facts) : JsonBox();
}

void record_live_provider_decision_trace(ProviderDecisions& store, std::string_view method,
                                         const HandlerOutcome& outcome) {
  // Checked first, so a store that is not recording costs no table lookup and no parse.
  if (!store.recording()) return;
  auto facts = trace_facts(method, outcome);
  if (!facts) return;
  // Refers to a literal in the table and not into `facts`, so it stays valid when `facts` is moved
  // into the closure.
  const std::string_view provider = facts->provider;
  // Built when read: the recorder runs after every request.
  store.record_deferred(provider, [facts = std::move(*facts)] { return receipt_of(facts); });
}

} // namespace vandrel::lsp
