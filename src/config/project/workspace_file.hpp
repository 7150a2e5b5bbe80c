// Reading a configuration file that a workspace folder holds. A checkout is
// untrusted: a name in it may be a symbolic link to any file the user can
// read, so such a file counts only when it resolves inside the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vandrel::config {

// The resolved path of `folder`/`name` when it exists and is, after every
// symbolic link is followed, a regular file inside `folder` (itself
// resolved); none otherwise. The answer is a snapshot of the file system:
// read the returned path, which holds no link to swap, not the name.
std::optional<std::filesystem::path> regular_file_inside(const std::filesystem::path& folder, std::string_view name);

} // namespace vandrel::config
