/*
 * Derives the receipt of a completion answer by searching the items' texts for marker words and
 * counting the hits. completion_receipt gathers the request position and the answer's flags into
 * the inputs, build_completion_trace scans the items and fills the record, and the record goes
 * back as a JsonBox. No state outlives a call. The inputs only view the uri, so the caller's text
 * must stay alive until the call returns.
 */
#include "lsp/completion/completion_trace.hpp"


namespace vandrel::lsp::completion {

namespace {

using ide::completion::CompletionKind;

bool ct_has(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }


} // namespace

protocol::CompletionTrace build_completion_trace(const server::CompletionItems& items,
                                                 const CompletionTraceInputs& inputs) {
  std::uint64_t compiler = 0, generated = 0, dynamic = 0;
  for (const auto& item : items) {
    const std::string_view detail = item.detail ? std::string_view(*item.detail) : std::string_view();
    const std::string_view doc = item.documentation ? std::string_view(*item.documentation) : std::string_view();
    const bool fact_kind = item.kind == CompletionKind::Variable || item.kind == CompletionKind::Function ||
                           item.kind == CompletionKind::Module || item.kind == CompletionKind::Constant ||
                           item.kind == CompletionKind::Key;
    // The three tests are independent and case-sensitive, so an item whose detail holds both
    // "generated" and "dynamic" raises two counters and the counts may add up to more than
    // item_count.
    if (ct_has(detail, "compiler fact") || ct_has(doc, "Compiler visible-symbol") ||
        (fact_kind && ct_has(detail, "high confidence")))
      ++compiler;
    if (ct_has(detail, "generated") || ct_has(doc, "generated") || ct_has(detail, "framework") ||
        ct_has(doc, "Framework"))
      ++generated;
    if (ct_has(detail, "dynamic") || ct_has(doc, "dynamic") || ct_has(detail, "Dynamic") || ct_has(doc, "Dynamic"))
      ++dynamic;
  }
  const bool empty = items.empty();
  std::string reason = "fallback_policy";
  // The order sets the priority: one dynamic item among twenty compiler-backed ones still gives
  // "dynamic_boundary".
  if (empty) reason = "missing_fact";
  else if (dynamic > 0) reason = "dynamic_boundary";
  else if (generated > 0) reason = "generated_no_source";
  else if (compiler > 0) reason = "source_backed_high_confidence";
  const char* state = inputs.usability == IndexUsability::Full      ? "full"
                      : inputs.usability == IndexUsability::Partial ? "partial"
                                                                    : "none";
  protocol::CompletionTrace trace;
  trace.decision = empty ? "fallback" : "acted";
  trace.reason = reason;
  trace.uri = std::string(inputs.uri);
  trace.line = inputs.line;
  trace.character = inputs.character;
  trace.item_count = items.size();
  trace.is_incomplete = inputs.is_incomplete;
  trace.ast_available = inputs.ast_available;
  trace.fact_source = compiler > 0 ? "compiler_fact" : (inputs.ast_available ? "parser_syntax" : "fallback");
  trace.confidence = empty ? "low" : "high";
  // Only the syntax tree decides here for a non-empty list, so "legacy_provider" may stand beside
  // the fact source "compiler_fact".
  trace.fallback_state = empty ? "no_result" : (inputs.ast_available ? "none" : "legacy_provider");
  trace.workspace_index_state = state;
  if (inputs.usability == IndexUsability::Partial && inputs.usability_reason)
    trace.workspace_index_reason = *inputs.usability_reason;
  trace.compiler_fact_item_count = compiler;
  trace.generated_item_count = generated;
  trace.dynamic_boundary_item_count = dynamic;
  // An item raises the compiler count at most once; 12 items with 5 compiler-backed ones leave 7
  // candidates.
  trace.fallback_candidate_count = items.size() > compiler ? items.size() - compiler : 0;
  for (std::size_t i = 0; i < items.size() && i < 5; ++i) trace.sample_labels.push_back(items[i].label);
  return trace;
}

JsonBox completion_receipt(const server::CompletionAnswer& answer, std::string_view uri,
                           const protocol::Position& position) {
  const bool ast_available = answer.doc && answer.doc->ast != nullptr;
  // The values are positional and must follow the field order of CompletionTraceInputs.
  const CompletionTraceInputs inputs{uri,    position.line,    position.character,     ast_available,
                                     answer.is_incomplete, answer.usability, answer.usability_reason};
  return protocol::to_json_box(build_completion_trace(answer.items, inputs));
}

} // namespace vandrel::lsp::completion
