// Root-path and folder-membership rules shared by initialize, folder
// changes and the indexing run.
#include "workspace/discovery/folder_uris.hpp"

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>

namespace vandrel::workspace {
namespace fs = std::filesystem;
namespace {

// Turns workspace root text into file URIs or paths, picks the include directories discovery must
// re-admit, and tests whether a URI lies in a folder. Text is sorted by how it begins, with a
// slash or "file:", and the base URI functions convert the rest. The allowlist is built from path
// components, the same unit discovery matches it by.
bool starts_with_file_scheme(std::string_view s) {
  if (s.size() < 5) return false;
  static constexpr std::string_view kFile = "file:";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFile[i]) return false;
  }
  return true;
}

} // namespace

std::string root_path_to_file_uri(std::string_view text) {
  if (starts_with_file_scheme(text)) return std::string(text);
  std::string path(text);
  // A path that starts with "/" keeps its backslashes, since they are legal in POSIX file names;
  // "C:\w" becomes "/C:/w".
  if (path.empty() || path.front() != '/') {
    std::replace(path.begin(), path.end(), '\\', '/');
    path.insert(path.begin(), '/');
  }
  if (auto url = base::absolute_path_to_file_url(fs::path(path))) return *url;
  // When the conversion yields nothing, the path is appended as it is, without percent-encoding,
  // so the caller still gets a URI.
  return "file://" + path;
}

std::optional<fs::path> source_path_from_uri_or_path(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.empty()) return std::nullopt;
  if (starts_with_file_scheme(t)) return base::uri_to_fs_path(t);
  if (t.front() == '/') return fs::path(std::string(t));
  // Legacy Windows forms (C:\x) become file URIs first.
  return base::uri_to_fs_path(t);
}

std::optional<std::string> folder_root_path(std::string_view uri) {
  const std::string_view t = base::trim(uri);
  if (!t.empty() && t.front() == '/') return std::string(t);
  if (auto p = base::uri_to_fs_path(t)) return p->string();
  return std::nullopt;
}

DiscoveryIncludeAllowlist include_path_allowlist(const fs::path& root, const std::vector<std::string>& include_paths) {
  DiscoveryIncludeAllowlist out;
  for (const auto& inc : include_paths) {
    fs::path candidate(inc);
    if (!inc.empty() && inc.front() == '/') {
      // With root /w, /w/local/lib becomes local/lib, while /x/lib becomes ../x/lib and is passed
      // over.
      const fs::path rel = candidate.lexically_relative(root);
      const auto first = rel.begin();
      // Only an absolute path under the root is usable, as its remainder.
      if (rel.empty() || (first != rel.end() && *first == "..")) continue;
      candidate = rel;
    }
    fs::path rebuilt;
    bool dropped = false;
    bool any_skipped = false;
    for (const auto& part : candidate) {
      const std::string& c = part.native();
      if (c.empty() || c == ".") continue;
      // Any ".." drops the whole entry, even one like a/../local that would stay below the root.
      if (c == ".." || c == "/") {
        dropped = true;
        break;
      }
      rebuilt /= part;
      if (base::is_valid_utf8(c) && is_skipped_dir_name(c)) any_skipped = true;
    }
    // An entry without a skipped name, such as lib, needs no re-admission because discovery enters
    // it anyway. The root itself leaves nothing in rebuilt.
    if (dropped || rebuilt.empty() || !any_skipped) continue;
    if (std::find(out.paths.begin(), out.paths.end(), rebuilt) == out.paths.end()) out.paths.push_back(rebuilt);
  }
  return out;
}

bool uri_is_under_folder(std::string_view folder_uri, std::string_view uri) {
  std::string_view folder = folder_uri;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty() || uri.size() < folder.size() || uri.substr(0, folder.size()) != folder) return false;
  if (uri.size() == folder.size()) return true;
  // "file:///" itself ends in "/": everything below it is inside.
  return folder.back() == '/' || uri[folder.size()] == '/';
}


} // namespace vandrel::workspace
