// Outline, folding and workspace symbols on the core: each request reads a
// snapshot of the open document (or of every open document) and runs the
// engine (ide/symbols, ide/folding) with no lock held.
#include "server/features/symbols.hpp"

#include <algorithm>
#include <array>

#include "base/uri_key.hpp"
#include "base/text.hpp"
#include "base/white_space.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/folding/folding_ranges.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "ide/symbols/workspace_symbols.hpp"
#include "server/caches/symbol_answers.hpp"
#include "server/core.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace {

namespace sym = ide::symbols;

// The first `cap` matches of the index in the order the editor gets them:
// by match class (equal, prefix, substring), each class in index order.
// The index ranks them, copying out only what the answer keeps.
std::vector<workspace::LspWorkspaceSymbol> index_matches(const workspace::WorkspaceIndex& index,
                                                        std::string_view query, std::size_t cap) {
  std::vector<workspace::LspWorkspaceSymbol> out;
  for (const auto& s : index.search_source_symbols_ranked(query, cap)) out.push_back(workspace::LspWorkspaceSymbol::from(s));
  return out;
}

} // namespace

std::shared_ptr<const ide::symbols::Outline> Core::document_symbols(const std::string& uri) {
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc) return nullptr;
  if (auto cached = symbol_answers_->find_outline(uri, *doc)) return cached;
  // The table built after the latest parse serves when it is this tree's.
  const auto semantics = doc->ast ? document_semantics(uri) : nullptr;
  const semantic::SymbolTable* table =
      semantics && semantics->tree.get() == doc->ast.get() ? &semantics->table : nullptr;
  auto outline = std::make_shared<const ide::symbols::Outline>(
      ide::symbols::document_outline(doc->text, doc->ast.get(), table, doc->line_starts));
  symbol_answers_->store_outline(uri, *doc, outline);
  return outline;
}

std::shared_ptr<const std::vector<ide::folding::FoldingRange>> Core::folding_ranges(const std::string& uri,
                                                                                    bool text_only) {
  using Folds = std::vector<ide::folding::FoldingRange>;
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc) return std::make_shared<const Folds>();
  if (text_only)
    return std::make_shared<const Folds>(ide::folding::folding_ranges_from_text(doc->text, ide::folding::kTextOnlyCap));
  if (auto cached = symbol_answers_->find_folds(uri, *doc)) return cached;
  auto folds = std::make_shared<const Folds>(ide::folding::folding_ranges(doc->text, doc->ast.get()));
  symbol_answers_->store_folds(uri, *doc, folds);
  return folds;
}

WorkspaceSymbolAnswer Core::workspace_symbols(std::string_view query, std::size_t cap) {
  WorkspaceSymbolAnswer answer;
  const std::string trimmed(base::trim(query, base::unicode_white_space));
  answer.query_length = trimmed.size();
  if (workspace::IndexCoordinator* coordinator = index_coordinator_.get()) {
    coordinator->wait_for_index_ready_if_building();
    settle_index_jobs(); // the open documents' latest names
    const bool ready = coordinator->is_ready();
    answer.symbols = index_matches(coordinator->index(), trimmed, cap);
    if (!answer.symbols.empty()) {
      answer.source = ready ? WorkspaceSymbolSource::ReadyIndex : WorkspaceSymbolSource::PartialIndex;
      return answer;
    }
  }
  // The open documents: every one with its tree, or its text for the scan.
  std::vector<std::pair<std::string, documents::SharedSnapshot>> snapshots = documents_->snapshots();
  std::vector<sym::OpenDocument> docs;
  docs.reserve(snapshots.size());
  // A document's symbol table built for this very tree serves, as for its
  // outline: no search builds one again for every open document.
  std::vector<std::shared_ptr<const DocumentSemantics>> held;
  for (const auto& [key, snapshot] : snapshots) {
    if (!snapshot) continue;
    const semantic::SymbolTable* table = nullptr;
    if (snapshot->ast)
      if (auto semantics = document_semantics(key); semantics && semantics->tree.get() == snapshot->ast.get()) {
        table = &semantics->table;
        held.push_back(std::move(semantics));
      }
    docs.push_back({key, snapshot->text, snapshot->ast.get(), table});
  }
  auto found = sym::search_open_documents(docs, trimmed);
  if (found.size() > cap) found.resize(cap);
  const auto folders = config_ ? config_->folders() : std::vector<config::WorkspaceFolderState>{};
  for (auto& s : found)
    if (!s.workspace_folder_uri && !s.location.uri.empty())
      if (const auto folder = config::folder_for_doc_uri(folders, s.location.uri)) s.workspace_folder_uri = folder->uri;
  answer.symbols = std::move(found);
  answer.source = WorkspaceSymbolSource::OpenDocuments;
  return answer;
}

std::optional<ide::symbols::ResolvedSymbol> Core::resolve_workspace_symbol(const std::string& uri,
                                                                           const std::string& name) {
  documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc || !doc->ast) return std::nullopt;
  const auto semantics = document_semantics(uri);
  if (semantics && semantics->tree.get() == doc->ast.get())
    return sym::resolve_workspace_symbol(semantics->table, doc->text, name);
  const auto table = semantic::SymbolExtractor::new_with_source(doc->text).extract(*doc->ast);
  return sym::resolve_workspace_symbol(table, doc->text, name);
}

} // namespace vandrel::server
