// Root and initial-folder selection at `initialize`.
#include "lsp/protocol/lifecycle/root_selection.hpp"

#include "base/text.hpp"
#include "base/file_read.hpp"
#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "config/settings/server_config.hpp"
#include "config/project/workspace_file.hpp"
#include "lsp/protocol/reader.hpp"
#include "workspace/discovery/folder_uris.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <iterator>

namespace vandrel::lsp::lifecycle {
namespace fs = std::filesystem;
using nlohmann::json;

// Accepts plain strings and objects, keeps their order and any duplicates, and silently skips
// entries of other types.
std::vector<std::string> extract_workspace_folder_uris(const json& folders) {
  std::vector<std::string> out;
  if (!folders.is_array()) return out;
  for (const auto& v : folders) {
    if (v.is_string()) {
      out.push_back(v.get<std::string>());
    } else if (v.is_object()) {
      const auto uri = v.find("uri");
      const auto path = v.find("path");
      // "uri" wins when it is a string. Otherwise "path" is converted, so {"uri": null, "path":
      // "/srv/app"} still yields a folder.
      if (uri != v.end() && uri->is_string()) out.push_back(uri->get<std::string>());
      else if (path != v.end() && path->is_string()) out.push_back(workspace::root_path_to_file_uri(path->get<std::string>()));
    }
  }
  return out;
}

namespace {

// The first folder becomes the root. An empty array still records its source but leaves the
// folders empty and the root URI at its default.
RootSelection from_folder_array(const json& array, RootSource source, const char* message) {
  RootSelection s;
  s.source = source;
  const auto uris = extract_workspace_folder_uris(array);
  if (!uris.empty()) s.root_uri = uris.front();
  for (const auto& uri : uris) {
    spdlog::debug("{} uri={}", message, uri);
    s.folders.push_back({uri, workspace::folder_root_path(uri)});
  }
  return s;
}

} // namespace

// Candidates are tried from the most to the least specific, and the first of the right type
// returns at once: workspaceFolders, rootUri, rootPath, the initialization options, then the
// current directory.
RootSelection select_workspace_root(const json& params, const CurrentDirectory& cwd) {
  if (params.is_object()) {
    // Any array ends the search, even an empty one, so rootUri is not consulted after
    // "workspaceFolders": []. A null value is no array and lets the search go on.
    if (const auto* wf = protocol::member_at(&params, {"workspaceFolders"}); wf && wf->is_array()) {
      return from_folder_array(*wf, RootSource::WorkspaceFolders, "Initialized with workspace folder");
    }
    if (const auto* ru = protocol::member_at(&params, {"rootUri"}); ru && ru->is_string()) {
      const auto uri = ru->get<std::string>();
      spdlog::debug("Initialized with root URI root_uri={}", uri);
      return {RootSource::RootUri, {{uri, workspace::folder_root_path(uri)}}, uri};
    }
    if (const auto* rp = protocol::member_at(&params, {"rootPath"}); rp && rp->is_string()) {
      const auto path = rp->get<std::string>();
      spdlog::debug("Initialized with legacy rootPath root_path={}", path);
      const auto uri = workspace::root_path_to_file_uri(path);
      // The folder keeps the path exactly as the client sent it, not one derived back from the
      // URI.
      return {RootSource::RootPath, {{uri, path}}, uri};
    }
    if (const auto* options = protocol::member_at(&params, {"initializationOptions"})) {
      // The root comes from the options or not at all.
      if (options->is_object()) {
        if (const auto* wf = protocol::member_at(options, {"workspaceFolders"}); wf && wf->is_array()) {
          return from_folder_array(*wf, RootSource::OptionsWorkspaceFolders,
                                   "Initialized with workspace folder from initializationOptions");
        }
        if (const auto* ru = protocol::member_at(options, {"rootUri"}); ru && ru->is_string()) {
          const auto uri = ru->get<std::string>();
          spdlog::debug("Initialized with root URI from initializationOptions root_uri={}", uri);
          std::optional<std::string> root_path;
          // When the URI yields no path, the folder is still listed with its URI and an empty
          // path.
          if (auto p = workspace::source_path_from_uri_or_path(uri)) root_path = p->string();
          return {RootSource::OptionsRootUri, {{uri, root_path}}, uri};
        }
        if (const auto* rp = protocol::member_at(options, {"rootPath"}); rp && rp->is_string()) {
          const auto path = rp->get<std::string>();
          spdlog::debug("Initialized with legacy rootPath from initializationOptions root_path={}", path);
          const auto uri = workspace::root_path_to_file_uri(path);
          return {RootSource::OptionsRootPath, {{uri, std::nullopt}}, uri};
        }
      }
      // Options that hold no usable root, or are not an object, return an empty selection here, so
      // the current-directory fallback below does not apply.
      return {};
    }
  }
  std::optional<fs::path> dir;
  // A caller can supply its own source for the directory; an empty function object means the
  // process's own. Either is asked only once the params have given no answer.
  if (cwd) {
    dir = cwd();
  } else {
    // The error_code form reports a failure, such as a deleted working directory, without
    // throwing. The selection then comes back empty.
    std::error_code ec;
    auto p = fs::current_path(ec);
    if (!ec) dir = p;
  }
  if (!dir) return {};
  // A native path may hold bytes that are not UTF-8, which JSON text cannot carry, so it is made
  // valid before it becomes a URI.
  const auto uri = workspace::root_path_to_file_uri(base::lossy_utf8(dir->native()));
  spdlog::debug("Initialized with process current directory fallback cwd_uri={}", uri);
  return {RootSource::CurrentDirectory, {{uri, std::nullopt}}, uri};
}

// The order of the candidates is the precedence: the root's two names, then the environment's
// file, then the one in the home directory. The first regular file wins.
std::optional<fs::path> find_perltidy_profile(const fs::path& root, const std::optional<std::string>& perltidy_env,
                                              const std::optional<std::string>& home_env) {
  // The root's own profiles come from the checkout: each counts only as a
  // regular file inside the root, and is then named by its resolved path so
  // that perltidy, which reads it on every run, cannot be led elsewhere by a
  // link swapped in later. The user's own ($PERLTIDY, $HOME) are taken as
  // they are.
  std::vector<std::optional<fs::path>> candidates = {config::regular_file_inside(root, ".perltidyrc"),
                                                     config::regular_file_inside(root, "perltidyrc")};
  if (perltidy_env) candidates.emplace_back(fs::path(*perltidy_env));
  if (home_env) candidates.emplace_back(fs::path(*home_env) / ".perltidyrc");
  for (const auto& c : candidates) {
    std::error_code ec;
    // With the error_code form a missing or unreachable candidate counts as no match, and the loop
    // moves on to the next.
    if (c && fs::is_regular_file(*c, ec)) {
      // A path that is not valid UTF-8 ends the whole search; later candidates are not tried in
      // its place.
      if (!base::is_valid_utf8(c->native())) return std::nullopt;
      return c;
    }
  }
  return std::nullopt;
}

// Text that starts with a slash after trimming is taken as a path and not percent-decoded, so
// "/srv/a%20b" keeps its "%20". Anything else must convert as a URI or gives no path.
std::optional<std::string> root_path_of_uri(std::string_view uri) {
  const std::string_view text = base::trim(uri, base::unicode_white_space);
  if (!text.empty() && text.front() == '/') return std::string(text);
  if (auto path = base::uri_to_fs_path(text)) return path->string();
  return std::nullopt;
}

namespace {

// The whole file when it reads and is valid UTF-8.
// Regular files only, bounded: the checkout's profile may be a FIFO.
std::optional<std::string> read_utf8_text(const fs::path& path) {
  auto text = base::read_regular_file(path);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

} // namespace

// Fills the result in steps, and each early return leaves the later fields empty: no path means no
// search, and no profile means no suggestion.
RootProfile probe_root_profile(std::string_view root_uri, const std::optional<std::string>& perltidy_env,
                               const std::optional<std::string>& home_env) {
  RootProfile out;
  out.root_path = root_path_of_uri(root_uri);
  if (!out.root_path) return out;
  const auto profile = find_perltidy_profile(*out.root_path, perltidy_env, home_env);
  if (!profile) return out;
  out.profile_path = profile->string();
  // The profile path is already recorded, so a file that cannot be read or is not UTF-8 is still
  // reported, only without a suggestion.
  if (auto text = read_utf8_text(*profile)) out.suggestion = ide::compat::classify_perltidy_profile(*text).suggestion;
  return out;
}

// Presence decides, not the value: a suggested `false` for tabs overwrites a configured `true`,
// while an option the suggestion leaves unset keeps its current setting. Whatever must take
// precedence over the profile therefore has to be applied after this call.
void apply_perltidy_suggestion(const ide::compat::PerltidyNativeConfigSuggestion& s, config::ServerConfig& c) {
  if (s.maximum_line_length) c.formatting_maximum_line_length = *s.maximum_line_length;
  if (s.indent_columns) c.formatting_indent_columns = *s.indent_columns;
  if (s.tabs) c.formatting_tabs = *s.tabs;
  if (s.opening_brace_on_new_line) c.formatting_opening_brace_on_new_line = *s.opening_brace_on_new_line;
  if (s.cuddled_else) c.formatting_cuddled_else = *s.cuddled_else;
  if (s.space_after_keyword) c.formatting_space_after_keyword = *s.space_after_keyword;
  if (s.add_trailing_commas) c.formatting_add_trailing_commas = *s.add_trailing_commas;
}

} // namespace vandrel::lsp::lifecycle
