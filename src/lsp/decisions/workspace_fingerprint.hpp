// How a copyable report names the workspace without naming a path: its
// class by the number of roots, and the MD5 of the roots (each `\` as `/`,
// sorted by bytes, joined by line feeds), none without roots.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::lsp {

struct WorkspaceRootFingerprint {
  std::string root_class; // "none", "single_root" or "multi_root"
  std::optional<std::string> hash;
};

WorkspaceRootFingerprint workspace_root_fingerprint(std::vector<std::string> roots);

// A path as text for a report, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace vandrel::lsp
