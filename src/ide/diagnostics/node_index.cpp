/*
 * Indexes a tree with no earlier records: the lookup returns null for each statement, so all are
 * walked, unobserved.
 */
#include "ide/diagnostics/node_index.hpp"

namespace vandrel::ide::diagnostics {

NodeIndex::NodeIndex(const parser::Node& root) : root_(&root) {
  const auto walk_all = [](std::size_t, const parser::Node&) -> const StatementNodes* { return nullptr; };
  const auto nothing = [](const parser::Node&) {};
  build(walk_all, nothing);
}

} // namespace vandrel::ide::diagnostics
