// Forgetting a document that went away (closed, deleted, or under a removed
// folder): every per-document map is locked only while it is edited.
#include "base/uri_key.hpp"
#include "lsp/server/lsp_server.hpp"

#include <limits>

namespace vandrel::lsp {

void LspServer::evict_open_document_session_state(std::string_view uri) {
  const std::vector<std::string> keys = base::uri_key_variants(uri);
  for (const std::string& key : keys) stream_sessions.cancel_for_uri(key);
  for (const std::string& key : keys) ast_cache->remove(key);
  {
    auto access = documents->lock();
    for (const std::string& key : keys) {
      auto it = access.map().find(key);
      if (it == access.map().end()) continue;
      if (it->second.generation) it->second.generation->store(std::numeric_limits<std::uint32_t>::max());
      access.map().erase(it);
    }
  }
  documents->cancel_parse_tokens(keys);
  {
    std::lock_guard lock(symbol_index->memo_mu);
    for (const std::string& key : keys) {
      symbol_index->memos.erase(key);
      symbol_index->semantics.erase(key);
      symbol_index->semantics_tickets.erase(key);
      symbol_index->pending_builds.erase(key);
    }
  }
  {
    std::unique_lock lock(symbol_index->mu);
    for (const std::string& key : keys) symbol_index->index.remove_document(key);
  }
}

} // namespace vandrel::lsp
