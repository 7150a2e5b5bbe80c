// The method table. A later subsystem wires its feature in by setting the
// handler of its entries (and advertising the capability in `initialize`).
#include "lsp/dispatch/method_table.hpp"

#include <array>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "lsp/dispatch/lifecycle.hpp"
#include "lsp/dispatch/test_methods.hpp"
#include "lsp/documents/sync_handlers.hpp"
#include "lsp/format/formatting_handlers.hpp"
#include "lsp/config/configuration_handlers.hpp"
#include "lsp/workspace/workspace_handlers.hpp"

namespace vandrel::lsp {

namespace {

using F = EnabledFeatures;
// One-letter forms of the route kinds, to keep each row of the table on one line. `I` is used by a
// single row, the last.
constexpr RouteKind D = RouteKind::Direct;
constexpr RouteKind W = RouteKind::Wrapped;
constexpr RouteKind I = RouteKind::Inline;

// Each row holds the method name, its route kind, the switch in `EnabledFeatures` that governs it
// and its handler. A null switch ties the method to no feature; a null handler keeps the name
// known although nothing here answers it. The size is stated by hand: a surplus row fails to
// compile, while a removed row leaves an empty entry at the end that `method_table_size` still
// counts, so change the number with the rows. Names must stay unique, since a lookup stops at the
// first match.
const std::array<MethodRoute, 81> kTable = {{
    // Lifecycle, workspace and window
    {"shutdown", D, nullptr, &handle_shutdown_dispatch},
    {"exit", D, nullptr, &handle_exit_dispatch},
    {"window/workDoneProgress/cancel", D, nullptr, &handle_progress_cancel_dispatch},
    {"$/vandrel/clientResponse", D, nullptr, &handle_client_response_dispatch},
    {"workspace/didChangeWatchedFiles", D, nullptr, &handle_did_change_watched_files_dispatch},
    {"workspace/didChangeWorkspaceFolders", D, nullptr, &handle_did_change_workspace_folders_dispatch},
    {"workspace/willCreateFiles", D, nullptr, &handle_will_create_files_dispatch},
    {"workspace/didCreateFiles", D, nullptr, &handle_did_create_files_dispatch},
    {"workspace/willDeleteFiles", D, nullptr, &handle_will_delete_files_dispatch},
    {"workspace/didDeleteFiles", D, nullptr, &handle_did_delete_files_dispatch},
    // Configuration
    {"workspace/configuration", D, nullptr, &handle_configuration_dispatch},
    {"workspace/didChangeConfiguration", D, nullptr, &handle_did_change_configuration_dispatch},
    // Document store and synchronisation
    {"textDocument/didOpen", D, nullptr, &handle_did_open_dispatch},
    {"textDocument/didChange", D, nullptr, &handle_did_change_dispatch},
    {"textDocument/didClose", D, nullptr, &handle_did_close_dispatch},
    {"textDocument/didSave", D, nullptr, &handle_did_save_dispatch},
    {"textDocument/willSave", D, nullptr, &handle_will_save_dispatch},
    {"textDocument/willSaveWaitUntil", D, nullptr, &handle_will_save_wait_until_dispatch},
    {"notebookDocument/didOpen", D, &F::notebook_document_sync, &handle_notebook_did_open_dispatch},
    {"notebookDocument/didChange", D, &F::notebook_document_sync, &handle_notebook_did_change_dispatch},
    {"notebookDocument/didSave", D, &F::notebook_document_sync, &handle_notebook_did_save_dispatch},
    {"notebookDocument/didClose", D, &F::notebook_document_sync, &handle_notebook_did_close_dispatch},
    {"workspace/applyEdit", D, nullptr, &handle_apply_edit_dispatch},
    // Diagnostics
    {"textDocument/diagnostic", D, &F::pull_diagnostics, nullptr},
    {"workspace/diagnostic", W, &F::pull_diagnostics, nullptr},
    // Hover, signature help, documentation
    {"textDocument/hover", W, &F::hover, nullptr},
    {"textDocument/signatureHelp", D, &F::signature_help, nullptr},
    {"workspace/textDocumentContent", D, nullptr, nullptr},
    // Definition, references, implementation
    {"textDocument/definition", W, &F::definition, nullptr},
    {"textDocument/declaration", D, &F::declaration, nullptr},
    {"textDocument/typeDefinition", D, nullptr, nullptr},
    {"textDocument/implementation", D, nullptr, nullptr},
    {"textDocument/references", W, &F::references, nullptr},
    // Completion
    {"textDocument/completion", W, &F::completion, nullptr},
    {"completionItem/resolve", D, &F::completion, nullptr},
    // Code actions
    {"textDocument/codeAction", D, &F::code_action, nullptr},
    {"codeAction/resolve", D, &F::code_action, nullptr},
    // Rename
    {"textDocument/rename", D, &F::rename, nullptr},
    {"textDocument/prepareRename", D, &F::rename, nullptr},
    {"workspace/willRenameFiles", D, nullptr, nullptr},
    {"workspace/didRenameFiles", D, nullptr, nullptr},
    // Symbols and hierarchies
    {"textDocument/documentSymbol", D, &F::document_symbol, nullptr},
    {"textDocument/foldingRange", D, &F::folding_range, nullptr},
    {"workspace/symbol", W, &F::workspace_symbol, nullptr},
    {"workspaceSymbol/resolve", D, &F::workspace_symbol, nullptr},
    {"textDocument/prepareCallHierarchy", D, &F::call_hierarchy, nullptr},
    {"callHierarchy/incomingCalls", W, &F::call_hierarchy, nullptr},
    {"callHierarchy/outgoingCalls", W, &F::call_hierarchy, nullptr},
    {"textDocument/prepareTypeHierarchy", D, &F::type_hierarchy, nullptr},
    {"typeHierarchy/prepare", D, &F::type_hierarchy, nullptr},
    {"typeHierarchy/supertypes", D, &F::type_hierarchy, nullptr},
    {"typeHierarchy/subtypes", D, &F::type_hierarchy, nullptr},
    {"textDocument/moniker", D, nullptr, nullptr},
    // Editor features
    {"textDocument/semanticTokens/full", D, &F::semantic_tokens, nullptr},
    {"textDocument/semanticTokens/range", D, &F::semantic_tokens, nullptr},
    {"inlayHint/resolve", D, &F::inlay_hint, nullptr},
    {"textDocument/codeLens", D, &F::code_lens, nullptr},
    {"codeLens/resolve", D, &F::code_lens, nullptr},
    {"textDocument/documentLink", D, nullptr, nullptr},
    {"documentLink/resolve", D, nullptr, nullptr},
    {"textDocument/documentHighlight", D, &F::document_highlight, nullptr},
    {"textDocument/documentColor", D, &F::document_color, nullptr},
    {"textDocument/colorPresentation", D, &F::document_color, nullptr},
    {"textDocument/selectionRange", D, &F::selection_range, nullptr},
    {"textDocument/linkedEditingRange", D, &F::linked_editing_range, nullptr},
    {"textDocument/onTypeFormatting", D, nullptr, nullptr},
    {"textDocument/inlineValue", D, nullptr, nullptr},
    // Formatting
    {"textDocument/formatting", D, &F::formatting, &handle_formatting_dispatch},
    {"textDocument/rangeFormatting", D, &F::range_formatting, &handle_range_formatting_dispatch},
    {"textDocument/rangesFormatting", D, &F::range_formatting, &handle_ranges_formatting_dispatch},
    // Commands and test running
    {"workspace/executeCommand", D, nullptr, nullptr},
    {"experimental/testDiscovery", D, nullptr, nullptr},
    // AI inline completion
    {"textDocument/inlineCompletion", D, &F::inline_completion, nullptr},
    {"textDocument/perlInlineCompletionStream", D, &F::inline_completion, nullptr},
    // Diagnostic test methods
    {"perl/showAst", D, nullptr, &handle_show_ast_dispatch},
    {"$/test/slowOperation", D, nullptr, &handle_slow_operation_dispatch},
    {"$/test/documentConfig", D, nullptr, &handle_document_config_test_dispatch},
    {"$/test/symbolIndex", D, nullptr, &handle_symbol_index_test_dispatch},
    {"$/test/positionProbe", D, nullptr, &handle_position_probe_test_dispatch},
    // Inlay hints
    {"textDocument/inlayHint", W, &F::inlay_hint, nullptr},
    // Inline in the router
    {"$/setTrace", I, nullptr, &handle_set_trace_dispatch},
}};

} // namespace

// Finds a method by exact, case-sensitive name, or gives null for an unknown one. A found route
// may still have a null handler, so a caller has to check both before calling. The pointer refers
// into the static table and stays valid as long as the program runs.
const MethodRoute* find_route(std::string_view method) {
  // A plain scan in table order: "shutdown" matches at the first entry, "$/setTrace" only after
  // the 80 before it. Comparing the sizes first passes over names of another length without
  // looking at their characters.
  for (const auto& route : kTable)
    if (route.method.size() == method.size() && route.method == method) return &route;
  return nullptr;
}

// Tries two handlers in turn and moves to the other only when the first returns an error. That
// first error is dropped, and whatever the other returns is the answer, even an error. Despite the
// names, `secondary` runs first unless the environment variable is set. The variable is read on
// each call, so a change to it takes effect at the next one.
HandlerOutcome run_with_fallback(LspServer& server, Handler primary, Handler secondary, HandlerArgs args) {
  // Only whether the variable is set counts, not its value.
  bool fallbacks_first = std::getenv("LSP_TEST_FALLBACKS") != nullptr;
  if (!fallbacks_first) {
    // The params are copied here, not moved, because `primary` needs them if this attempt fails.
    // Absent params become an empty object for `secondary` alone; `primary` later gets them still
    // absent.
    HandlerArgs secondary_args{args.params ? args.params : JsonBox(nlohmann::json::object()), args.id_value};
    auto outcome = secondary(server, std::move(secondary_args));
    // Anything but an error ends the search, including a JSON null or an outcome with no value at
    // all.
    if (outcome.kind != HandlerOutcome::Kind::Error) return outcome;
    return primary(server, std::move(args));
  }
  // The id is taken out before `args` is given away, as the second attempt needs it.
  const auto* id_value = args.id_value;
  auto outcome = primary(server, std::move(args));
  if (outcome.kind != HandlerOutcome::Kind::Error) return outcome;
  // The params went into `primary` with the move, so `secondary` starts from an empty object and
  // the saved id.
  return secondary(server, HandlerArgs{JsonBox(nlohmann::json::object()), id_value});
}

// Counts every row, those with a null handler included.
std::size_t method_table_size() { return kTable.size(); }

// Tells whether a method is on a fixed list kept apart from the table. A new route therefore
// counts as not aware until its name is added here as well.
bool is_cancellation_aware(std::string_view method) {
  // The size must match the names: a spare slot would hold an empty view, and an empty method name
  // would then be reported as aware.
  static constexpr std::array<std::string_view, 12> kAware = {
      "workspace/symbol",        "textDocument/hover",      "textDocument/rename",
      "textDocument/inlayHint",  "textDocument/completion", "textDocument/definition",
      "textDocument/references", "textDocument/codeAction", "textDocument/formatting",
      "textDocument/documentSymbol", "callHierarchy/incomingCalls", "callHierarchy/outgoingCalls"};
  // Whole names are compared, not prefixes: "textDocument/formatting" matches, while
  // "textDocument/rangeFormatting" does not.
  for (auto m : kAware)
    if (m == method) return true;
  // A method unknown to the table ends here too, so false does not show that a route exists.
  return false;
}

} // namespace vandrel::lsp
