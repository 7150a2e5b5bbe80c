// Finding a file's project root.
#include "ide/commands/workspace_root.hpp"

#include <system_error>

#include "ide/commands/path_gate.hpp"

namespace vandrel::ide::commands {

namespace fs = std::filesystem;

namespace {

// Decides which directory a file's project starts in: with configured roots only a containing root
// is accepted, and without them the walk goes up from the file's parent, where a marker beats a
// plain "lib" or "t" folder.
constexpr const char* kMarkers[] = {"Makefile.PL", "Build.PL", "cpanfile", "dist.ini", "META.json", "META.yml", ".git"};


bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

} // namespace

std::optional<fs::path> find_workspace_root(const std::vector<fs::path>& roots, const fs::path& file) {
  if (!roots.empty()) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(file, ec);
    if (ec) return std::nullopt;
    for (const auto& root : roots) {
      const fs::path canonical_root = fs::canonical(root, ec);
      if (ec) continue;
      if (path_within(canonical, canonical_root)) return root;
    }
    return std::nullopt;
  }
  std::optional<fs::path> fallback;
  for (fs::path dir = file.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    for (const char* marker : kMarkers)
      if (entry_exists(dir / marker)) return dir;
    // Only the first hit is remembered, and the walk goes on, since a marker higher up still wins.
    if (!fallback && (is_dir(dir / "lib") || is_dir(dir / "t"))) fallback = dir;
    // The top directory is its own parent; without this break the loop would not end.
    if (dir == dir.parent_path()) break;
  }
  return fallback;
}

} // namespace vandrel::ide::commands
