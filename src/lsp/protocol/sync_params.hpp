// Reads the parameters of the document synchronisation messages leniently
// from JSON into the records of the core's synchronisation calls
// (server/features/sync.hpp): wrong types fall back to
// their defaults, and only a missing required member is an error (-32602).
// Pure functions; no locks, no state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/types.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "server/features/sync.hpp"

namespace vandrel::lsp {

using protocol::kMissingUriMessage;
inline constexpr const char* kMissingTextMessage = "Missing required parameter: textDocument.text";

base::Result<server::OpenRequest, JsonRpcError> read_open_params(const nlohmann::json& params);

// One `TextDocumentContentChangeEvent`; the error text when it cannot be read.
base::Result<server::ContentChange, std::string> read_content_change(const nlohmann::json& value);

// Reports an element of "contentChanges" that cannot be read and is skipped.
using SkippedChange = std::function<void(std::size_t index, const std::string& error, const nlohmann::json& value)>;

// "contentChanges" read element by element; none when it is not an array.
std::optional<std::vector<server::ContentChange>> read_content_changes(const nlohmann::json* changes,
                                                                          const std::string& uri,
                                                                          const SkippedChange& skipped);

base::Result<server::ChangeRequest, JsonRpcError> read_change_params(const nlohmann::json& params,
                                                                        const SkippedChange& skipped);

// The `changes` map of a client-sent workspace edit (documents as named).
std::map<std::string, std::vector<server::ClientTextEdit>> read_workspace_edit_changes(const nlohmann::json& edit);

// Notebook notifications. A malformed required part is an error; an item
// that cannot be read is kept in place as its error (see notebook_sync.hpp).
base::Result<server::NotebookOpen, server::NotebookError> read_notebook_open(const nlohmann::json* params);
base::Result<server::NotebookChange, server::NotebookError> read_notebook_change(
    const nlohmann::json* params, const SkippedChange& skipped);
// The notebook URI of didSave and didClose.
base::Result<std::string, server::NotebookError> read_notebook_uri(const nlohmann::json* params);
std::vector<server::NotebookItem<std::string>> read_notebook_close_cells(const nlohmann::json* params);

// --- Whole messages, as the sync handlers take them. A notification
// without params reads as none (nothing to do); a missing URI or text is the
// -32602 answer. A content change that cannot be read is logged and skipped.
base::Result<std::optional<server::OpenRequest>, JsonRpcError> read_did_open(const nlohmann::json* params);
base::Result<std::optional<server::ChangeRequest>, JsonRpcError> read_did_change(const nlohmann::json* params);
// The same, moving the texts out of `params` instead of copying them: for a
// route that owns the params and looks at them no more (a whole document
// arrives in every change of a client on full synchronisation).
base::Result<std::optional<server::OpenRequest>, JsonRpcError> take_did_open(nlohmann::json* params);
base::Result<std::optional<server::ChangeRequest>, JsonRpcError> take_did_change(nlohmann::json* params);
// The text document URI of didClose and didSave.
base::Result<std::optional<std::string>, JsonRpcError> read_document_uri(const nlohmann::json* params);

using WillSaveParams = server::WillSave;
std::optional<WillSaveParams> read_will_save(const nlohmann::json* params);

struct WillSaveWaitUntilParams {
  bool given = false;
  std::string uri;
  std::optional<protocol::FormattingOptions> options; // none when unreadable
};
WillSaveWaitUntilParams read_will_save_wait_until(const nlohmann::json* params);

// A client-sent `workspace/applyEdit`: its changes, or the failure reason
// of the answer ("Invalid parameters", "Missing 'edit' field").
using ApplyEditParams = base::Result<std::map<std::string, std::vector<server::ClientTextEdit>>, std::string>;
ApplyEditParams read_apply_edit(const nlohmann::json* params);

// The notebook notifications with their errors as the -32602 answer.
struct NotebookClose {
  std::string uri;
  std::vector<server::NotebookItem<std::string>> cells;
};
// A notebook operation's error as its -32602 answer.
JsonRpcError notebook_params_error(server::NotebookError error);
base::Result<server::NotebookOpen, JsonRpcError> read_notebook_did_open(const nlohmann::json* params);
base::Result<server::NotebookChange, JsonRpcError> read_notebook_did_change(const nlohmann::json* params);
base::Result<std::string, JsonRpcError> read_notebook_did_save(const nlohmann::json* params);
base::Result<NotebookClose, JsonRpcError> read_notebook_did_close(const nlohmann::json* params);

} // namespace vandrel::lsp
