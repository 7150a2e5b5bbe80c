// Choosing the workspace root and the first workspace folders from the
// `initialize` params: workspace folders, else rootUri, else rootPath, else
// the same keys inside initializationOptions, else the current directory;
// and what the chosen root brings along: its perltidy profile and the
// formatter settings that profile implies. Pure apart from the file-system
// probes and reads named below; takes no lock.
#pragma once

#include "ide/compat/perltidy_compat.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config {
struct ServerConfig;
}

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
// $HOME/.perltidyrc; the first regular file wins. The root's two count only
// when they resolve to a regular file inside the root, and are returned
// resolved.
std::optional<std::filesystem::path> find_perltidy_profile(const std::filesystem::path& root,
                                                           const std::optional<std::string>& perltidy_env,
                                                           const std::optional<std::string>& home_env);

// The root-path rule: the URI trimmed of Unicode white space is the path when
// it starts with "/", else the path of the file URI it is, else none.
std::optional<std::string> root_path_of_uri(std::string_view uri);

// What a root URI settles before any server lock is taken.
struct RootProfile {
  std::optional<std::string> root_path;
  // The chosen profile, kept even when it cannot be read.
  std::optional<std::string> profile_path;
  // Present only when the profile was read as UTF-8 text and classified.
  std::optional<ide::compat::PerltidyNativeConfigSuggestion> suggestion;
};

// Derives the root path, picks the profile (`find_perltidy_profile`) and
// classifies it. `perltidy_env` and `home_env` are the variables' values when
// they are set. Never fails: an unreadable profile gives no suggestion.
RootProfile probe_root_profile(std::string_view root_uri, const std::optional<std::string>& perltidy_env,
                               const std::optional<std::string>& home_env);

// Overwrites each formatter setting the suggestion holds a value for; the
// others stay. Malformed numbers never reach the suggestion, so they leave
// the setting as it was.
void apply_perltidy_suggestion(const ide::compat::PerltidyNativeConfigSuggestion& suggestion,
                               config::ServerConfig& settings);

} // namespace vandrel::lsp::lifecycle
