#include "ide/diagnostics/node_index.hpp"

namespace vandrel::ide::diagnostics {

NodeIndex::NodeIndex(const parser::Node& root) : root_(&root) {
  walk_node(root, [this](const parser::Node& node) { add(node); });
}

void NodeIndex::add(const parser::Node& node) {
  static constexpr std::array<bool, parser::kNodeKindCount> kIndexed = indexed_table();
  const std::size_t kind = node.kind.index();
  if (kIndexed[kind]) entries_[kind].push_back({count_, &node});
  ++count_;
  if (node.location.start < previous_start_) starts_in_walk_order_ = false;
  previous_start_ = node.location.start;
}

} // namespace vandrel::ide::diagnostics
