// The rename requests' params as the core's records, and the core's rename
// records as protocol JSON: prepareRename's range, the rename's
// WorkspaceEdit (versioned `documentChanges` for a client that declares
// them, else `changes`) or its error, the decision receipt, and the file
// renames' params and edit. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/json_box.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "server/features/rename.hpp"

namespace vandrel::lsp::protocol {

// The document and position of a rename request or refactoring command's
// argument, or -32602 with the position reader's text.
base::Result<server::PositionQuery, JsonRpcError> read_versioned_position(const nlohmann::json* params);
// prepareRename: none for a request without params; else the document and
// position, or -32602 with the position reader's text.
base::Result<std::optional<server::PositionQuery>, JsonRpcError> read_prepare_rename_params(
    const nlohmann::json* params);
// rename: params that are no object, a missing document or position, or a
// "newName" that is no string are -32602 errors, checked in that order.
base::Result<server::RenameQuery, JsonRpcError> read_rename_params(const nlohmann::json* params);
// The "files" of a file-operation params object as (oldUri, newUri) pairs,
// entries that lack either string skipped; none when the list is missing.
std::optional<std::vector<std::pair<std::string, std::string>>> read_renamed_files(const nlohmann::json* params);

// {"range", "placeholder"}, or null.
nlohmann::json prepare_rename_json(const std::optional<server::PrepareRenameResult>& found);
// The rename's answer by its status: the edit; null (no symbol, or no
// document); an empty edit (a refusal); -32602 (a refused name, an
// ambiguous identity) or -32803 (an index that cannot back it).
base::Result<JsonBox, JsonRpcError> rename_result(const std::optional<server::RenameAnswer>& answer,
                                                  bool document_changes);
// {"changes": {uri: [TextEdit]}} of the planned files.
nlohmann::json rename_changes_json(const std::vector<ide::rename::RenameFileEdits>& files);
// The "rename" provider's decision receipt for the request at `at`.
JsonBox rename_receipt(const server::PositionQuery& at, const server::RenameAnswer& answer);
// The file renames' {"changes"}: each edit replaces one whole line.
JsonBox file_rename_edit(const server::FileRenamePlan& plan);

} // namespace vandrel::lsp::protocol
