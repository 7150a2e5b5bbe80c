// Safe delete of a subroutine: the range its statement covers (from the
// syntax tree, never by counting braces or matching a name prefix), the
// proof that deleting it is exactly undone by inserting the removed text
// back and adds no parse error, and the verdict from what still uses it.
// Plain records; no JSON, no locks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::refactor {

struct DeleteRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The `sub NAME` statement of the tree holding `offset` on its name (or
// anywhere in it when `name` is its name): whole lines when nothing else
// stands on them (one blank line after it too), else the statement alone.
std::optional<DeleteRange> subroutine_delete_range(std::string_view text, const parser::Node& tree,
                                                   std::size_t offset, std::string_view name);

enum class DeleteProofState { Planned, VerificationFailed, NewParseError, Unavailable };

struct DeleteProof {
  DeleteProofState state = DeleteProofState::Unavailable;
  std::string unavailable_reason; // for Unavailable
  DeleteRange range;
  std::string removed_text;
  bool restores_original = false;
};

// The proof for deleting `range` from `text` (whose parse had
// `original_errors` errors): the undo test, then a parse of the result.
DeleteProof prove_delete(std::string_view text, std::optional<DeleteRange> range, std::size_t original_errors);

// One reason a delete must not go ahead, by the fact records' reason names
// ("ReferencesExist", "DynamicBoundary", ...), with the message shown.
struct DeleteBlocker {
  std::string reason;
  std::string message;
};

// The decision labels of a safe-delete receipt, from the blockers (none:
// no facts to decide from). The first matching row wins.
struct SafeDeleteDecision {
  std::string decision, reason, fact_source, confidence, freshness, fallback_state;
  bool dynamic_boundary = false;
};
SafeDeleteDecision classify_safe_delete(const std::optional<std::vector<DeleteBlocker>>& blockers);

// The blockers' reason names joined by "," and their messages by " | ";
// "none" for none.
std::string runtime_blocker_reasons(const std::vector<DeleteBlocker>& blockers);
std::string runtime_blocker_descriptions(const std::vector<DeleteBlocker>& blockers);

} // namespace vandrel::ide::refactor
