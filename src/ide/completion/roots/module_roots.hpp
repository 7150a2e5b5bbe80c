// The directories module-name completion lists for a document: its include
// roots, the interpreter's own @INC, and whether the latter is scanned.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/inc/inc_context.hpp"

namespace vandrel::ide::completion {

struct ModuleCompletionRoots {
  std::vector<std::filesystem::path> roots{};
  std::vector<std::filesystem::path> system_roots{};
  bool system_roots_enabled = false;
  // Relative include directories left out because they resolve outside the
  // workspace root, as written (for the caller's log).
  std::vector<std::string> refused{};
};

// The system @INC of every workspace folder whose settings switch it on, in
// folder order; nothing when no folder does.
using FolderSystemInc = std::function<std::optional<std::vector<std::string>>()>;

// From a document's @INC context (none: two empty lists). When the context
// names no workspace folder and has the system @INC off, the folders'
// system @INC (`folder_system_inc`) stands in.
ModuleCompletionRoots module_completion_roots(const std::optional<config::EffectiveIncContext>& context,
                                              const FolderSystemInc& folder_system_inc);

std::filesystem::path completion_path_for_inc_root(const perl::IncRoot& entry, const std::filesystem::path& base);

// The textual normal form of a path: "\" as "/", "/./" as "/", no trailing
// "/." or "/".
std::string lexical_path_key(std::string_view path_bytes);

} // namespace vandrel::ide::completion
