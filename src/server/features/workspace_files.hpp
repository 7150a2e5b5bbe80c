// The records of the core's workspace calls (`Core::change_workspace_folders`
// and the file operations): what the editor reports about folders and files
// on disk, as plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/refresh/refresh_controller.hpp"

namespace vandrel::server {

// Folders added to and removed from the workspace, by URI.
struct WorkspaceFolderChange {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

// The `workspace/*/refresh` requests the editor declared support for.
using ViewRefreshSupport = workspace::RefreshSupport;
// Queues one refresh request, named by its method; the error text when it
// cannot be sent.
using ViewRefreshSend = std::function<std::optional<std::string>(std::string_view method)>;

// A file watched on disk: created, changed or deleted.
enum class FileChange : std::uint8_t { Created = 1, Changed = 2, Deleted = 3 };

// What the editor's file watcher reports of one file.
struct FileEvent {
  std::string uri;
  std::int64_t type = 0; // a `FileChange`; other values are ignored
};

} // namespace vandrel::server
