// The gate every file argument of a command passes before anything reads or
// runs the file: a short text, a path or a `file` URI, free of "..", naming
// an existing regular file inside one of the workspace roots. Refusals are
// the user's texts, returned as values.
// Stateless; reads only the file system; safe on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vandrel::ide::commands {

inline constexpr std::size_t kMaxPathArgumentBytes = 4096;

inline constexpr std::string_view kMissingFilePathArgument = "Missing file path argument";

// The canonical path of the file `argument` names, or why it is refused.
// `roots` are tried in order; with none, the current directory is the root.
base::Result<std::filesystem::path, std::string> resolve_command_path(const std::vector<std::filesystem::path>& roots,
                                                                      std::string_view argument);

// The path `argument` names as written (a `file` URI decoded), before the
// gate resolves links; none for a URI that names no path.
std::optional<std::filesystem::path> named_command_path(std::string_view argument);

// Whether `path` lies inside `root`, component by component (both as given).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether anything is at `path` (links followed); an error counts as no.
bool entry_exists(const std::filesystem::path& path);

// A path as text for messages: invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

} // namespace vandrel::ide::commands
