// The workspace substring search one completion request made, kept in its
// answer so that the workspace merge asking the same query of the same index
// reuses it instead of scanning every symbol a second time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "ide/completion/sources/packages/reachability.hpp"
#include "ide/completion/workspace_merge.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::ide::completion {

struct WorkspaceSearch {
  const workspace::WorkspaceIndex* index = nullptr;
  std::string query; // as passed to `search_source_symbols`
  std::vector<workspace::WorkspaceSymbol> symbols;
  // The search kept only some of the symbols that hold the query: it
  // answers no other question.
  bool partial = false;
  // A partial search that also kept every symbol the workspace merge may
  // offer for `query` (`merge_may_offer`) and would not pass over for its
  // reach from the document, so that the merge need not scan the index
  // again.
  bool holds_merge = false;
  // The engine's items alone already filled the merge's cap: the search
  // kept none of the merge's candidates (a full merge only asks the index
  // whether there is any).
  bool merge_any_only = false;
  // What the document loads and names, as the search read it from the
  // document's text (by its hash): the merge asks the same of the same text.
  std::size_t text_hash = 0;
  std::shared_ptr<const LoadedFiles> loaded{};
  std::shared_ptr<const NamedPackages> named{};

  // The search's reading of what `text` loads and names, when it read `text` in `of`.
  bool read_reach_of(const workspace::WorkspaceIndex& of, std::string_view text) const {
    return loaded && named && index == &of && text_hash == std::hash<std::string_view>{}(text);
  }

  // The merge's candidates for `asked` on `of`, in search order, when this
  // search holds them: fills `out` with pointers into `symbols` and says
  // true.
  bool merge_candidates(const workspace::WorkspaceIndex& of, std::string_view asked,
                        std::vector<const workspace::WorkspaceSymbol*>& out) const {
    if (!holds_merge || merge_any_only || index != &of || query != asked) return false;
    for (const auto& symbol : symbols)
      if (merge_may_offer(symbol.name, symbol.kind, asked)) out.push_back(&symbol);
    return true;
  }

  // The kept symbols when they answer `query` on `of`, else null.
  const std::vector<workspace::WorkspaceSymbol>* reuse(const workspace::WorkspaceIndex& of,
                                                       std::string_view asked) const {
    return !partial && index == &of && query == asked ? &symbols : nullptr;
  }

  // When `asked` holds the kept query (the merge's "$tr" after the engine's
  // "tr"), its answer is the kept symbols that also hold `asked`: fills
  // `out` with them and says true. False, leaving `out` alone, when the
  // kept search cannot answer; a non-ASCII name or query also declines, as
  // its case folding is the index's to judge.
  bool narrow(const workspace::WorkspaceIndex& of, std::string_view asked,
              std::vector<workspace::WorkspaceSymbol>& out) const {
    if (partial || index != &of || query.empty() || !ascii(asked)) return false;
    const std::string needle = base::ascii_lower(asked);
    if (needle.find(base::ascii_lower(query)) == std::string::npos || needle.find('\0') != std::string::npos) return false;
    std::vector<workspace::WorkspaceSymbol> kept;
    for (const auto& symbol : symbols) {
      if (!ascii(symbol.name) || (symbol.qualified_name && !ascii(*symbol.qualified_name))) return false;
      if (base::ascii_lower(symbol.name).find(needle) != std::string::npos ||
          (symbol.qualified_name && base::ascii_lower(*symbol.qualified_name).find(needle) != std::string::npos))
        kept.push_back(symbol);
    }
    out = std::move(kept);
    return true;
  }

private:
  static bool ascii(std::string_view text) {
    for (const char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }
};

} // namespace vandrel::ide::completion
