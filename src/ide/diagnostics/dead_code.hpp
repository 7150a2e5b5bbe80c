// Dead code: symbols of one indexed document that nothing in the workspace
// refers to. Not part of the provider: publishers append its records. Takes
// the index's locks only inside the index's own calls, never across this
// pass's work.
#pragma once

#include "ide/diagnostics/diagnostic.hpp"

#include <string_view>

namespace vandrel::parser {
class Node;
}
namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::diagnostics {

class NodeIndex;

// `root` (may be null) is the document's tree: the names it exports are
// never dead. `nodes` (may be null): the tree's node index, read instead of
// walking the tree.
DiagnosticList detect_dead_code(const workspace::WorkspaceIndex& index, std::string_view uri, std::string_view text,
                                const parser::Node* root, const NodeIndex* nodes = nullptr);

// One finding per fact: an unused-variable hint on the very range of the
// provider's unused variable or parameter finding is folded into that one,
// which keeps the stronger severity, both tags and the hint's code among
// its related codes.
void fold_same_facts(DiagnosticList& list);

} // namespace vandrel::ide::diagnostics
