// The names declared in the open documents, and each document's symbol
// table and parent map, as the core keeps them beside the document store.
// Private to the core: only src/server includes it; `Core` hands out reads
// (`read_symbol_index`, `document_semantics`), never this record.
// Thread-safety: the index behind `mu` (searches share it, re-indexing and
// eviction hold it alone); memos, semantics and tickets behind `memo_mu`,
// never held together with `mu`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "semantic/symbols/symbol_extractor.hpp"
#include "server/document_semantics.hpp"
#include "workspace/symbol_index/symbol_index.hpp"

namespace vandrel::server::detail {

struct SharedSymbolIndex {
  // Forgets every document of `keys` (URIs as sent): memos, semantics and
  // pending builds under `memo_mu`, then the names under `mu`.
  void forget(const std::vector<std::string>& keys);

  std::shared_mutex mu;
  workspace::SymbolIndex index;
  // What each document's last extraction left for its next one, by URI as
  // sent. Its own lock, never held together with `mu`.
  std::mutex memo_mu;
  std::unordered_map<std::string, semantic::DeclaredNamesMemo> memos;
  // The symbol table and parent map of each document's latest accepted
  // parse, by URI as sent; under `memo_mu`, replaced whole, never edited.
  // They are built on the index-job thread: a build stores its result only
  // when its ticket is still the document's latest.
  std::unordered_map<std::string, std::shared_ptr<const DocumentSemantics>> semantics;
  std::unordered_map<std::string, std::uint64_t> semantics_tickets;
  // The inputs of each document's queued semantics build, under `memo_mu`:
  // a newer parse replaces them, so a pool that lags behind the typing holds
  // one waiting tree per document, not one per keystroke.
  struct PendingBuild {
    std::shared_ptr<const parser::Node> tree;
    std::string source;
    std::uint64_t ticket = 0;
  };
  std::unordered_map<std::string, PendingBuild> pending_builds;
};

} // namespace vandrel::server::detail
