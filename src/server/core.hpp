// `Core`: the protocol-free heart of one server state. It owns the open
// documents and their synchronisation, the notebook store, the syntax-tree
// cache, the workspace index with its coordinator, the open documents'
// symbol index, the pool that runs background index jobs, the configuration
// store and what is built from it (the AI back end, the perltidy profile). Readers take
// snapshots; writers go through its calls and the sync objects; every
// per-document cache registers with it, so one call forgets a document
// everywhere; what the protocol side must hear arrives through callbacks.
// Knows nothing of JSON or the protocol.
// Thread-safety: every call may come from any thread; no lock of it is public.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_snapshot.hpp"
#include "server/per_document_cache.hpp"
#include "server/symbol_store.hpp"

namespace vandrel::base { class ThreadPool; }
namespace vandrel::config { class ConfigStore; }
namespace vandrel::ide::inline_completion { class InlineCompletionBackend; }
namespace vandrel::documents {
class AstCache;
class DocumentStore;
class NotebookStore;
class NotebookSync;
class TextSync;
} // namespace vandrel::documents
namespace vandrel::workspace { class IndexCoordinator; class SymbolIndex; }

namespace vandrel::server {

struct CoreOptions {
  std::size_t max_parse_bytes = 0; // larger texts are stored unparsed
  // Parsed outcomes carry the symbol re-index and workspace-index job for
  // the caller to run once it has published (see
  // `documents::SyncOptions::follow_up_after_publish`).
  bool follow_up_after_publish = false;
  // The configuration the core keeps for the connection (editor settings,
  // include paths, workspace folders, the root). Built by the caller, which
  // knows how settings are read; the core only holds it, so it is never
  // compiled against the settings' readers.
  std::shared_ptr<config::ConfigStore> config = nullptr;
};

// What the protocol side hears from the core. Each may be empty.
struct CoreCallbacks {
  // An accepted change of `uri` (as sent) at `version` (none: every version
  // is gone, as on close): work started at older versions is stale.
  std::function<void(const std::string& uri, std::optional<std::int64_t> version)> document_changed;
};

class Core {
 public:
  explicit Core(CoreOptions options);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // --- reads -----------------------------------------------------------------
  documents::SharedSnapshot snapshot(std::string_view uri) const;
  std::optional<std::uint32_t> document_generation(std::string_view uri) const;
  // The symbol table and parent map of the latest accepted parse of `uri`.
  std::shared_ptr<const DocumentSemantics> document_semantics(const std::string& uri) const;
  // Runs `read` on the open documents' symbol index under its shared lock:
  // `read` must only read, and do nothing long.
  void read_symbol_index(const std::function<void(const workspace::SymbolIndex&)>& read) const;

  // --- parts (shared with work that outlives a call) ------------------------
  const std::shared_ptr<documents::DocumentStore>& documents() const { return documents_; }
  const std::shared_ptr<workspace::IndexCoordinator>& index_coordinator() const { return index_coordinator_; }
  const std::shared_ptr<documents::AstCache>& ast_cache() const { return ast_cache_; }
  const std::shared_ptr<SharedSymbolIndex>& symbol_index() const { return symbol_index_; }
  const std::shared_ptr<documents::NotebookStore>& notebook_store() const { return notebook_store_; }
  const std::shared_ptr<documents::TextSync>& text_sync() const { return text_sync_; }
  const std::shared_ptr<documents::NotebookSync>& notebook_sync() const { return notebook_sync_; }
  const std::shared_ptr<base::ThreadPool>& index_jobs() const { return index_jobs_; }
  const std::shared_ptr<base::ThreadPool>& semantics_jobs() const { return semantics_jobs_; }
  const std::shared_ptr<config::ConfigStore>& config() const { return config_; }

  // --- configuration-derived state -------------------------------------------
  // The AI completion back end, or none; the caller holds it for its
  // exchange. Replaced whole by whoever rebuilds it from the settings.
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> ai_backend() const;
  void set_ai_backend(std::shared_ptr<ide::inline_completion::InlineCompletionBackend> backend);
  // The perltidy profile found for the workspace root at `initialize`; read
  // when a formatter is built.
  std::optional<std::string> perltidy_profile_path() const;
  void set_perltidy_profile_path(std::optional<std::string> path);

  // --- mutations -------------------------------------------------------------
  // Replaces the names of `uri` (as the client sent it) in the symbol index
  // by those `tree` declares. The tree is walked before the index lock is
  // taken; the old names go and the new ones come in one hold of it, so a
  // search never sees the document half replaced. Never fails.
  // The document's symbol table and parent map are rebuilt from the tree too.
  void reindex_document_symbols(const std::string& uri, const std::shared_ptr<const parser::Node>& tree,
                                std::string_view text);
  // Withdraws the names of `uri` (as the client sent it) from `index`.
  static void clear_document_symbols(SharedSymbolIndex& index, const std::string& uri);

  // Drops every piece of per-document state kept under any key form of
  // `uri`: each registered cache's (the syntax-tree cache and the symbol
  // index are registered by the core itself), the open document (its generation set to the largest value
  // first, so work in flight sees it is gone) and the parse cancellation
  // flags (set, then forgotten). Never fails.
  void evict_document(std::string_view uri);
  // `cache` is evicted with every document until it is unregistered; it
  // must stay alive while registered.
  void register_cache(PerDocumentCache* cache);
  void unregister_cache(PerDocumentCache* cache);

  void set_callbacks(CoreCallbacks callbacks);

 private:
  CoreCallbacks callbacks() const;

  // In teardown order reversed: the pool drains before the sync objects go,
  // and they before the parts they hold references to.
  std::shared_ptr<documents::DocumentStore> documents_;
  std::shared_ptr<workspace::IndexCoordinator> index_coordinator_;
  std::shared_ptr<documents::AstCache> ast_cache_;
  std::shared_ptr<SharedSymbolIndex> symbol_index_;
  std::shared_ptr<documents::NotebookStore> notebook_store_;
  std::shared_ptr<documents::TextSync> text_sync_;
  std::shared_ptr<documents::NotebookSync> notebook_sync_;
  std::shared_ptr<base::ThreadPool> index_jobs_;
  // The open documents' symbol tables, parent maps and type inference, built
  // apart from the index jobs: their short-lived allocations then never
  // interleave with the index's long-lived ones in one allocator arena.
  std::shared_ptr<base::ThreadPool> semantics_jobs_;
  std::shared_ptr<config::ConfigStore> config_;

  mutable std::mutex settings_mu_; // the two below; held only to copy or swap
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> ai_backend_;
  std::optional<std::string> perltidy_profile_path_;

  mutable std::mutex hooks_mu_;
  CoreCallbacks callbacks_;
  std::vector<PerDocumentCache*> caches_;
  std::vector<std::unique_ptr<PerDocumentCache>> own_caches_; // the syntax-tree cache's, the symbol index's
};

} // namespace vandrel::server
