// Reading the params of the workspace notifications and requests the
// lifecycle handles (folder changes, watched files, file operations), and
// the text edits that turn one text into another line by line. Lenient:
// malformed params read as "nothing to do", never as an error.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/json_box.hpp"
#include "server/features/workspace_files.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp::lifecycle {

using server::WorkspaceFolderChange;
// None without params, for a non-object or without "event"; lists of the
// wrong type read as empty.
std::optional<WorkspaceFolderChange> read_workspace_folder_change(const nlohmann::json& params);
std::optional<WorkspaceFolderChange> read_workspace_folder_change(const nlohmann::json* params);

using server::FileEvent;
// The "changes" list (also inside a one-element array); none when it cannot
// be read, which the handler logs as "Failed to parse didChangeWatchedFiles params".
std::optional<std::vector<FileEvent>> read_watched_file_changes(const nlohmann::json& params);
// The notification's params: whether it had any, and their changes.
struct WatchedFilesParams {
  bool given = false;
  std::optional<std::vector<FileEvent>> changes;
};
WatchedFilesParams read_watched_files_params(const nlohmann::json* params);

// The string "uri" of every object entry of "files"; none when params is not
// an object or "files" is not an array.
std::optional<std::vector<std::string>> read_file_operation_uris(const nlohmann::json& params);
std::optional<std::vector<std::string>> read_file_operation_uris(const nlohmann::json* params);

// The string "token" of `window/workDoneProgress/cancel`, or none.
std::optional<std::string> read_progress_cancel_token(const nlohmann::json* params);

// {"changes": {}}: the answer of willCreateFiles and willDeleteFiles.
JsonBox empty_workspace_edit();

// One edit per line index whose line differs between the texts (lines split
// at "\n", paired up to the shorter list), replacing the whole old line.
nlohmann::json changed_line_text_edits(std::string_view old_text, std::string_view new_text);

} // namespace vandrel::lsp::lifecycle
