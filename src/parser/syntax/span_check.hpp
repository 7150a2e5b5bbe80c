// The nesting rule of spans: every child's span lies inside its parent's.
// Hover ranges, selections, folding and edits rely on it; the corpus tool and
// the parser fuzz target count its breaches. Pure functions over a tree.
#pragma once

#include "parser/syntax/node.hpp"

#include <cstddef>
#include <vector>

namespace vandrel::parser {

// A child whose span leaves its parent's.
struct SpanBreach {
  const Node* parent = nullptr;
  const Node* child = nullptr;
};

// Every breach in the tree, in pre-order (iterative: trees may be deep).
std::vector<SpanBreach> spans_outside_parent(const Node& root);

} // namespace vandrel::parser
