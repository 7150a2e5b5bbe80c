// Every feature handler the route table names. A handler is a few lines:
// its params record (read in lsp/protocol/) to one call on the core
// (server/features/) to the protocol record its route writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/formatting.hpp"
#include "lsp/protocol/hover.hpp"
#include "lsp/protocol/lifecycle/workspace_params.hpp"
#include "lsp/protocol/navigation.hpp"
#include "lsp/protocol/sync_params.hpp"

namespace vandrel::lsp {

// Synchronisation (mutation queue; applyEdit a read serialised by the
// store's writer lock), and the client's answers.
void on_did_open(RequestContext& ctx, const server::OpenRequest& request);
void on_did_change(RequestContext& ctx, const server::ChangeRequest& request);
void on_did_close(RequestContext& ctx, const std::string& uri);
void on_did_save(RequestContext& ctx, const std::string& uri);
HandlerOutcome on_will_save_wait_until(RequestContext& ctx, const WillSaveWaitUntilParams& params);
HandlerOutcome on_apply_edit(RequestContext& ctx, const ApplyEditParams& params);
HandlerOutcome on_notebook_did_open(RequestContext& ctx, const server::NotebookOpen& open);
HandlerOutcome on_notebook_did_change(RequestContext& ctx, const server::NotebookChange& change);
void on_notebook_did_save(RequestContext& ctx, const std::string& notebook_uri);
HandlerOutcome on_notebook_did_close(RequestContext& ctx, const NotebookClose& close);
HandlerFunction handle_client_response_dispatch; // lsp/server/client_answers.cpp

// Navigation; the text-only answers are lenient, never an error.
using NavigationAnswer = base::Result<protocol::NavigationTargets, JsonRpcError>;
NavigationAnswer on_definition(RequestContext& ctx, const server::PositionQuery& q);
NavigationAnswer on_references(RequestContext& ctx, const server::ReferencesQuery& query);
NavigationAnswer on_declaration(RequestContext& ctx, const server::PositionQuery& q);
NavigationAnswer on_type_definition(RequestContext& ctx, const server::PositionQuery& q);
NavigationAnswer on_implementation(RequestContext& ctx, const server::PositionQuery& q);

// Completion and its resolve; inline completion, plain and streamed.
HandlerFunction completion_route, completion_resolve_route;
HandlerFunction inline_completion_route, inline_completion_stream_route;

// Formatting.
using FormattingAnswer = base::Result<std::vector<protocol::TextEdit>, JsonRpcError>;
FormattingAnswer on_formatting(RequestContext& ctx, const protocol::DocumentFormattingParams& params);
FormattingAnswer on_range_formatting(RequestContext& ctx, const protocol::DocumentRangeFormattingParams& params);
FormattingAnswer on_ranges_formatting(RequestContext& ctx, const protocol::DocumentRangesFormattingParams& params);

// Code actions and their resolve.
HandlerFunction handle_code_action_dispatch, handle_code_action_resolve_dispatch;

// Rename, and the file renames.
HandlerFunction handle_rename_dispatch;
HandlerFunction handle_will_rename_files_dispatch, handle_did_rename_files_dispatch;

// Semantic tokens (the full request records its decision), inlay hints.
HandlerFunction handle_semantic_tokens, handle_semantic_tokens_range_dispatch;
HandlerFunction handle_inlay_hint_dispatch, handle_inlay_hint_resolve_dispatch;

// The editor features that are more than one core call (the others are
// the route table's query routes).
HandlerFunction handle_code_lens_dispatch, handle_code_lens_resolve_dispatch;
HandlerFunction handle_document_link_resolve_dispatch, handle_color_presentation_dispatch;

// Symbols and hierarchies (`_text`: folding by the line heuristic alone).
HandlerFunction on_document_symbol, on_folding_range, on_folding_range_text;
HandlerFunction on_workspace_symbol, on_workspace_symbol_resolve;
HandlerFunction on_type_hierarchy_supertypes, on_type_hierarchy_subtypes;

// The workspace (malformed params mean nothing to do); configuration.
using FileOperationUris = std::optional<std::vector<std::string>>;
void on_did_change_workspace_folders(RequestContext& ctx, const std::optional<server::WorkspaceFolderChange>& change);
void on_did_change_watched_files(RequestContext& ctx, const lifecycle::WatchedFilesParams& params);
HandlerOutcome on_will_create_files(RequestContext& ctx, const FileOperationUris& uris);
HandlerOutcome on_will_delete_files(RequestContext& ctx, const FileOperationUris& uris);
void on_progress_cancel(RequestContext& ctx, const std::optional<std::string>& token);
HandlerFunction on_did_change_configuration, on_configuration;

} // namespace vandrel::lsp
