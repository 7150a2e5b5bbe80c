// The outline and the folding ranges of each open document, computed once
// per parse: editors ask for both again on every focus change, scroll and
// breadcrumb refresh of an unchanged document. Each is keyed by the tree and
// the text's hash, so a replaced tree (or a text whose parse is still
// pending) always misses.
// Thread-safety: every call may come from any thread; no lock is held while
// an answer is computed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_snapshot.hpp"
#include "ide/folding/folding_ranges.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "server/caches/tree_keyed_cache.hpp"

namespace vandrel::server {

class SymbolAnswersCache final : public PerDocumentCache {
 public:
  using Outline = std::shared_ptr<const ide::symbols::Outline>;
  using Folds = std::shared_ptr<const std::vector<ide::folding::FoldingRange>>;

  // What is stored for `uri` from this snapshot's very tree and text, or null.
  Outline find_outline(std::string_view uri, const documents::DocumentSnapshot& doc) const {
    return outlines_.find(uri, doc.ast, doc.text.size(), doc.text_hash());
  }
  Folds find_folds(std::string_view uri, const documents::DocumentSnapshot& doc) const {
    return folds_.find(uri, doc.ast, doc.text.size(), doc.text_hash());
  }
  // A snapshot without a tree stores nothing.
  void store_outline(std::string_view uri, const documents::DocumentSnapshot& doc, Outline outline) {
    outlines_.store(uri, doc.ast, doc.text.size(), std::move(outline), doc.text_hash());
  }
  void store_folds(std::string_view uri, const documents::DocumentSnapshot& doc, Folds folds) {
    folds_.store(uri, doc.ast, doc.text.size(), std::move(folds), doc.text_hash());
  }
  void evict(const std::vector<std::string>& keys) override {
    outlines_.evict(keys);
    folds_.evict(keys);
  }

 private:
  TreeKeyedCache<ide::symbols::Outline> outlines_;
  TreeKeyedCache<std::vector<ide::folding::FoldingRange>> folds_;
};

} // namespace vandrel::server
