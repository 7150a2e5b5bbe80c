/*
 * Gives a set of workspace roots a class and a hash that do not depend on the order of the
 * folders, and turns native paths into text.
 */
#include "lsp/decisions/workspace_fingerprint.hpp"

#include "base/md5.hpp"
#include "base/utf8.hpp"

#include <algorithm>

namespace vandrel::lsp {

WorkspaceRootFingerprint workspace_root_fingerprint(std::vector<std::string> roots) {
  WorkspaceRootFingerprint out;
  out.root_class = roots.empty() ? "none" : roots.size() == 1 ? "single_root" : "multi_root";
  if (roots.empty()) return out;
  // Comes before the sort, as the separator's byte affects the order and so the hash.
  for (auto& root : roots) std::replace(root.begin(), root.end(), '\\', '/');
  std::stable_sort(roots.begin(), roots.end());
  std::string joined;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i) joined += '\n';
    joined += roots[i];
  }
  out.hash = base::md5_hex(joined);
  return out;
}

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.native()); }

} // namespace vandrel::lsp
