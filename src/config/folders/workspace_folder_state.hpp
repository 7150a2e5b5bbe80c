// `WorkspaceFolderState`: one workspace folder of the server's ordered list,
// with its project file and include-path settings, and the folder lookup
// rules (which folder holds a document). The caller holds the folder-list
// lock around every function here; none of them calls out.
#pragma once

#include "config/project/project_config.hpp"
#include "config/settings/workspace_config.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config {

struct WorkspaceFolderState {
  std::string uri;                              // as the editor sent it; the folder's identity
  std::optional<std::string> root_path;         // recorded file-system root, when known
  std::optional<ProjectConfig> project_config;  // the last project file that loaded
  WorkspaceConfig workspace_config;             // rebuilt, never edited in place

  static WorkspaceFolderState make(std::string uri, std::optional<std::string> root_path = std::nullopt);
};

// Trimmed; a text beginning with `/` is a path as it stands, anything else
// must be a usable `file` URI.
std::optional<std::filesystem::path> uri_or_path_to_fs_path(std::string_view text);

// The recorded root path, else the URI converted.
std::optional<std::filesystem::path> folder_root_path(const WorkspaceFolderState& folder);

// Whether `path` starts with `prefix`, whole components (empty and `.`
// components ignored, so trailing slashes do not matter).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

bool workspace_folder_matches_doc_uri(const WorkspaceFolderState& folder, std::string_view doc_uri);

// The deepest matching folder, the later one on a tie.
std::optional<std::size_t> best_folder_index(std::span<const WorkspaceFolderState> folders, std::string_view doc_uri);
std::optional<WorkspaceFolderState> folder_for_doc_uri(std::span<const WorkspaceFolderState> folders,
                                                       std::string_view doc_uri);
std::optional<WorkspaceConfig> config_for_doc(std::span<const WorkspaceFolderState> folders, std::string_view doc_uri);
std::vector<std::string> workspace_folder_uris(std::span<const WorkspaceFolderState> folders);

} // namespace vandrel::config
