// Folder lookup: component-wise prefix matching on paths, with a textual
// match for folders whose URI names no local path.
#include "config/folders/workspace_folder_state.hpp"

#include "base/text.hpp"
#include "base/uri.hpp"
#include "config/settings/normalizers.hpp"

#include <algorithm>

namespace vandrel::config {
namespace fs = std::filesystem;
namespace {

// Picks the workspace folder that owns a document by comparing paths component by component, and
// by comparing URI text when either side has no local path. Each path is split into a list that
// drops empty and "." parts, and the length of that list also ranks nested folders. The lookups
// for a whole folder or its configuration both go through best_folder_index, so they agree on the
// winner. Nothing here reads the disk, so ".." and symbolic links are compared as written.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& s = p.native();
  // The root counts as a component, which keeps "/a" distinct from "a"; "/a//b/./c" gives "/",
  // "a", "b", "c".
  if (!s.empty() && s.front() == '/') out.emplace_back("/");
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    const std::string_view part(s.data() + start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

} // namespace

WorkspaceFolderState WorkspaceFolderState::make(std::string uri, std::optional<std::string> root_path) {
  WorkspaceFolderState f;
  f.uri = std::move(uri);
  f.root_path = std::move(root_path);
  return f;
}

std::optional<fs::path> uri_or_path_to_fs_path(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  if (t.empty()) return std::nullopt;
  // A leading '/' means a plain path, so percent signs in it are kept literally.
  if (t.front() == '/') return fs::path(std::string(t));
  return base::uri_to_fs_path(t);
}

std::optional<fs::path> folder_root_path(const WorkspaceFolderState& folder) {
  // A stored root path takes precedence over whatever the URI would give.
  if (folder.root_path) return fs::path(*folder.root_path);
  return uri_or_path_to_fs_path(folder.uri);
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  const auto a = components(path);
  const auto b = components(prefix);
  // The size test must come first, because std::equal does not check the end of `a`. "/w/a" is a
  // prefix of "/w/a/f" but not of "/w/ab".
  return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool workspace_folder_matches_doc_uri(const WorkspaceFolderState& folder, std::string_view doc_uri) {
  const auto doc = uri_or_path_to_fs_path(doc_uri);
  const auto root = folder_root_path(folder);
  if (doc && root) return path_starts_with(*doc, *root);
  const std::string_view stripped = strip_trailing_slashes(folder.uri);
  if (doc_uri == folder.uri || doc_uri == stripped) return true;
  // The slash after the prefix stops "x:/a" from claiming "x:/ab"; the size test keeps that index
  // in range.
  return doc_uri.size() > stripped.size() && doc_uri.starts_with(stripped) && doc_uri[stripped.size()] == '/';
}

std::optional<std::size_t> best_folder_index(std::span<const WorkspaceFolderState> folders, std::string_view doc_uri) {
  std::optional<std::size_t> best;
  std::size_t best_depth = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!workspace_folder_matches_doc_uri(folders[i], doc_uri)) continue;
    std::size_t depth = 0;
    if (auto root = folder_root_path(folders[i])) {
      depth = components(*root).size();
    } else {
      const auto stripped = strip_trailing_slashes(folders[i].uri);
      depth = static_cast<std::size_t>(std::count(stripped.begin(), stripped.end(), '/'));
    }
    // The deepest match wins: for "/w/a/f", folder "/w/a" (depth 3) beats "/w" (depth 2). On equal
    // depth the later folder wins, so a duplicate replaces the earlier entry.
    if (!best || depth >= best_depth) {
      best = i;
      best_depth = depth;
    }
  }
  return best;
}

std::optional<WorkspaceFolderState> folder_for_doc_uri(std::span<const WorkspaceFolderState> folders,
                                                       std::string_view doc_uri) {
  if (auto i = best_folder_index(folders, doc_uri)) return folders[*i];
  return std::nullopt;
}

std::optional<WorkspaceConfig> config_for_doc(std::span<const WorkspaceFolderState> folders, std::string_view doc_uri) {
  if (auto i = best_folder_index(folders, doc_uri)) return folders[*i].workspace_config;
  return std::nullopt;
}

std::vector<std::string> workspace_folder_uris(std::span<const WorkspaceFolderState> folders) {
  std::vector<std::string> out;
  out.reserve(folders.size());
  for (const auto& f : folders) out.push_back(f.uri);
  return out;
}

} // namespace vandrel::config
