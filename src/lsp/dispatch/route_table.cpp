// The route table. A feature subsystem wires itself in by setting the handler
// of its rows: its capability, its catalogue entries and its switch follow.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/route_table.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/commands/command_table.hpp"
#include "lsp/commands/test_commands.hpp"
#include "lsp/diagnostics/pull_diagnostics.hpp"
#include "lsp/dispatch/lifecycle.hpp"
#include "lsp/dispatch/test_methods.hpp"
#include "lsp/dispatch/typed_route.hpp"
#include "lsp/lifecycle/features.hpp"
#include "lsp/protocol/editor_features.hpp"
#include "lsp/protocol/editor_params.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/rename_json.hpp"
#include "lsp/protocol/symbols_json.hpp"
#include "server/core.hpp"
#include "server/features/editor.hpp"
#include "config/store/config_store.hpp"

namespace vandrel::lsp {

namespace {

using server::Core;
using protocol::DocumentFormattingParams;
using protocol::DocumentRangeFormattingParams;
using protocol::DocumentRangesFormattingParams;
using Edits = std::vector<protocol::TextEdit>;

// The reader named here returns plain `Params`, so it has no way to report an error: whatever a
// malformed request lacks has to show in the record itself, for example as an empty optional. The
// function addresses are template arguments, so each instance is an ordinary constant function
// pointer that a constexpr row can hold.
template <class Params, ParamsReader<Params> Read, auto Run>
constexpr Handler kLenient = &params_route<Params, Read, Run>;
// Here the reader returns a `Result`, so bad params can come back as a `JsonRpcError` instead of a
// record. Pick this over `kLenient` when the sender's mistake has to be told apart from absent
// data.
template <class Params, ParamsReader<base::Result<Params, JsonRpcError>> Read, auto Run>
constexpr Handler kChecked = &checked_route<Params, Read, Run>;
// Like `kChecked`, but built on a `ParamsTaker` rather than a `ParamsReader`. The rows that use it
// are `textDocument/didOpen` and `textDocument/didChange`.
template <class Params, ParamsTaker<base::Result<Params, JsonRpcError>> Take, auto Run>
constexpr Handler kTaking = &taking_checked_route<Params, Take, Run>;

// The navigation rows' routes.
using protocol::NavigationTargets;
// Definition, declaration, type definition and implementation share one reader and one writer and
// differ only in `Run`, so a change to either function changes all four answers.
template <auto Run>
constexpr Handler kPositionRoute = &query_route<Run, &protocol::read_navigation_query, &protocol::to_json>;
// Serves as the secondary handler of definition and references. It reads the position with the
// lenient reader, unlike the main navigation routes.
template <auto Run>
constexpr Handler kTextOnlyRoute = &query_route<Run, &protocol::read_lenient_position, &protocol::locations_json>;
// References can answer thousands of locations: written straight to text.
constexpr Handler kReferencesRoute =
    &query_text_route<&on_references, &protocol::read_references_query, &protocol::to_json_box>;

// The workspace rows' routes: lenient readers, typed handlers.
constexpr Handler kFolderChanges =
    &params_route<std::optional<server::WorkspaceFolderChange>, &lifecycle::read_workspace_folder_change,
                  &on_did_change_workspace_folders>;
constexpr Handler kWatchedFiles =
    &params_route<lifecycle::WatchedFilesParams, &lifecycle::read_watched_files_params, &on_did_change_watched_files>;
// For the `will...` requests, whose handlers are free functions. The `did...` notifications go
// through `kFilesChanged`, which reads its URIs with the same reader but hands them to a member of
// `Core`.
template <auto Run>
constexpr Handler kFileOperation = &params_route<FileOperationUris, &lifecycle::read_file_operation_uris, Run>;
template <auto Run>
constexpr Handler kFilesChanged =
    &core_notification<std::vector<std::string>, &lifecycle::read_file_operation_uris, Run>;
// The token is optional, so `on_progress_cancel` must cope with a message from which no token
// could be read.
constexpr Handler kProgressCancel =
    &params_route<std::optional<std::string>, &lifecycle::read_progress_cancel_token, &on_progress_cancel>;

// Row builders, so that each row reads as one line of what is special about it.
constexpr MethodRoute row_read(std::string_view method, Handler handler, std::string_view feature = {},
                               std::string_view catalogue = {}) {
  // Fields not named here keep the defaults of `MethodRoute`, including its lane. An empty
  // `feature` means `route_rows` looks up no switch for the row. `catalogue` may hold several ids
  // separated by single spaces, as in "lsp.will_create_files lsp.file_operations";
  // `for_each_route_id` splits them.
  return MethodRoute{.method = method, .feature = feature, .catalogue = catalogue, .handler = handler};
}

constexpr MethodRoute row_mutation(std::string_view method, Handler handler, std::string_view feature = {},
                                   std::string_view catalogue = {}) {
  // A mutation is a read row with only the lane changed, so new defaults put into `row_read` reach
  // both sorts. Use it for a message that changes server state, such as a document edit or a
  // configuration change.
  MethodRoute r = row_read(method, handler, feature, catalogue);
  r.lane = Lane::Mutation;
  return r;
}

// This and the following modifiers take the row by value and return the changed copy, which lets
// them nest inside a constant expression. Each sets fields that the others leave alone, so the
// nesting order does not affect the result.
constexpr MethodRoute row_kind(MethodRoute r, RouteKind kind) {
  r.kind = kind;
  return r;
}
constexpr MethodRoute row_wrapped(MethodRoute r) { return row_kind(r, RouteKind::Wrapped); }
// Independent of `RouteKind::Wrapped`: `textDocument/rename` is aware but not wrapped, while
// `workspace/diagnostic` is wrapped but not aware. Setting one never implies the other, so a row
// that needs both must name both.
constexpr MethodRoute row_aware(MethodRoute r) {
  r.cancellation_aware = true;
  return r;
}
// A position-based read of the given priority class, de-duplicated.
constexpr MethodRoute row_keyed(MethodRoute r, std::uint8_t priority) {
  // The table uses class 0 for hover, 1 for completion, its resolve and inline completion, and 2
  // for definition, references and the other navigation requests. Setting a priority here also
  // turns de-duplication on; no builder sets one without the other.
  r.priority = priority;
  r.dedup = true;
  return r;
}
// The text-only entry beside the main handler (see run_with_fallback).
constexpr MethodRoute row_secondary(MethodRoute r, Handler secondary) {
  // Set on definition, references and folding ranges. In normal running `run_with_fallback` does
  // not call it, so a fault in a secondary handler shows only with the test variable set.
  r.secondary = secondary;
  return r;
}
// A cancellable request that answers its own cancellation (see MethodRoute).
constexpr MethodRoute row_cancels_as(MethodRoute r, std::string_view provider) {
  // The provider is a short name such as "hover", not the method name and not a feature id. It is
  // set on hover, definition, references and completion, each of which is also wrapped and
  // cancellation-aware.
  r.cancel_provider = provider;
  return r;
}
// A read that may wait on a child process (see MethodRoute::starts_child).
constexpr MethodRoute row_child_lane(MethodRoute r, bool (*starts_child)(const ChildLaneInput&),
                                     ChildQueue queue) {
  // The test is a function rather than a flag because its answer can depend on the request's
  // params or on the configuration at that moment. It must be a plain function pointer, with no
  // captured state, for the row to stay constexpr.
  r.starts_child = starts_child;
  r.child_queue = queue;
  return r;
}

// Which reads wait on a child: commands by their row, formatting when the
// engine is perltidy, pulls when perlcritic checks the text, perldoc pages
// always (a page the include paths do not have comes from `perldoc`).
bool execute_command_starts_child(const ChildLaneInput& in) { return command_starts_child(in.params); }
// With no configuration at hand the answer is no child. Both conditions must hold: an external
// engine with formatting switched off still gives false. Only the resulting bool leaves the
// callback, so no reference to the configuration is kept after `with_server_config` returns.
bool formatting_starts_child(const ChildLaneInput& in) {
  return in.config != nullptr && in.config->with_server_config([](const config::ServerConfig& c) {
    return c.formatting_enabled && c.formatting_engine == config::FormatterMode::External;
  });
}
// Tests for "not Native" instead of naming the external engine, so every other value of
// `CriticEngine`, including one added later, counts as starting a child. As with formatting, a
// missing configuration or a disabled critic gives false.
bool pull_starts_child(const ChildLaneInput& in) {
  return in.config != nullptr && in.config->with_server_config([](const config::ServerConfig& c) {
    return c.perlcritic_enabled && c.critic_engine != config::CriticEngine::Native;
  });
}
// Ignores its input, so unlike the two configuration tests above it also answers true when
// `config` is null.
bool always_starts_child(const ChildLaneInput&) { return true; }
constexpr MethodRoute row_test_only(MethodRoute r) {
  r.test_only = true;
  return r;
}
// Messages that go from server to client have a row only for their catalogue ids. The handler is
// null and the kind is `Sent`, which `row_dispatched` rejects, so they are not counted by
// `method_table_size`, although `find_route` still finds them.
constexpr MethodRoute row_sent(std::string_view method, std::string_view catalogue) {
  return row_kind(row_read(method, nullptr, {}, catalogue), RouteKind::Sent);
}

// The rows that are one core call: its reader, the call, its writer (see
// query_route).
constexpr Handler kHover =
    &query_route<&Core::hover, &protocol::read_navigation_query, &protocol::hover_to_json, NoQuery::Null>;
// Names no `NoQuery` value, so a request that yields no query gets the default answer of
// `query_route`. Rows that pass `NoQuery::Null`, such as hover, choose their answer explicitly;
// keep that argument when copying a row.
constexpr Handler kSignatureHelp =
    &query_route<&Core::signature_help, &protocol::read_signature_help_params, &protocol::signature_help_to_json>;
constexpr Handler kPrepareRename = &query_route<&Core::prepare_rename, &protocol::read_prepare_rename_params,
                                                &protocol::prepare_rename_json, NoQuery::Null>;
constexpr Handler kTextDocumentContent = &query_route<&Core::text_document_content,
                                                     &protocol::read_text_document_content_uri,
                                                     &protocol::text_document_content_to_json>;
constexpr Handler kPrepareCallHierarchy =
    &query_route<&Core::prepare_call_hierarchy, &protocol::read_position_query, &protocol::prepared_call_json,
                 NoQuery::Null>;
// One handler serves two rows, `textDocument/prepareTypeHierarchy` and `typeHierarchy/prepare`, so
// both names give the same answer for the same params.
constexpr Handler kPrepareTypeHierarchy =
    &query_route<&Core::prepare_type_hierarchy, &protocol::read_position_query, &protocol::prepared_type_json>;
// Incoming and outgoing calls start from a hierarchy item, not a position: the client sends back
// an item it got from `textDocument/prepareCallHierarchy`. What `prepared_call_json` writes must
// therefore stay readable by `read_call_hierarchy_item`.
constexpr Handler kIncomingCalls =
    &query_route<&Core::incoming_calls, &protocol::read_call_hierarchy_item, &protocol::incoming_calls_json>;
constexpr Handler kOutgoingCalls =
    &query_route<&Core::outgoing_calls, &protocol::read_call_hierarchy_item, &protocol::outgoing_calls_json>;
constexpr Handler kMonikers =
    &query_route<&Core::monikers, &protocol::read_position_query, &protocol::monikers_json>;
// From here on the calls are free functions of `server` instead of members of `Core`;
// `query_route` accepts both forms.
constexpr Handler kDocumentLinks =
    &query_route<&server::document_links, &protocol::read_link_document, &protocol::document_links_json>;
constexpr Handler kHighlights =
    &query_route<&server::document_highlights, &protocol::read_position_query, &protocol::highlights_json>;
constexpr Handler kColors =
    &query_route<&server::document_colors, &protocol::read_required_document, &protocol::color_information_json,
                 NoQuery::Null>;
constexpr Handler kSelectionRanges =
    &query_route<&server::selection_ranges, &protocol::read_selection_range_params,
                 &protocol::selection_ranges_json>;
constexpr Handler kLinkedEditing =
    &query_route<&server::linked_editing_ranges, &protocol::read_position_query, &protocol::linked_editing_json,
                 NoQuery::Null>;
// The writer produces indentation edits, and the row has no child-lane test, unlike the three
// other formatting rows, whose engine may be an external process.
constexpr Handler kOnTypeFormatting =
    &query_route<&server::on_type_formatting, &protocol::read_on_type_formatting_params, &protocol::indent_edits_json>;
constexpr Handler kInlineValues =
    &query_route<&server::inline_values, &protocol::read_inline_value_params, &protocol::inline_values_json>;

// Typed routes: params read into records, the handler run on them, its
// result written back.
constexpr Handler kFormattingRoute =
    &typed_route<DocumentFormattingParams, Edits, &protocol::read_document_formatting_params,
                 &on_formatting>;
// Each of the three formatting requests has its own params record and reader, but all answer with
// the same `Edits` type and share `formatting_starts_child` in their rows.
constexpr Handler kRangeFormattingRoute =
    &typed_route<DocumentRangeFormattingParams, Edits, &protocol::read_range_formatting_params,
                 &on_range_formatting>;
constexpr Handler kRangesFormattingRoute =
    &typed_route<DocumentRangesFormattingParams, Edits, &protocol::read_ranges_formatting_params,
                 &on_ranges_formatting>;

// The only row built with `strict_typed_route`. The handler's answer is optional text, so it has a
// way to say that there is no tree to show.
constexpr Handler kShowAstRoute =
    &strict_typed_route<protocol::DocumentUriParams, std::optional<std::string>, &protocol::read_document_uri_params,
                        &handle_show_ast_dispatch>;

// The array's size is deduced, so a new row needs no count changed here, and `route_rows` follows
// it. Method names must be unique: the index in `find_route` keeps the first row of a name, so a
// second one would never be looked up, yet would still be counted and still contribute its feature
// ids. Row order has no other effect on lookup.
constexpr auto kRows = std::to_array<MethodRoute>({
    // Matched by the router before the table.
    row_kind(row_mutation("initialize", nullptr, {}, "lsp.initialize"), RouteKind::Router),
    row_kind(row_mutation("initialized", nullptr, {}, "lsp.initialized"), RouteKind::Router),
    [] {
      // No builder sets the immediate lane, so the row is made in a lambda called on the spot,
      // which still runs at compile time. A cancel queued behind the request it names could arrive
      // only after that request had finished.
      auto r = row_kind(row_read("$/cancelRequest", nullptr, {}, "lsp.cancel_request"), RouteKind::Router);
      r.lane = Lane::Immediate;
      return r;
    }(),
    // Lifecycle, workspace and window
    row_mutation("shutdown", &handle_shutdown_dispatch, {}, "lsp.shutdown"),
    row_mutation("exit", &handle_exit_dispatch, {}, "lsp.exit"),
    [] {
      // Immediate for the same reason as `$/cancelRequest`, but this row has a handler of its own
      // and is not of the `Router` kind, so it is dispatched through the table and counted.
      auto r = row_read("window/workDoneProgress/cancel", kProgressCancel, {},
                    "lsp.work_done_progress_cancel");
      r.lane = Lane::Immediate;
      return r;
    }(),
    row_read("$/vandrel/clientResponse", &handle_client_response_dispatch),
    row_mutation("workspace/didChangeWatchedFiles", kWatchedFiles, {},
             "lsp.did_change_watched_files"),
    row_mutation("workspace/didChangeWorkspaceFolders", kFolderChanges, {},
             "lsp.workspace_folders"),
    row_read("workspace/willCreateFiles", kFileOperation<&on_will_create_files>, {}, "lsp.will_create_files lsp.file_operations"),
    row_mutation("workspace/didCreateFiles", kFilesChanged<&Core::files_created>, {}, "lsp.did_create_files"),
    row_read("workspace/willDeleteFiles", kFileOperation<&on_will_delete_files>, {}, "lsp.will_delete_files"),
    row_mutation("workspace/didDeleteFiles", kFilesChanged<&Core::files_deleted>, {}, "lsp.did_delete_files"),
    // Configuration
    row_read("workspace/configuration", &on_configuration, {}, "lsp.configuration"),
    row_mutation("workspace/didChangeConfiguration", &on_did_change_configuration, {},
             "lsp.did_change_configuration"),
    // Document store and synchronisation
    row_mutation("textDocument/didOpen", kTaking<std::optional<documents::OpenRequest>, &take_did_open, &on_did_open>, {}, "lsp.text_document_sync"),
    row_mutation("textDocument/didChange", kTaking<std::optional<documents::ChangeRequest>, &take_did_change, &on_did_change>, {}, "lsp.text_document_sync"),
    row_mutation("textDocument/didClose", kChecked<std::optional<std::string>, &read_document_uri, &on_did_close>, {}, "lsp.text_document_sync"),
    row_mutation("textDocument/didSave", kChecked<std::optional<std::string>, &read_document_uri, &on_did_save>, {}, "lsp.did_save"),
    row_mutation("textDocument/willSave", &core_notification<WillSaveParams, &read_will_save, &Core::will_save>, {}, "lsp.will_save"),
    row_mutation("textDocument/willSaveWaitUntil", kLenient<WillSaveWaitUntilParams, &read_will_save_wait_until, &on_will_save_wait_until>, {}, "lsp.will_save_wait_until"),
    row_mutation("notebookDocument/didOpen", kChecked<documents::NotebookOpen, &read_notebook_did_open, &on_notebook_did_open>, "lsp.notebook_document_sync"),
    row_mutation("notebookDocument/didChange", kChecked<documents::NotebookChange, &read_notebook_did_change, &on_notebook_did_change>, "lsp.notebook_document_sync"),
    row_mutation("notebookDocument/didSave", kChecked<std::string, &read_notebook_did_save, &on_notebook_did_save>, "lsp.notebook_document_sync"),
    row_mutation("notebookDocument/didClose", kChecked<NotebookClose, &read_notebook_did_close, &on_notebook_did_close>, "lsp.notebook_document_sync"),
    row_read("workspace/applyEdit", kLenient<ApplyEditParams, &read_apply_edit, &on_apply_edit>),
    // Diagnostics
    row_child_lane(row_read("textDocument/diagnostic", &handle_document_diagnostic_dispatch, "lsp.pull_diagnostics"),
                   &pull_starts_child, ChildQueue::Tools),
    row_child_lane(row_wrapped(row_read("workspace/diagnostic", &handle_workspace_diagnostic_dispatch,
                                        "lsp.pull_diagnostics", "lsp.workspace_diagnostics")),
                   &pull_starts_child, ChildQueue::Tools),
    // Hover, signature help, documentation
    row_cancels_as(row_aware(row_keyed(row_wrapped(row_read("textDocument/hover", kHover, "lsp.hover")), 0)), "hover"),
    row_read("textDocument/signatureHelp", kSignatureHelp, "lsp.signature_help"),
    row_child_lane(row_read("workspace/textDocumentContent", kTextDocumentContent, {}, "lsp.text_document_content"),
                   &always_starts_child, ChildQueue::Tools),
    // Definition, references, implementation
    row_secondary(row_cancels_as(row_aware(row_keyed(row_wrapped(row_read("textDocument/definition",
                                                                          kPositionRoute<&on_definition>, "lsp.definition")),
                                                      2)),
                                 "definition"),
                  kTextOnlyRoute<&Core::module_under_cursor>),
    row_keyed(row_read("textDocument/declaration", kPositionRoute<&on_declaration>, "lsp.declaration"), 2),
    row_keyed(row_read("textDocument/typeDefinition", kPositionRoute<&on_type_definition>, "lsp.type_definition"), 2),
    row_keyed(row_read("textDocument/implementation", kPositionRoute<&on_implementation>, "lsp.implementation"), 2),
    row_secondary(row_cancels_as(row_aware(row_keyed(row_wrapped(row_read("textDocument/references",
                                                                          kReferencesRoute, "lsp.references")),
                                                      2)),
                                 "references"),
                  kTextOnlyRoute<&Core::word_in_open_documents>),
    // Completion
    row_cancels_as(
        row_aware(row_keyed(row_wrapped(row_read("textDocument/completion", &completion_route, "lsp.completion")), 1)),
        "completion"),
    row_keyed(row_read("completionItem/resolve", &completion_resolve_route, "lsp.completion",
                       "lsp.completion_item_resolve"),
              1),
    // Code actions
    row_aware(row_read("textDocument/codeAction", &handle_code_action_dispatch, "lsp.code_action")),
    row_read("codeAction/resolve", &handle_code_action_resolve_dispatch, "lsp.code_action", "lsp.code_action_resolve"),
    // Rename
    row_aware(row_read("textDocument/rename", &handle_rename_dispatch, "lsp.rename")),
    row_read("textDocument/prepareRename", kPrepareRename, "lsp.rename", "lsp.prepare_rename"),
    row_read("workspace/willRenameFiles", &handle_will_rename_files_dispatch, {}, "lsp.will_rename_files"),
    row_mutation("workspace/didRenameFiles", &handle_did_rename_files_dispatch, {}, "lsp.did_rename_files"),
    // Symbols and hierarchies
    row_aware(row_read("textDocument/documentSymbol", &on_document_symbol, "lsp.document_symbol")),
    row_secondary(row_read("textDocument/foldingRange", &on_folding_range, "lsp.folding_range"), &on_folding_range_text),
    row_aware(row_wrapped(row_read("workspace/symbol", &on_workspace_symbol, "lsp.workspace_symbol"))),
    row_read("workspaceSymbol/resolve", &on_workspace_symbol_resolve, "lsp.workspace_symbol", "lsp.workspace_symbol_resolve"),
    row_read("textDocument/prepareCallHierarchy", kPrepareCallHierarchy, "lsp.call_hierarchy"),
    row_aware(row_wrapped(row_read("callHierarchy/incomingCalls", kIncomingCalls, "lsp.call_hierarchy"))),
    row_aware(row_wrapped(row_read("callHierarchy/outgoingCalls", kOutgoingCalls, "lsp.call_hierarchy"))),
    row_read("textDocument/prepareTypeHierarchy", kPrepareTypeHierarchy, "lsp.type_hierarchy"),
    row_read("typeHierarchy/prepare", kPrepareTypeHierarchy, "lsp.type_hierarchy"),
    row_read("typeHierarchy/supertypes", &on_type_hierarchy_supertypes, "lsp.type_hierarchy"),
    row_read("typeHierarchy/subtypes", &on_type_hierarchy_subtypes, "lsp.type_hierarchy"),
    row_read("textDocument/moniker", kMonikers, "lsp.moniker"),
    // Editor features
    row_read("textDocument/semanticTokens/full", &handle_semantic_tokens, "lsp.semantic_tokens"),
    row_read("textDocument/semanticTokens/range", &handle_semantic_tokens_range_dispatch, "lsp.semantic_tokens"),
    row_read("inlayHint/resolve", &handle_inlay_hint_resolve_dispatch, "lsp.inlay_hint", "lsp.inlay_hint_resolve"),
    row_read("textDocument/codeLens", &handle_code_lens_dispatch, "lsp.code_lens"),
    row_read("codeLens/resolve", &handle_code_lens_resolve_dispatch, "lsp.code_lens", "lsp.code_lens_resolve"),
    row_read("textDocument/documentLink", kDocumentLinks, "lsp.document_link"),
    row_read("documentLink/resolve", &handle_document_link_resolve_dispatch, "lsp.document_link", "lsp.document_link_resolve"),
    row_read("textDocument/documentHighlight", kHighlights, "lsp.document_highlight"),
    row_read("textDocument/documentColor", kColors, "lsp.document_color"),
    row_read("textDocument/colorPresentation", &handle_color_presentation_dispatch, "lsp.document_color", "lsp.color_presentation"),
    row_read("textDocument/selectionRange", kSelectionRanges, "lsp.selection_range"),
    row_read("textDocument/linkedEditingRange", kLinkedEditing, "lsp.linked_editing_range"),
    row_read("textDocument/onTypeFormatting", kOnTypeFormatting, "lsp.on_type_formatting"),
    row_read("textDocument/inlineValue", kInlineValues, "lsp.inline_value"),
    // Formatting
    row_child_lane(row_aware(row_read("textDocument/formatting", kFormattingRoute, "lsp.formatting")),
                   &formatting_starts_child, ChildQueue::Tools),
    row_child_lane(row_read("textDocument/rangeFormatting", kRangeFormattingRoute, "lsp.range_formatting"),
                   &formatting_starts_child, ChildQueue::Tools),
    row_child_lane(row_read("textDocument/rangesFormatting", kRangesFormattingRoute, "lsp.ranges_formatting"),
                   &formatting_starts_child, ChildQueue::Tools),
    // Commands and test running
    row_child_lane(row_read("workspace/executeCommand", &handle_execute_command_dispatch, "lsp.execute_command"),
                   &execute_command_starts_child, ChildQueue::Commands),
    row_read("experimental/testDiscovery", &handle_test_discovery_dispatch),
    // AI inline completion
    row_keyed(row_read("textDocument/inlineCompletion", &inline_completion_route, "lsp.inline_completion"), 1),
    row_read("textDocument/perlInlineCompletionStream", &inline_completion_stream_route, "lsp.inline_completion",
         "experimental.perlInlineCompletionStream"),
    // Diagnostic test methods
    row_read("perl/showAst", kShowAstRoute),
    row_test_only(row_read("$/test/slowOperation", &handle_slow_operation_dispatch)),
    row_test_only(row_read("$/test/documentConfig", &on_document_config_test)),
    row_test_only(row_read("$/test/symbolIndex", &handle_symbol_index_test_dispatch)),
    // Keyed and de-duplicated as hover is, so scheduling tests need no
    // feature's answer.
    row_test_only(row_keyed(row_read("$/test/positionProbe", &handle_position_probe_test_dispatch), 0)),
    // Inlay hints
    row_aware(row_wrapped(row_read("textDocument/inlayHint", &handle_inlay_hint_dispatch, "lsp.inlay_hint"))),
    // Inline in the router
    row_kind(row_mutation("$/setTrace", &handle_set_trace_dispatch, {}, "lsp.set_trace"), RouteKind::Inline),
    // Sent by the server
    row_sent("window/logMessage", "lsp.log_message"),
    row_sent("window/showMessage", "lsp.show_message"),
    row_sent("textDocument/publishDiagnostics", "lsp.publish_diagnostics"),
    row_sent("client/registerCapability", "lsp.client_register_capability"),
    row_sent("window/workDoneProgress/create", "lsp.work_done_progress_create"),
    row_sent("$/progress", "lsp.progress lsp.work_done_progress"),
});

// The rows with their switches looked up once.
const std::array<MethodRoute, kRows.size()>& route_rows() {
  // The switches are looked up at run time, so the constexpr rows are copied into a static local
  // and completed there. The first caller builds it, and the language makes concurrent first
  // callers wait. The array never moves afterwards, which `find_route` depends on because it
  // stores pointers to these rows.
  static const auto table = [] {
    auto t = kRows;
    // Iterates by reference so that `gate` is written into the table and not into a copy. Rows
    // without a feature keep the default gate.
    for (auto& r : t)
      if (!r.feature.empty()) r.gate = lifecycle::enabled_switch(r.feature);
    return t;
  }();
  return table;
}

// Leaves out `Router` rows, which are matched before the table, and `Sent` rows, which are never
// received as requests. The test lists the accepted kinds, so a new `RouteKind` is not counted
// until it is added here.
bool row_dispatched(const MethodRoute& r) {
  return r.kind == RouteKind::Direct || r.kind == RouteKind::Wrapped || r.kind == RouteKind::Inline;
}

// Calls `visit` with the feature and each catalogue id of a row.
template <class Visit>
void for_each_route_id(const MethodRoute& r, Visit visit) {
  // The feature id comes first, then the catalogue ids from left to right. Ids are not
  // de-duplicated, within a row or across rows, so callers must tolerate repeats.
  if (!r.feature.empty()) visit(r.feature);
  std::string_view rest = r.catalogue;
  while (!rest.empty()) {
    auto space = rest.find(' ');
    // For "lsp.progress lsp.work_done_progress" the space is at 12, so the first id is the 12
    // characters before it, and removing 13 leaves the second. On that pass `space` is `npos`, and
    // `substr` takes the whole rest.
    auto id = rest.substr(0, space);
    // Two spaces in a row give an empty piece, which is skipped and not reported as an id.
    if (!id.empty()) visit(id);
    // Must come before `remove_prefix`: `npos + 1` wraps to 0, which would remove nothing and
    // repeat the last id forever.
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
}

} // namespace

// The span covers all rows, including the `Router` and `Sent` ones, so a caller that wants only
// dispatched methods must filter by kind. It points into static storage and stays valid for the
// life of the program.
std::span<const MethodRoute> route_table() { return route_rows(); }

// A result that is not null shows only that the name has a row. The row may be of the `Router` or
// `Sent` kind, have a null handler or be switched off, so callers must check those fields before
// running it.
const MethodRoute* find_route(std::string_view method) {
  // Every message is looked up several times (lane, read attributes,
  // cancellation, route): one hash of the name, no string built.
  static const auto index = [] {
    std::unordered_map<std::string_view, const MethodRoute*> by_name;
    // `route` has to be a reference: the address stored is that of the row in the static table,
    // and with a copy each pointer would dangle after its iteration. The keys are views of string
    // literals, so they stay valid as well.
    for (const auto& route : route_rows()) by_name.emplace(route.method, &route);
    return by_name;
  }();
  const auto it = index.find(method);
  return it == index.end() ? nullptr : it->second;
}

std::size_t method_table_size() {
  // Counts by kind alone. Rows that are switched off, test-only or without a handler are included,
  // so the number does not vary with the configuration. The cast turns the signed result of
  // `count_if` into the declared type.
  return static_cast<std::size_t>(std::count_if(route_rows().begin(), route_rows().end(), row_dispatched));
}

bool is_cancellation_aware(std::string_view method) {
  // An unknown method gives false, so callers need not look it up first.
  const MethodRoute* route = find_route(method);
  return route && route->cancellation_aware;
}

// An id is served as soon as one served row carries it, either as its feature or in its catalogue
// list. For example, "lsp.pull_diagnostics" belongs to both the document and the workspace pull
// rows, and one of them is enough. An id that no row carries gives false.
bool feature_served(std::string_view id) {
  for (const auto& r : route_rows()) {
    if (!r.served()) continue;
    bool found = false;
    // The visitor cannot stop the walk early, so matches are accumulated with `||`. Asking for
    // "lsp.will_create_files" matches on the first id of its row, and the plain result for
    // "lsp.file_operations" after it would otherwise overwrite that.
    for_each_route_id(r, [&](std::string_view each) { found = found || each == id; });
    if (found) return true;
  }
  return false;
}

std::vector<std::string_view> served_feature_ids() {
  // The views refer to string literals in the rows, so the returned list can outlive any request.
  std::vector<std::string_view> ids;
  for (const auto& r : route_rows())
    if (r.served()) for_each_route_id(r, [&](std::string_view id) { ids.push_back(id); });
  std::sort(ids.begin(), ids.end());
  // `unique` removes only neighbouring duplicates, so the sort must come first. Repeats are
  // normal: "lsp.text_document_sync" is collected from three rows, didOpen, didChange and
  // didClose, and appears once in the result.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Neither handler pointer is checked, so the caller must pass a primary that is not null and,
// since the variable may be set, a secondary that is not null either.
HandlerOutcome run_with_fallback(RequestContext& ctx, Handler primary, Handler secondary, HandlerArgs args) {
  // Only whether the variable is set counts, not its value. Normally the
  // main handler answers alone: its errors (bad params, a changed document,
  // a cancel) are the client's to see, never hidden behind an empty array.
  if (std::getenv("LSP_TEST_FALLBACKS") == nullptr) return primary(ctx, std::move(args));
  // The params are left in `args` and not moved out, because the primary may still need them
  // below. Missing params become an empty object for the secondary only; the primary receives them
  // as they were sent.
  HandlerArgs secondary_args{args.params ? args.params : JsonBox(nlohmann::json::object()), args.id_value};
  auto outcome = secondary(ctx, std::move(secondary_args));
  // Any outcome other than an error ends the request here, even one whose answer is an empty list.
  // On an error the secondary's outcome is dropped, and the client sees only what the primary
  // returns.
  if (outcome.kind != HandlerOutcome::Kind::Error) return outcome;
  return primary(ctx, std::move(args));
}

} // namespace vandrel::lsp
