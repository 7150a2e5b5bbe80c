#include "ide/diagnostics/node_index.hpp"

namespace vandrel::ide::diagnostics {

NodeIndex::NodeIndex(const parser::Node& root) : root_(&root) {
  const auto nothing = [](const parser::Node&) {};
  build(nothing);
}

} // namespace vandrel::ide::diagnostics
