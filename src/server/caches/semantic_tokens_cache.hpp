// The encoded semantic tokens of each open document, computed once per
// parse: the full and range requests of one version share them. An entry
// holds on to its tree only weakly, so a replaced tree is never kept alive
// and a new tree of the same document always misses.
// Thread-safety: every call may come from any thread; the mutex is held only
// to look up or store, never while tokens are computed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ide/tokens/legend.hpp"
#include "parser/syntax/node.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::server {

class SemanticTokensCache final : public PerDocumentCache {
 public:
  static constexpr std::size_t kCapacity = 64; // documents
  using Tokens = std::shared_ptr<const std::vector<ide::tokens::EncodedToken>>;

  // The tokens stored for `uri` from this very tree and text, or null.
  Tokens find(std::string_view uri, const std::shared_ptr<const parser::Node>& tree, std::size_t text_size) const;
  void store(std::string_view uri, const std::shared_ptr<const parser::Node>& tree, std::size_t text_size,
             Tokens tokens);
  std::size_t size() const;
  void evict(const std::vector<std::string>& keys) override;

 private:
  struct Entry {
    std::weak_ptr<const parser::Node> tree;
    std::size_t text_size = 0;
    Tokens tokens;
    std::uint64_t used = 0;
  };
  mutable std::mutex mutex_;
  mutable std::uint64_t tick_ = 0;
  mutable std::unordered_map<std::string, Entry> entries_;
};

} // namespace vandrel::server
