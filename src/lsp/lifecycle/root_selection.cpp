// Root and initial-folder selection at `initialize`.
#include "lsp/lifecycle/root_selection.hpp"

#include "base/utf8.hpp"
#include "lsp/lifecycle/json_path.hpp"
#include "workspace/folder_uris.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vandrel::lsp::lifecycle {
namespace fs = std::filesystem;
using nlohmann::json;

// Turns the `initialize` params into one root and the first folders, and separately locates a
// perltidy profile. The root search goes down a ladder of keys and returns at the first one of the
// right JSON type, so later keys are not merged in. Both folder arrays, top-level and in the
// options, pass through the same helper, which makes the first usable URI the root. The source
// field records which rung answered.
std::vector<std::string> extract_workspace_folder_uris(const json& folders) {
  std::vector<std::string> out;
  if (!folders.is_array()) return out;
  for (const auto& v : folders) {
    if (v.is_string()) {
      out.push_back(v.get<std::string>());
    } else if (v.is_object()) {
      const auto uri = v.find("uri");
      const auto path = v.find("path");
      if (uri != v.end() && uri->is_string()) out.push_back(uri->get<std::string>());
      else if (path != v.end() && path->is_string()) out.push_back(workspace::root_path_to_file_uri(path->get<std::string>()));
    }
  }
  return out;
}

namespace {

RootSelection from_folder_array(const json& array, RootSource source, const char* message) {
  RootSelection s;
  s.source = source;
  const auto uris = extract_workspace_folder_uris(array);
  // An array with no usable entry still returns its source, with no folders and no root; the
  // caller's ladder does not go on to rootUri.
  if (!uris.empty()) s.root_uri = uris.front();
  for (const auto& uri : uris) {
    spdlog::debug("{} uri={}", message, uri);
    s.folders.push_back({uri, workspace::folder_root_path(uri)});
  }
  return s;
}

} // namespace

RootSelection select_workspace_root(const json& params, const CurrentDirectory& cwd) {
  if (params.is_object()) {
    // Only an array settles it: `"workspaceFolders": null` falls through to rootUri, while `[]`
    // stops here.
    if (const auto* wf = json_at(params, {"workspaceFolders"}); wf && wf->is_array()) {
      return from_folder_array(*wf, RootSource::WorkspaceFolders, "Initialized with workspace folder");
    }
    if (const auto* ru = json_at(params, {"rootUri"}); ru && ru->is_string()) {
      const auto uri = ru->get<std::string>();
      spdlog::debug("Initialized with root URI root_uri={}", uri);
      return {RootSource::RootUri, {{uri, workspace::folder_root_path(uri)}}, uri};
    }
    if (const auto* rp = json_at(params, {"rootPath"}); rp && rp->is_string()) {
      const auto path = rp->get<std::string>();
      spdlog::debug("Initialized with legacy rootPath root_path={}", path);
      const auto uri = workspace::root_path_to_file_uri(path);
      // The folder keeps the path exactly as the client sent it, not one derived back from the
      // URI.
      return {RootSource::RootPath, {{uri, path}}, uri};
    }
    // The key's mere presence closes the ladder, since json_at also returns a pointer for a JSON
    // null. With `"initializationOptions": null` or `{}` the result is the default selection,
    // source None, and the current directory is not tried.
    if (const auto* options = json_at(params, {"initializationOptions"})) {
      // The root comes from the options or not at all.
      if (options->is_object()) {
        if (const auto* wf = json_at(*options, {"workspaceFolders"}); wf && wf->is_array()) {
          return from_folder_array(*wf, RootSource::OptionsWorkspaceFolders,
                                   "Initialized with workspace folder from initializationOptions");
        }
        if (const auto* ru = json_at(*options, {"rootUri"}); ru && ru->is_string()) {
          const auto uri = ru->get<std::string>();
          spdlog::debug("Initialized with root URI from initializationOptions root_uri={}", uri);
          std::optional<std::string> root_path;
          // A URI that gives no source path still becomes the root and a folder, just without a
          // root_path.
          if (auto p = workspace::source_path_from_uri_or_path(uri)) root_path = p->string();
          return {RootSource::OptionsRootUri, {{uri, root_path}}, uri};
        }
        if (const auto* rp = json_at(*options, {"rootPath"}); rp && rp->is_string()) {
          const auto path = rp->get<std::string>();
          spdlog::debug("Initialized with legacy rootPath from initializationOptions root_path={}", path);
          const auto uri = workspace::root_path_to_file_uri(path);
          // Unlike the top-level rootPath, this folder carries no root_path, only the URI.
          return {RootSource::OptionsRootPath, {{uri, std::nullopt}}, uri};
        }
      }
      return {};
    }
  }
  std::optional<fs::path> dir;
  // A supplied query is final: when it returns nothing, the process directory is not asked
  // instead.
  if (cwd) {
    dir = cwd();
  } else {
    std::error_code ec;
    // The error_code form keeps a failing query, such as a deleted working directory, from
    // throwing; it ends as an empty selection.
    auto p = fs::current_path(ec);
    if (!ec) dir = p;
  }
  if (!dir) return {};
  // A native path is raw bytes that need not be UTF-8, so it is converted before it becomes URI
  // text.
  const auto uri = workspace::root_path_to_file_uri(base::lossy_utf8(dir->native()));
  spdlog::debug("Initialized with process current directory fallback cwd_uri={}", uri);
  return {RootSource::CurrentDirectory, {{uri, std::nullopt}}, uri};
}

std::optional<fs::path> find_perltidy_profile(const fs::path& root, const std::optional<std::string>& perltidy_env,
                                              const std::optional<std::string>& home_env) {
  // The order is the precedence: the root's own files beat both environment variables.
  std::vector<fs::path> candidates = {root / ".perltidyrc", root / "perltidyrc"};
  if (perltidy_env) candidates.emplace_back(*perltidy_env);
  if (home_env) candidates.push_back(fs::path(*home_env) / ".perltidyrc");
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) {
      // The first regular file ends the search even when its path is not valid UTF-8: the answer
      // is then none, and later candidates are not tried.
      if (!base::is_valid_utf8(c.native())) return std::nullopt;
      return c;
    }
  }
  return std::nullopt;
}

} // namespace vandrel::lsp::lifecycle
