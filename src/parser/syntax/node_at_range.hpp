// Picks the syntax node a code action works on: the innermost statement-level
// node that holds a byte range, without entering subroutines, loops or calls.
#pragma once

#include <cstddef>

namespace vandrel::parser {

class Node;

// The node of `node`'s tree that holds [start, end]: descends through program
// and block statements, both sides of binary operators and the parts of `if`
// statements, and stops at any other kind. Null when `node` itself does not
// hold the range (equal bounds count as held).
const Node* find_node_at_range(const Node& node, std::size_t start, std::size_t end);

} // namespace vandrel::parser
