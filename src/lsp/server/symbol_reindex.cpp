// Keeping an open document's share of the symbol index in step with its
// latest parse. Runs on the mutation thread after the document map's lock is
// released; the index lock is the only lock held while the index changes.
#include "lsp/server/lsp_server.hpp"

#include "parser/syntax/node.hpp"
#include "semantic/symbol_extractor.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

namespace vandrel::lsp {

void LspServer::reindex_document_symbols(const std::string& uri, const parser::Node& tree, std::string_view text) {
  // The walk is the expensive part: done before the lock, so searches are
  // not held up by it.
  auto extractor = semantic::SymbolExtractor::new_with_source(text);
  extractor.set_warn_sink([](std::string_view message, std::string_view kind) {
    spdlog::warn("[vandrel::semantic::symbol] {} kind={}", message, kind);
  });
  const semantic::SymbolTable table = std::move(extractor).extract(tree);
  std::vector<std::string> names;
  names.reserve(table.symbols.size());
  for (const auto& [name, symbols] : table.symbols) names.push_back(name);

  std::unique_lock lock(symbol_index->mu);
  symbol_index->index.add_document(uri, names);
}

void LspServer::clear_document_symbols(SharedSymbolIndex& index, const std::string& uri) {
  std::unique_lock lock(index.mu);
  index.index.remove_document(uri);
}

} // namespace vandrel::lsp
