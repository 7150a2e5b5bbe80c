// Handlers of the workspace notifications and requests: folder changes,
// watched files, file creation and deletion, progress cancellation. Folder
// changes, watched files and the did-notifications run on the mutation
// queue; the will-requests run as reads and change nothing.
#pragma once

#include <string>
#include <string_view>

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_did_change_workspace_folders_dispatch(LspServer& server, HandlerArgs args);
HandlerOutcome handle_did_change_watched_files_dispatch(LspServer& server, HandlerArgs args);
HandlerOutcome handle_will_create_files_dispatch(LspServer& server, HandlerArgs args);
HandlerOutcome handle_did_create_files_dispatch(LspServer& server, HandlerArgs args);
HandlerOutcome handle_will_delete_files_dispatch(LspServer& server, HandlerArgs args);
HandlerOutcome handle_did_delete_files_dispatch(LspServer& server, HandlerArgs args);
HandlerOutcome handle_progress_cancel_dispatch(LspServer& server, HandlerArgs args);

// The module name a file's location implies ("lib/Foo/Bar.pm" -> Foo::Bar;
// otherwise the last path segment); empty when the text has no path.
std::string path_to_module_name(std::string_view uri);
// The last path segment of a URL, else the URI itself.
std::string short_uri(std::string_view uri);

} // namespace vandrel::lsp
