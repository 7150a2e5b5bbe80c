// Confinement of workspace configuration files to their folder.
#include "config/project/workspace_file.hpp"

#include <algorithm>
#include <system_error>

namespace vandrel::config {
namespace fs = std::filesystem;

std::optional<fs::path> regular_file_inside(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path target = fs::canonical(folder / fs::path(std::string(name)), ec);
  if (ec) return std::nullopt;
  // Component-wise: /ws-other is not inside /ws, and the folder itself is
  // no file inside it.
  const auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (mismatch.first != root.end() || mismatch.second == target.end()) return std::nullopt;
  if (!fs::is_regular_file(fs::symlink_status(target, ec)) || ec) return std::nullopt;
  return target;
}

} // namespace vandrel::config
