// `textDocument/signatureHelp` on the document's snapshot.
#include "lsp/hover/hover_handlers.hpp"

#include "documents/document_store.hpp"
#include "ide/navigation/definition.hpp"
#include "lsp/server/lsp_server.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::lsp {

namespace {

namespace sig = ide::signature;

// The first workspace subroutine or method of exactly this name, with the
// parameters of the first declaration of that name in its file. Only from a
// Ready index.
std::optional<sig::SignatureInformation> resolve_method_in_workspace(const workspace::IndexCoordinator& coordinator,
                                                                     std::string_view name) {
  // Does not wait for the index; the caller has to do that first, or a build in progress gives no
  // signature.
  if (!coordinator.is_ready()) return std::nullopt;
  const workspace::WorkspaceIndex& index = coordinator.index();
  for (const auto& symbol : index.search_source_symbols(name)) {
    // The search may return names that merely resemble the request, so only an exact match counts.
    if (symbol.name != name) continue;
    if (symbol.kind != static_cast<std::uint8_t>(semantic::SymbolKind::Subroutine) &&
        symbol.kind != static_cast<std::uint8_t>(semantic::SymbolKind::Method))
      continue;
    const auto text = ide::navigation::workspace_document_text(&index, symbol.uri);
    // The first matching symbol decides. If its text is unavailable or does not parse, the lookup
    // ends with none instead of trying the next symbol.
    if (!text) return std::nullopt;
    const parser::ParseOutcome parsed = parser::parse(*text);
    if (parsed.fatal) return std::nullopt;
    // Looks the subroutine up by name in the freshly parsed text, not by the indexed position, so
    // an index slightly behind the file does no harm; none results if the name is gone.
    auto signature = sig::get_user_function_signature(parsed.tree, name);
    if (signature) signature->source = sig::SignatureSource::Workspace;
    return signature;
  }
  return std::nullopt;
}

} // namespace

SignatureHelpAnswer handle_signature_help_dispatch(LspServer& server, const protocol::SignatureHelpParams& params) {
  const documents::SharedSnapshot doc = server.documents->snapshot(params.uri);
  // A document without a snapshot gives an empty answer, not an error.
  if (!doc) return std::optional<sig::SignatureHelp>{};
  const std::size_t offset =
      doc->line_starts.position_to_offset_rope(doc->rope, params.position.line, params.position.character);
  sig::SignatureSources sources;
  // A raw pointer into the snapshot, valid because `doc` is held until the function returns.
  sources.tree = doc->ast.get();
  const auto coordinator = server.index_coordinator;
  sources.workspace_method = [&](std::string_view name) -> std::optional<sig::SignatureInformation> {
    if (!coordinator) return std::nullopt;
    // Waiting happens inside the callback, so a request that never asks for a workspace method is
    // not delayed by an index build.
    coordinator->wait_for_index_ready_if_building();
    return resolve_method_in_workspace(*coordinator, name);
  };
  // The callback refers to locals of this function, so it may be used only during this call.
  return sig::signature_help(doc->text, offset, sources, params.active_signature);
}

HandlerOutcome signature_help_route(LspServer& server, HandlerArgs args) {
  auto params = protocol::read_signature_help_params(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  return outcome_of(handle_signature_help_dispatch(server, params.value()), &protocol::signature_help_to_json_box);
}

} // namespace vandrel::lsp
