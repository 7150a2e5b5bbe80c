// The project root of a file for the commands: the first workspace root that
// holds it, else the nearest ancestor with a project marker, else the
// deepest ancestor with a "lib" or "t" folder.
// Stateless; reads only file status; safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vandrel::ide::commands {

// With roots: the first root (as configured) whose canonical path holds the
// file's canonical path, or none. Without roots: the upward walk from the
// file's parent over the markers ("Makefile.PL", "Build.PL", "cpanfile",
// "dist.ini", "META.json", "META.yml", ".git").
std::optional<std::filesystem::path> find_workspace_root(const std::vector<std::filesystem::path>& roots,
                                                         const std::filesystem::path& file);

} // namespace vandrel::ide::commands
