// The names declared in the open documents, and each document's symbol
// table, imports and type inference, as the core keeps them beside the document store.
// Private to the core: only src/server includes it; `Core` hands out reads
// (`read_symbol_index`, `document_semantics`), never this record.
// Thread-safety: the index behind `mu` (searches share it, re-indexing and
// eviction hold it alone); memos, semantics, tickets and the documents
// waiting to be re-indexed behind `memo_mu`, never held together with `mu`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "documents/sync_hooks.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "server/document_semantics.hpp"
#include "workspace/symbol_index/symbol_index.hpp"

namespace vandrel::server::detail {

struct SharedSymbolIndex {
  // Forgets every document of `keys` (URIs as sent): memos, semantics and
  // pending builds under `memo_mu`, then the names under `mu`.
  void forget(const std::vector<std::string>& keys);
  // Brings the names of every document re-parsed since the last read into
  // the index; called before each read of it. No lock is held while a tree
  // is walked.
  void settle_names();

  std::shared_mutex mu;
  workspace::SymbolIndex index;
  // Per document (URI as sent), under `mu`: the sequence number of what the
  // index holds for it (its names of that parse, or none after a forget).
  // Names walked from an older parse than that are dropped.
  std::unordered_map<std::string, std::uint64_t> names_sequence;
  // Orders parses and forgets of every document.
  std::atomic<std::uint64_t> sequence{0};
  // What each document's last extraction left for its next one, by URI as
  // sent. Its own lock, never held together with `mu`.
  std::mutex memo_mu;
  std::unordered_map<std::string, semantic::DeclaredNamesMemo> memos;
  // What each document's last symbol table build kept by statement for the
  // next, likewise, with the version of the document it was built from; a
  // build takes it out while it runs.
  struct TableMemo {
    semantic::SymbolTableMemo memo;
    documents::TreeVersion built_from;
    std::uint64_t filled_by = 0; // the ticket of the build that last filled it
  };
  std::unordered_map<std::string, TableMemo> table_memos;
  // The symbol table, imports and type inference of each document's latest accepted
  // parse, by URI as sent; under `memo_mu`, replaced whole, never edited.
  // They are built on the index-job thread: a build stores its result only
  // when its ticket is still the document's latest.
  std::unordered_map<std::string, std::shared_ptr<const DocumentSemantics>> semantics;
  std::unordered_map<std::string, std::uint64_t> semantics_tickets;
  // The ticket of the build whose semantics `semantics` holds, by URI.
  std::unordered_map<std::string, std::uint64_t> published_tickets;
  // The inputs of each document's waiting semantics build, under `memo_mu`:
  // a newer parse replaces them, so a pool that lags behind the typing holds
  // one waiting tree per document, not one per keystroke. A build waits for
  // its document to be quiet, then (`queued`) for the pool, unless a reader
  // that needs this very tree takes the inputs and builds them first.
  struct PendingBuild {
    std::shared_ptr<const parser::Node> tree;
    std::shared_ptr<const std::string> source;
    std::uint64_t ticket = 0;
    bool queued = false;
    documents::TreeVersion version; // which version of the document `tree` is
  };
  std::unordered_map<std::string, PendingBuild> pending_builds;
  // The tree of each document whose semantics are being built right now,
  // under `memo_mu`; with `pending_builds`, what a reader that needs this
  // very tree's table may wait for instead of building it again.
  std::unordered_map<std::string, const parser::Node*> building;
  // The documents a completion has asked about since their last semantics
  // build, under `memo_mu`. Class models and the lexical guards are made
  // for a document's first build (its open) and then only for the version
  // after a completion: typing in a comment or a string, where no
  // completion runs, does not rebuild them on every keystroke.
  std::unordered_set<std::string> completion_asked;
  // Builds run since the start, whether they stored their result or not.
  std::uint64_t builds = 0;
  // Notified (without `memo_mu` held) whenever a build ends, whether it
  // stored its result or not, and when documents are forgotten.
  std::condition_variable semantics_settled;
  // The latest parse of each document whose names the index does not hold
  // yet, under `memo_mu`. Only readers of the index need the names, so a
  // keystroke leaves the walk to the next read instead of doing it on the
  // mutation thread; a burst of edits costs one walk.
  struct PendingNames {
    std::shared_ptr<const parser::Node> tree;
    std::shared_ptr<const std::string> source;
    std::uint64_t sequence = 0;
  };
  std::unordered_map<std::string, PendingNames> pending_names;
};

} // namespace vandrel::server::detail
