// Outline, folding and workspace symbols on the core: each request reads a
// snapshot of the open document (or of every open document) and runs the
// engine (ide/symbols, ide/folding) with no lock held.
#include "documents/document_store.hpp"
#include "ide/folding/folding_ranges.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "server/core.hpp"

namespace vandrel::server {

std::optional<ide::symbols::Outline> Core::document_symbols(const std::string& uri) {
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc) return std::nullopt;
  // The table built after the latest parse serves when it is this tree's.
  const auto semantics = doc->ast ? document_semantics(uri) : nullptr;
  const semantic::SymbolTable* table =
      semantics && semantics->tree.get() == doc->ast.get() ? &semantics->table : nullptr;
  return ide::symbols::document_outline(doc->text, doc->ast.get(), table);
}

std::vector<ide::folding::FoldingRange> Core::folding_ranges(const std::string& uri, bool text_only) {
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc) return {};
  if (text_only) return ide::folding::folding_ranges_from_text(doc->text, ide::folding::kTextOnlyCap);
  return ide::folding::folding_ranges(doc->text, doc->ast.get());
}

} // namespace vandrel::server
