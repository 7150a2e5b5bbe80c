#include "ide/diagnostics/node_index.hpp"

#include "ide/diagnostics/walker.hpp"

namespace vandrel::ide::diagnostics {

NodeIndex::NodeIndex(const parser::Node& root) : root_(&root) {
  static constexpr std::array<bool, parser::kNodeKindCount> kIndexed = indexed_table();
  std::uint32_t position = 0;
  std::size_t previous_start = 0;
  walk_node(root, [&](const parser::Node& node) {
    const std::size_t kind = node.kind.index();
    if (kIndexed[kind]) entries_[kind].push_back({position, &node});
    ++position;
    if (node.location.start < previous_start) starts_in_walk_order_ = false;
    previous_start = node.location.start;
  });
}

} // namespace vandrel::ide::diagnostics
