// Signature help: the call around the cursor, answered from the document,
// the builtin table, the workspace (method calls, after the bounded index
// wait) and DBI.
#include "base/file_read.hpp"
#include "base/line_index.hpp"
#include "base/uri.hpp"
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

#include <algorithm>
#include <cctype>

namespace vandrel::server {

namespace sig = ide::signature;

// Answers a signature help request by turning the cursor position into an offset and passing it to
// sig::signature_help with a set of sources. The sources are the document's tree and callbacks
// that look a sub up by name or by the offset of its open parenthesis. Those callbacks do the
// costly work, such as waiting for the index, inferring types or parsing another file, only when
// they are called. Signatures read through the index's symbol list or through definition are
// marked with the Workspace source.
std::optional<sig::SignatureInformation> workspace_method_signature(const workspace::IndexCoordinator& coordinator,
                                                                    std::string_view name) {
  if (!coordinator.is_ready()) return std::nullopt;
  const workspace::WorkspaceIndex& index = coordinator.index();
  for (const auto& symbol : index.search_source_symbols(name)) {
    // Only an exact name counts, and the kind check below then drops symbols that are neither
    // subroutines nor methods.
    if (symbol.name != name) continue;
    if (symbol.kind != static_cast<std::uint8_t>(semantic::SymbolKind::Subroutine) &&
        symbol.kind != static_cast<std::uint8_t>(semantic::SymbolKind::Method))
      continue;
    const auto text = ide::navigation::workspace_document_text(&index, symbol.uri);
    // The first symbol to pass both filters decides the answer: if its text is missing or its
    // parse is fatal, later matches are not tried.
    if (!text) return std::nullopt;
    const parser::ParseOutcome parsed = parser::parse(*text);
    if (parsed.fatal) return std::nullopt;
    auto signature = sig::get_user_function_signature(parsed.tree, name);
    if (signature) signature->source = sig::SignatureSource::Workspace;
    return signature;
  }
  return std::nullopt;
}

FeatureResult<std::optional<sig::SignatureHelp>> Core::signature_help(const SignatureHelpQuery& request) {
  const PositionQuery& query = request.at;
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  // A document that is not open is a successful answer with no help in it, not an error.
  if (!doc) return std::optional<sig::SignatureHelp>{};
  const std::size_t offset =
      doc->line_starts.position_to_offset_rope(doc->rope, query.position.line, query.position.character);
  sig::SignatureSources sources;
  sources.tree = doc->ast.get();
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();
  sources.workspace_method = [&](std::string_view name) -> std::optional<sig::SignatureInformation> {
    if (!coordinator) return std::nullopt;
    // The wait may end with the index still not ready, so workspace_method_signature checks
    // is_ready itself.
    coordinator->wait_for_index_ready_if_building();
    return workspace_method_signature(*coordinator, name);
  };
  // The receiver ladder reads this very tree's types when they are done.
  const auto semantics = document_semantics(query.uri);
  // Declared outside the callback so that one inference serves repeated calls, and so that the env
  // pointer taken from it stays valid while it is used.
  std::shared_ptr<const semantic::types::FileInference> inference; // made when a method call asks
  // Null means there is no coordinator or the index is still not ready after the wait. Callers
  // must allow for it.
  const auto ready_index = [&]() -> const workspace::WorkspaceIndex* {
    if (!coordinator) return nullptr;
    coordinator->wait_for_index_ready_if_building();
    return coordinator->is_ready() ? &coordinator->index() : nullptr;
  };
  sources.resolved_method = [&](std::size_t open_paren) -> std::optional<sig::SignatureInformation> {
    // Types are used only if they were made from the very tree in this snapshot, compared by
    // pointer. Otherwise types stays null and the lookup goes on without them.
    if (!inference && semantics && semantics->tree.get() == doc->ast.get()) inference = semantics->inference();
    const semantic::types::TypeEnvironment* types = inference ? &inference->env : nullptr;
    return sig::resolved_method_signature({doc->text, doc->ast.get(), open_paren, types, ready_index()});
  };
  sources.imported_function = [&](std::string_view name) -> std::optional<sig::SignatureInformation> {
    const workspace::WorkspaceIndex* index = ready_index();
    if (!index || !doc->ast) return std::nullopt;
    return sig::loaded_module_function_signature(*doc->ast, name, *index);
  };
  // Where definition lands is where perl calls: the same resolution, the
  // signature read from that file (an installed module's included).
  sources.defined_sub = [&](std::size_t open_paren) -> std::optional<sig::SignatureInformation> {
    const std::string_view text = doc->text;
    // Steps back over spaces and tabs to the end of the name. For "foo (" the parenthesis is at 4,
    // end drops to 3, and the definition lookup is asked at offset 2, the last "o". The min keeps
    // end inside the text.
    std::size_t end = std::min(open_paren, text.size());
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    // What precedes the parenthesis must end in a letter, digit or underscore. In "$code->(" it is
    // ">", so there is no name to look up.
    if (end == 0 || !(std::isalnum(static_cast<unsigned char>(text[end - 1])) || text[end - 1] == '_'))
      return std::nullopt;
    const base::LineCol at = doc->line_starts.offset_to_position_rope(doc->rope, end - 1);
    auto found = definition({query.uri, std::nullopt, {at.line, at.column}}, base::CancelToken{});
    if (!found || found->empty()) return std::nullopt;
    // Only the first location is used, even if definition returns several.
    const base::WireLocation& target = found->front();
    // A target in this same document is read from the snapshot's own tree, which avoids a second
    // parse and keeps offsets in step with the text being answered.
    if (target.uri == query.uri) {
      if (!doc->ast) return std::nullopt;
      const std::size_t at_sub =
          doc->line_starts.position_to_offset_rope(doc->rope, target.range.start.line, target.range.start.character);
      auto signature = sig::signature_of_sub_at(*doc->ast, at_sub);
      if (signature) signature->source = sig::SignatureSource::Workspace;
      return signature;
    }
    std::string target_text;
    // An open document's text is preferred to the file on disk, so unsaved edits count. It is
    // copied because the snapshot is released at the end of this if statement.
    if (const auto open = documents_->snapshot(target.uri)) {
      target_text = std::string(open->text);
    } else {
      const auto path = base::uri_to_fs_path(target.uri);
      if (!path) return std::nullopt;
      auto read = base::read_regular_file(*path);
      if (!read) return std::nullopt;
      target_text = std::move(read.value());
    }
    const base::LineIndex lines(target_text);
    // The offset and the tree below both come from the same LineIndex, so the sub is looked up at
    // a place that matches the parsed text.
    const auto target_offset = lines.position_to_offset(target.range.start.line, target.range.start.character);
    if (!target_offset) return std::nullopt;
    const parser::ParseOutcome parsed = parser::parse(lines.text());
    if (parsed.fatal) return std::nullopt;
    auto signature = sig::signature_of_sub_at(parsed.tree, *target_offset);
    if (signature) signature->source = sig::SignatureSource::Workspace;
    return signature;
  };
  // The callbacks capture locals by reference, so sources must not be kept or called after this
  // function returns.
  return sig::signature_help(doc->text, offset, sources, request.active_signature);
}

} // namespace vandrel::server
