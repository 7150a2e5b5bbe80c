// Keeping an open document's share of the symbol index in step with its
// latest parse. Runs on the mutation thread after the document map's lock is
// released; the index lock is the only lock held while the index changes.
#include "lsp/server/lsp_server.hpp"

#include "parser/syntax/node.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

namespace vandrel::lsp {

void LspServer::reindex_document_symbols(const std::string& uri, const parser::Node& tree, std::string_view text) {
  // The walk is the expensive part: done before the lock, so searches are
  // not held up by it.
  // Statements unchanged since the last re-index of this document are not
  // walked again (a keystroke in one sub of a large file re-reads that sub).
  semantic::DeclaredNamesMemo memo;
  {
    std::lock_guard lock(symbol_index->memo_mu);
    if (auto it = symbol_index->memos.find(uri); it != symbol_index->memos.end()) memo = std::move(it->second);
  }
  auto extractor = semantic::SymbolExtractor::new_with_source(text);
  extractor.set_warn_sink([](std::string_view message, std::string_view kind) {
    spdlog::warn("[vandrel::semantic::symbol] {} kind={}", message, kind);
  });
  const std::vector<std::string> names = std::move(extractor).declared_names(tree, memo);
  {
    std::lock_guard lock(symbol_index->memo_mu);
    symbol_index->memos.insert_or_assign(uri, std::move(memo));
  }

  std::unique_lock lock(symbol_index->mu);
  symbol_index->index.add_document(uri, names);
}

void LspServer::clear_document_symbols(SharedSymbolIndex& index, const std::string& uri) {
  {
    std::lock_guard lock(index.memo_mu);
    index.memos.erase(uri);
  }
  std::unique_lock lock(index.mu);
  index.index.remove_document(uri);
}

} // namespace vandrel::lsp
