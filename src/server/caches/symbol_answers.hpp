// The outline and the folding ranges of each open document, computed once
// per parse: editors ask for both again on every focus change, scroll and
// breadcrumb refresh of an unchanged document. An entry holds on to its tree
// only weakly and is also keyed by the text's hash, so a replaced tree (or a
// text whose parse is still pending) always misses.
// Thread-safety: every call may come from any thread; the mutex is held only
// to look up or store, never while an answer is computed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "documents/document_snapshot.hpp"
#include "ide/folding/folding_ranges.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::server {

class SymbolAnswersCache final : public PerDocumentCache {
 public:
  static constexpr std::size_t kCapacity = 64; // documents
  using Outline = std::shared_ptr<const ide::symbols::Outline>;
  using Folds = std::shared_ptr<const std::vector<ide::folding::FoldingRange>>;

  // What is stored for `uri` from this snapshot's very tree and text, or null.
  Outline find_outline(std::string_view uri, const documents::DocumentSnapshot& doc) const;
  Folds find_folds(std::string_view uri, const documents::DocumentSnapshot& doc) const;
  // Stored beside whatever the entry already holds for the same parse; a
  // snapshot without a tree stores nothing.
  void store_outline(std::string_view uri, const documents::DocumentSnapshot& doc, Outline outline);
  void store_folds(std::string_view uri, const documents::DocumentSnapshot& doc, Folds folds);
  std::size_t size() const;
  void evict(const std::vector<std::string>& keys) override;

 private:
  struct Entry {
    std::weak_ptr<const parser::Node> tree;
    std::uint64_t text_hash = 0;
    std::size_t text_size = 0;
    Outline outline;
    Folds folds;
    std::uint64_t used = 0;
  };
  // The entry of this very parse, or null (under the mutex).
  Entry* entry_of(const std::string& key, const documents::DocumentSnapshot& doc) const;
  // The entry for this parse, replacing one of another parse (under the
  // mutex); what it drops goes to `dropped`, freed after the unlock.
  Entry& entry_for(std::string key, const documents::DocumentSnapshot& doc, std::vector<Entry>& dropped);

  mutable std::mutex mutex_;
  mutable std::uint64_t tick_ = 0;
  mutable std::unordered_map<std::string, Entry> entries_;
};

} // namespace vandrel::server
