// Walks a tree once with an explicit stack and lists the children whose span
// is not inside their parent's.
#include "parser/syntax/span_check.hpp"

namespace vandrel::parser {

std::vector<SpanBreach> spans_outside_parent(const Node& root) {
  std::vector<SpanBreach> breaches;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    const auto children = node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const Node* child = *it;
      if (child->location.start < node->location.start || child->location.end > node->location.end)
        breaches.push_back({node, child});
      stack.push_back(child);
    }
  }
  return breaches;
}

} // namespace vandrel::parser
