/*
 * Turns a document's include entries into two ordered lists of directories, one for project roots
 * and one for the interpreter's, and supplies a purely textual path key. Each entry is dispatched
 * on its kind, resolved to a path and added through one helper that drops repeats, so the first
 * spelling met keeps its place. The two lists are de-duplicated separately, so a directory may
 * stand in both. Whether the interpreter's list is to be used is told by a flag, apart from its
 * contents.
 */
#include "ide/completion/roots/module_roots.hpp"

#include <algorithm>

#include "base/file_read.hpp"
#include "base/utf8.hpp"

#include <system_error>

namespace vandrel::ide::completion {

namespace {

// Paths with the same components are one root: repeated or trailing
// separators and "." components after the first make no difference.
std::vector<std::string> mr_components(const std::filesystem::path& p) {
  std::vector<std::string> parts;
  bool first = true;
  for (const auto& part : p) {
    const std::string s = part.string();
    // "/a/./b/" and "/a/b" both give "/", "a", "b". A leading "." is kept, so "./lib" and "lib"
    // stay distinct, and ".." is not resolved.
    if (s.empty() || (s == "." && !first)) {
      first = false;
      continue;
    }
    parts.push_back(s);
    first = false;
  }
  return parts;
}

// `keys` runs parallel to `list`, so both must be passed as the same pair on every call.
void mr_add(std::vector<std::filesystem::path>& list, std::vector<std::vector<std::string>>& keys,
            std::filesystem::path p) {
  auto key = mr_components(p);
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  keys.push_back(std::move(key));
  list.push_back(std::move(p));
}

} // namespace

std::filesystem::path completion_path_for_inc_root(const perl::IncRoot& entry, const std::filesystem::path& base) {
  if (entry.kind == perl::IncRootKind::LexicalRelative || entry.kind == perl::IncRootKind::WorkspaceRelative) {
    if (!entry.path.empty() && entry.path[0] == '/') return entry.path;
    // With base "/w", "lib" gives "/w/lib"; an empty entry gives the base itself.
    return base / entry.path;
  }
  if (entry.path.empty()) return {};
  return entry.path;
}

ModuleCompletionRoots module_completion_roots(const std::optional<config::EffectiveIncContext>& context,
                                              const FolderSystemInc& folder_system_inc) {
  ModuleCompletionRoots out;
  if (!context) return out;
  std::vector<std::vector<std::string>> root_keys, system_keys;
  const bool in_folder = context->folder_uri.has_value();
  // A relative directory (a `use lib` in the checkout, or a workspace-relative
  // setting) is walked only while it resolves inside the workspace root, as
  // module resolution confines it: `use lib '..'` or a link to elsewhere
  // would list the neighbours' files.
  std::optional<base::PathRoots> workspace;
  std::vector<std::string> refused;
  const auto add_relative = [&](const perl::IncRoot& entry) {
    auto path = completion_path_for_inc_root(entry, context->workspace_root);
    // Absolute entries skip the confinement test below, which concerns relative ones.
    if (!entry.path.empty() && entry.path[0] == '/') {
      mr_add(out.roots, root_keys, std::move(path));
      return;
    }
    // Built at the first relative entry and reused for the later ones.
    if (!workspace) workspace.emplace(std::vector<std::filesystem::path>{context->workspace_root});
    std::error_code ec;
    // A path that does not exist is not refused; it is added like the others.
    if (std::filesystem::exists(path, ec) && !workspace->contains(path)) {
      refused.push_back(entry.path);
      return;
    }
    mr_add(out.roots, root_keys, std::move(path));
  };
  for (const auto& entry : context->entries) {
    switch (entry.kind) {
    case perl::IncRootKind::LexicalRelative: add_relative(entry); break;
    // Collected even when the system @INC is off; the flag set after the loop decides.
    case perl::IncRootKind::InterpreterStartup: mr_add(out.system_roots, system_keys, entry.path); break;
    case perl::IncRootKind::WorkspaceRelative:
      if (in_folder) add_relative(entry);
      break;
    default:
      if (in_folder) mr_add(out.roots, root_keys, completion_path_for_inc_root(entry, context->workspace_root));
      break;
    }
  }
  out.refused = std::move(refused);
  out.system_roots_enabled = context->use_system_inc;
  if (!in_folder && !context->use_system_inc && folder_system_inc) {
    out.system_roots_enabled = false;
    if (auto paths = folder_system_inc()) {
      out.system_roots_enabled = true;
      // Folder paths follow any startup entries already listed, less repeats.
      for (const auto& p : *paths) mr_add(out.system_roots, system_keys, p);
    }
  }
  return out;
}

std::string lexical_path_key(std::string_view path_bytes) {
  std::string s = base::lossy_utf8(path_bytes);
  std::replace(s.begin(), s.end(), '\\', '/');
  std::string once;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "/./") == 0) {
      once += '/';
      i += 3;
    } else {
      once += s[i++];
    }
  }
  while (once.size() >= 2 && once.compare(once.size() - 2, 2, "/.") == 0) once.resize(once.size() - 2);
  while (!once.empty() && once.back() == '/') once.pop_back();
  // The root "/" ends up as an empty key.
  return once;
}

} // namespace vandrel::ide::completion
