// Safe delete of a subroutine; see safe_delete_symbol.hpp.
#include "ide/refactor/safe_delete_symbol.hpp"

#include "parser/parse.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>

namespace vandrel::ide::refactor {

namespace {

// Newline is left out, so scans built on this stay on their line; `\r` is in, so a CRLF line
// counts as blank up to its `\n`.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

} // namespace

std::optional<DeleteRange> subroutine_delete_range(std::string_view text, const parser::Node& tree,
                                                   std::size_t offset, std::string_view name) {
  const parser::Node* found = nullptr;
  parser::walk(tree, [&](const parser::Node& node) {
    // Both ends count as inside, so a cursor right after the closing brace still finds the sub.
    // Skip prunes the subtree, so a node is tested only when its ancestors hold the offset too.
    if (node.location.start > offset || offset > node.location.end) return parser::Walk::Skip;
    if (const auto* sub = node.kind.get_if<parser::kinds::Subroutine>(); sub && sub->name && *sub->name == name)
      found = &node; // the innermost wins: named subs nest rarely, but they may
    return parser::Walk::Continue;
  });
  if (!found) return std::nullopt;
  // Clamped before the text is indexed below; a span left empty by this gives no range.
  std::size_t start = std::min(found->location.start, text.size());
  std::size_t end = std::min(found->location.end, text.size());
  if (start >= end) return std::nullopt;
  // Whole lines when the statement has them to itself.
  std::size_t line_start = start;
  while (line_start > 0 && blank(text[line_start - 1])) --line_start;
  std::size_t after = end;
  while (after < text.size() && blank(text[after])) ++after;
  // The `;` and the blanks around it are taken only in the whole-line case; when other code shares
  // the line, the range stays the node's own.
  if (after < text.size() && text[after] == ';') {
    ++after;
    while (after < text.size() && blank(text[after])) ++after;
  }
  const bool own_start = line_start == 0 || text[line_start - 1] == '\n';
  const bool own_end = after == text.size() || text[after] == '\n';
  // In "a;\nsub f {}\n\nb;" the sub covers bytes 3 to 11; end moves to 12 past its newline, then
  // to 13 past the blank line, which leaves "a;\nb;".
  if (own_start && own_end) {
    start = line_start;
    end = after == text.size() ? after : after + 1;
    // One blank line after it goes too.
    std::size_t next = end;
    while (next < text.size() && blank(text[next])) ++next;
    if (next < text.size() && text[next] == '\n') end = next + 1;
  }
  return DeleteRange{start, end};
}

// The state starts as Unavailable, so the early returns set only a reason; range and removed_text
// are filled once the range has passed the checks.
DeleteProof prove_delete(std::string_view text, std::optional<DeleteRange> range, std::size_t original_errors) {
  DeleteProof proof;
  if (!range) {
    proof.unavailable_reason = "source_backed_range_unavailable";
    return proof;
  }
  // Must come before the byte tests and the substr calls, since substr throws for a start past the
  // end. An end equal to the text's size is allowed.
  if (range->end < range->start || range->end > text.size()) {
    proof.unavailable_reason = "source_range_not_utf8_boundary";
    return proof;
  }
  // UTF-8 continuation bytes have the form 10xxxxxx. With `é` as C3 A9, a cut before C3 passes
  // (masked, it is C0) and one before A9 is refused (masked, it is 80). The end of the text is a
  // boundary.
  const auto continuation = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  if (continuation(range->start) || continuation(range->end)) {
    proof.unavailable_reason = "source_range_not_utf8_boundary";
    return proof;
  }
  proof.range = *range;
  proof.removed_text = std::string(text.substr(range->start, range->end - range->start));
  std::string edited(text.substr(0, range->start));
  edited += text.substr(range->end);
  std::string restored = edited.substr(0, range->start) + proof.removed_text + edited.substr(range->start);
  proof.restores_original = restored == text;
  if (!proof.restores_original) {
    proof.state = DeleteProofState::VerificationFailed;
    return proof;
  }
  // What is left must parse as well as the whole did.
  const auto reparsed = parser::parse(edited);
  // Only the number of errors is compared: with 2 before, 2 after is Planned and 3 is
  // NewParseError. A fatal parse is refused whatever the count.
  proof.state = reparsed.fatal || reparsed.errors.size() > original_errors ? DeleteProofState::NewParseError
                                                                            : DeleteProofState::Planned;
  return proof;
}

// An absent list and an empty one give different answers: no list falls back, while an empty list
// is the one case that allows the delete.
SafeDeleteDecision classify_safe_delete(const std::optional<std::vector<DeleteBlocker>>& blockers) {
  if (!blockers) return {"fallback", "compiler_receipt_missing", "provider_runtime", "low", "unknown", "compiler_missing"};
  if (blockers->empty()) return {"allowed", "compiler_allowed", "compiler_fact", "high", "fresh", "none"};
  const auto some = [&](std::initializer_list<std::string_view> reasons) {
    return std::any_of(blockers->begin(), blockers->end(), [&](const DeleteBlocker& b) {
      return std::find(reasons.begin(), reasons.end(), b.reason) != reasons.end();
    });
  };
  SafeDeleteDecision d;
  d.dynamic_boundary = some({"DynamicBoundary"});
  // The assignment replaces the whole record, so the flag is computed first and passed back in:
  // StaleFact together with DynamicBoundary gives the stale row with dynamic_boundary still true.
  if (some({"StaleFact"})) d = {"blocked", "stale_fact", "compiler_fact", "low", "stale", "refresh_workspace_facts", d.dynamic_boundary};
  else if (some({"DynamicBoundary"})) d = {"blocked", "dynamic_boundary", "dynamic_boundary", "high", "fresh", "no_edit", true};
  else if (some({"GeneratedMember"})) d = {"blocked", "generated_no_source", "framework_adapter", "high", "fresh", "no_edit", false};
  else if (some({"AmbiguousReference"}))
    d = {"blocked", "ambiguous_low_confidence_candidates", "semantic_fact", "low", "fresh", "require_confirmation", false};
  else if (some({"CrossModuleExport", "ImportedSymbol", "ExportedSymbol", "ReferencesExist"}))
    d = {"blocked", "references_exist", "compiler_fact", "high", "fresh", "no_edit", false};
  else d = {"blocked", "unclassified_occurrence", "semantic_fact", "low", "fresh", "no_edit", false};
  return d;
}

std::string runtime_blocker_reasons(const std::vector<DeleteBlocker>& blockers) {
  if (blockers.empty()) return "none";
  std::string out;
  // Order and duplicates are kept, so two blockers of one reason list it twice.
  for (const auto& b : blockers) out += (out.empty() ? "" : ",") + b.reason;
  return out;
}

std::string runtime_blocker_descriptions(const std::vector<DeleteBlocker>& blockers) {
  if (blockers.empty()) return "none";
  std::string out;
  for (const auto& b : blockers) out += (out.empty() ? "" : " | ") + b.message;
  return out;
}

} // namespace vandrel::ide::refactor
