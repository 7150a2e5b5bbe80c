// The packages whose subs a method call on the receiver before an arrow can
// reach: its class and every class and role it inherits from or composes
// (the document's own class models first, then the defining files found
// through the workspace index). The sources after an arrow offer only their
// methods when the receiver's class is known.
#pragma once

#include "ide/receivers/receiver_resolution.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic::types {
struct FileInference;
}

namespace vandrel::ide::completion {

using receivers::ReceiverQuery;
using receivers::ReceiverResolution;
using receivers::resolve_method_receiver;

struct CompletionContext;
struct CompletionProvider;

struct ReceiverScope {
  ReceiverResolution resolution;
  // Resolved only: the receiver's package and its ancestors and roles,
  // nearest first (breadth first, parents before roles).
  std::set<std::string, std::less<>> lineage;
  std::vector<std::string> order;
  // Whether perl may find a constructor the sources do not show: an
  // ancestor defined nowhere in reach, or an object framework in force.
  bool constructor_possible = true;

  bool resolved() const { return resolution.outcome == ReceiverResolution::Outcome::Resolved; }
};

// The resolution of the receiver in `context.prefix` (receiver and "->")
// with the type environment of the request's inference, when it has one.
// A method item's detail followed by how its receiver's class was known
// ("— receiver: ...", with ", medium confidence" for the inferred kinds).
std::string detail_with_evidence(std::string detail, receivers::ReceiverEvidence evidence);

ReceiverResolution resolve_arrow_receiver(const CompletionContext& context, std::string_view text,
                                          const semantic::types::FileInference* inference);
ReceiverResolution resolve_arrow_receiver(const CompletionContext& context, std::string_view text,
                                          const CompletionProvider& provider);

ReceiverScope receiver_scope(const CompletionContext& context, std::string_view text,
                             const CompletionProvider& provider);

// Perl runs these blocks itself; no method call reaches one.
bool is_phase_block_name(std::string_view name);
// Phase blocks and the subs perl calls itself (DESTROY, AUTOLOAD, CLONE,
// CLONE_SKIP): a class declares them, but nobody types them after "->".
bool is_perl_called_name(std::string_view name);

} // namespace vandrel::ide::completion
