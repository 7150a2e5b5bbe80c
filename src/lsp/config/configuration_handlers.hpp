// The configuration exchange with the editor in both directions: project
// files applied with their warnings shown, the server's own
// `workspace/configuration` requests and the editor's answers, pushed
// settings, and the answer to the editor's `workspace/configuration`.
// Runs on the handler threads; the configuration store has its own locks.
#pragma once

#include "lsp/dispatch/handler.hpp"
#include "lsp/runtime/outgoing_requests.hpp"

namespace vandrel::lsp {

// Asks the editor for the settings of every folder (when it takes the request).
void request_workspace_configuration_for_folders(LspServer& server);
// Loads every folder's `.vandrel.toml`, shows the warnings of broken ones,
// then asks the editor for its per-folder settings.
void apply_project_files(LspServer& server);
// The editor's answer to one of the server's `workspace/configuration` requests.
void apply_configuration_answer(LspServer& server, const ClientAnswer& answer);

// The client's answer to any of the server's requests, handed to the code
// that sent it (lsp/server/client_answers.cpp).
HandlerOutcome handle_client_response_dispatch(RequestContext& ctx, HandlerArgs args);
HandlerOutcome handle_did_change_configuration_dispatch(RequestContext& ctx, HandlerArgs args);
HandlerOutcome handle_configuration_dispatch(RequestContext& ctx, HandlerArgs args);
// "$/test/documentConfig": the include-path settings that apply to a
// document ({"uri"}), for end-to-end tests; null outside every folder.
HandlerOutcome handle_document_config_test_dispatch(RequestContext& ctx, HandlerArgs args);

} // namespace vandrel::lsp
