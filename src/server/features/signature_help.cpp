// Signature help: the call around the cursor, answered from the document,
// the builtin table, the workspace (method calls, after the bounded index
// wait) and DBI.
#include "documents/document_store.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/signature/method_signature.hpp"
#include "ide/signature/signature_help.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "semantic/types/inference_cache.hpp"
#include "server/core.hpp"
#include "server/features/workspace_methods.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace sig = ide::signature;

std::optional<sig::SignatureInformation> workspace_method_signature(const workspace::IndexCoordinator& coordinator,
                                                                    std::string_view name) {
  if (!coordinator.is_ready()) return std::nullopt;
  const workspace::WorkspaceIndex& index = coordinator.index();
  for (const auto& symbol : index.search_source_symbols(name)) {
    if (symbol.name != name) continue;
    if (symbol.kind != static_cast<std::uint8_t>(semantic::SymbolKind::Subroutine) &&
        symbol.kind != static_cast<std::uint8_t>(semantic::SymbolKind::Method))
      continue;
    const auto text = ide::navigation::workspace_document_text(&index, symbol.uri);
    if (!text) return std::nullopt;
    const parser::ParseOutcome parsed = parser::parse(*text);
    if (parsed.fatal) return std::nullopt;
    auto signature = sig::get_user_function_signature(parsed.tree, name);
    if (signature) signature->source = sig::SignatureSource::Workspace;
    return signature;
  }
  return std::nullopt;
}

FeatureResult<std::optional<sig::SignatureHelp>> Core::signature_help(const PositionQuery& query,
                                                                       std::uint32_t active_signature) {
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc) return std::optional<sig::SignatureHelp>{};
  const std::size_t offset =
      doc->line_starts.position_to_offset_rope(doc->rope, query.position.line, query.position.character);
  sig::SignatureSources sources;
  sources.tree = doc->ast.get();
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();
  sources.workspace_method = [&](std::string_view name) -> std::optional<sig::SignatureInformation> {
    if (!coordinator) return std::nullopt;
    coordinator->wait_for_index_ready_if_building();
    return workspace_method_signature(*coordinator, name);
  };
  // The receiver ladder reads this very tree's types when they are done.
  const auto semantics = document_semantics(query.uri);
  const semantic::types::TypeEnvironment* types =
      semantics && semantics->tree.get() == doc->ast.get() && semantics->inference ? &semantics->inference->env : nullptr;
  const auto ready_index = [&]() -> const workspace::WorkspaceIndex* {
    if (!coordinator) return nullptr;
    coordinator->wait_for_index_ready_if_building();
    return coordinator->is_ready() ? &coordinator->index() : nullptr;
  };
  sources.resolved_method = [&](std::size_t open_paren) -> std::optional<sig::SignatureInformation> {
    return sig::resolved_method_signature({doc->text, doc->ast.get(), open_paren, types, ready_index()});
  };
  sources.imported_function = [&](std::string_view name) -> std::optional<sig::SignatureInformation> {
    const workspace::WorkspaceIndex* index = ready_index();
    if (!index || !doc->ast) return std::nullopt;
    return sig::loaded_module_function_signature(*doc->ast, name, *index);
  };
  return sig::signature_help(doc->text, offset, sources, active_signature);
}

} // namespace vandrel::server
