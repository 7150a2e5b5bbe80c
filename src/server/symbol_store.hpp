// The names declared in the open documents, and each document's symbol
// table and parent map, as the core keeps them beside the document store.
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

#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/types/inference_cache.hpp"
#include "workspace/symbol_index/symbol_index.hpp"

namespace vandrel::parser { class Node; }

namespace vandrel::server {

// One open document's symbol table, parent map and whole-file type
// inference, for the tree they were built from (the parent map is keyed by
// that tree's node addresses). Built off the request threads after each
// accepted parse, so a hover on the latest tree finds its types ready; a
// reader whose snapshot holds another tree, or whose document is too large
// for inference on every keystroke (no `inference`), computes its own.
struct DocumentSemantics {
  std::shared_ptr<const parser::Node> tree;
  semantic::SymbolTable table;
  semantic::ParentMap parents;
  std::shared_ptr<const semantic::types::FileInference> inference;
};

struct SharedSymbolIndex {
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

} // namespace vandrel::server
