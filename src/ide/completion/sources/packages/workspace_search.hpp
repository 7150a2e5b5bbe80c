// The workspace substring search one completion request made, kept in its
// answer so that the workspace merge asking the same query of the same index
// reuses it instead of scanning every symbol a second time.
#pragma once

#include <string>
#include <vector>

#include "workspace/index/workspace_index.hpp"

namespace vandrel::ide::completion {

struct WorkspaceSearch {
  const workspace::WorkspaceIndex* index = nullptr;
  std::string query; // as passed to `search_source_symbols`
  std::vector<workspace::WorkspaceSymbol> symbols;

  // The kept symbols when they answer `query` on `of`, else null.
  const std::vector<workspace::WorkspaceSymbol>* reuse(const workspace::WorkspaceIndex& of,
                                                       std::string_view asked) const {
    return index == &of && query == asked ? &symbols : nullptr;
  }
};

} // namespace vandrel::ide::completion
