// The records of the core's workspace calls (`Core::change_workspace_folders`
// and the file operations): what the editor reports about folders and files
// on disk, as plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::server {

// Folders added to and removed from the workspace, by URI.
struct WorkspaceFolderChange {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

// A file watched on disk: created, changed or deleted.
enum class FileChange : std::uint8_t { Created = 1, Changed = 2, Deleted = 3 };

} // namespace vandrel::server
