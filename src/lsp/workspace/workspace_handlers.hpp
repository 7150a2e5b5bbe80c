// Handlers of the workspace notifications and requests: folder changes,
// watched files, file creation and deletion, progress cancellation. Folder
// changes, watched files and the did-notifications run on the mutation
// queue; the will-requests run as reads and change nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/dispatch/handler.hpp"
#include "workspace/discovery/module_names.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::lsp {

HandlerFunction handle_did_change_workspace_folders_dispatch;
HandlerFunction handle_did_change_watched_files_dispatch;
HandlerFunction handle_will_create_files_dispatch;
HandlerFunction handle_did_create_files_dispatch;
HandlerFunction handle_will_delete_files_dispatch;
HandlerFunction handle_did_delete_files_dispatch;
HandlerFunction handle_progress_cancel_dispatch;

// One deleted file that other files depend on: its short name, how many
// dependents it has, and the short names of the first three.
struct DeleteWarning {
  std::string name;
  std::size_t count = 0;
  std::vector<std::string> preview;
};

// The modules a file defines: the one its location implies and the
// packages, classes and roles it declares.
std::set<std::string> collect_delete_target_module_names(const workspace::WorkspaceIndex& index, std::string_view uri);
// One warning per file of `uris` that other files (indexed or open, and not
// deleted with it) depend on: through `use`/`require` of a module it
// defines, through naming such a module in an open document's text, or
// through referring to a name it declares. `open_documents` pairs each open
// document's key with its current text.
std::vector<DeleteWarning> find_delete_warnings(const workspace::WorkspaceIndex& index,
                                                const std::vector<std::string>& uris,
                                                const std::vector<std::pair<std::string, std::string>>& open_documents);
// The one message shown for the warnings, or none when there are none.
std::optional<std::string> delete_warning_message(const std::vector<DeleteWarning>& warnings);

// The names a deleted file goes by in the warning: the module its location
// implies and its last path segment.
using workspace::path_to_module_name;
using workspace::short_uri;

} // namespace vandrel::lsp
