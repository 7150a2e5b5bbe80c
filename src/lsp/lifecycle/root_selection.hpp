// Choosing the workspace root and the first workspace folders from the
// `initialize` params: workspace folders, else rootUri, else rootPath, else
// the same keys inside initializationOptions, else the current directory.
// Pure apart from the current-directory query it is given.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::lsp::lifecycle {

// The folder URIs of a JSON array of workspace folders: a string as is, an
// object's string "uri", else its string "path" as a file URI; others skipped.
std::vector<std::string> extract_workspace_folder_uris(const nlohmann::json& folders);

enum class RootSource {
  WorkspaceFolders,
  RootUri,
  RootPath,
  OptionsWorkspaceFolders,
  OptionsRootUri,
  OptionsRootPath,
  CurrentDirectory,
  None,
};

struct InitialFolder {
  std::string uri; // exactly as received
  std::optional<std::string> root_path;
};

struct RootSelection {
  RootSource source = RootSource::None;
  std::vector<InitialFolder> folders;
  std::optional<std::string> root_uri; // what set_root_uri is called with
};

using CurrentDirectory = std::function<std::optional<std::filesystem::path>()>;

// `params` is the request's params (the caller skips this for a request
// without params). `cwd` defaults to the process's current directory.
RootSelection select_workspace_root(const nlohmann::json& params, const CurrentDirectory& cwd = {});

// The formatter profile of a root: .perltidyrc, perltidyrc, $PERLTIDY,
// $HOME/.perltidyrc; the first regular file wins.
std::optional<std::filesystem::path> find_perltidy_profile(const std::filesystem::path& root,
                                                           const std::optional<std::string>& perltidy_env,
                                                           const std::optional<std::string>& home_env);

} // namespace vandrel::lsp::lifecycle
