// The configuration exchange with the editor in both directions: project
// files' warnings shown, the server's own `workspace/configuration`
// requests and the editor's answers, pushed settings, and the answer to the
// editor's `workspace/configuration`. The store's work is the core's
// (server/features/configuration.cpp); this side sends and reads messages.
// Runs on the handler threads; the configuration store has its own locks.
#pragma once

#include <vector>

#include "lsp/dispatch/handler.hpp"
#include "lsp/runtime/outgoing_requests.hpp"

namespace vandrel::config { struct UserMessage; }

namespace vandrel::lsp {

// Asks the editor for the settings of every folder (when it takes the request).
void request_workspace_configuration_for_folders(LspServer& server);
// Shows the warnings of freshly loaded project files, then asks the editor
// for its per-folder settings.
void project_files_loaded(LspServer& server, const std::vector<config::UserMessage>& warnings);

// The client's answer to any of the server's requests, handed to the code
// that sent it (lsp/server/client_answers.cpp).
HandlerFunction handle_client_response_dispatch;
HandlerFunction on_did_change_configuration;
HandlerFunction on_configuration;
// "$/test/documentConfig": the include-path settings that apply to a
// document ({"uri"}), for end-to-end tests; null outside every folder.
HandlerFunction on_document_config_test;

} // namespace vandrel::lsp
