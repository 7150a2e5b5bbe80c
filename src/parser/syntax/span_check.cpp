// Walks a tree once and lists the children whose span is not inside their
// parent's.
#include "parser/syntax/span_check.hpp"
#include "parser/syntax/walk.hpp"

namespace vandrel::parser {

std::vector<SpanBreach> spans_outside_parent(const Node& root) {
  std::vector<SpanBreach> breaches;
  walk(root, [&breaches](const Node& node) {
    // A node's breaches are listed from its last child back.
    const auto children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const Node* child = *it;
      if (child->location.start < node.location.start || child->location.end > node.location.end)
        breaches.push_back({&node, child});
    }
  });
  return breaches;
}

} // namespace vandrel::parser
