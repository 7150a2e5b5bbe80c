// Listing the Perl files below a workspace root: `git ls-files` when the
// root is a repository (so its ignore rules apply), a directory walk
// otherwise. A file is Perl by its extension or, when its name leaves the
// language open (`bin/myapp`), by its first line (perl_script.hpp).
// Stateless; runs on the caller's thread and blocks it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace {

// Relative paths that re-admit what lies at or below them although one of
// their components is a skipped directory name (e.g. local/lib/perl5).
struct DiscoveryIncludeAllowlist {
  std::vector<std::filesystem::path> paths;
};

enum class DiscoveryMethod : std::uint8_t { Git = 0, Walk = 1 };
std::string_view to_string(DiscoveryMethod method); // "Git" / "Walk"

struct DiscoveryResult {
  std::vector<std::filesystem::path> files; // root joined with the relative path, byte order
  std::chrono::nanoseconds duration{};
  std::size_t excluded = 0;
  DiscoveryMethod method = DiscoveryMethod::Walk;
};

// Directories that never hold the user's own sources: version-control
// metadata, build output, installed dependencies. Whole names, case-sensitive.
bool is_skipped_dir_name(std::string_view name);

// True when the last component has a Perl extension: pl, pm, t, psgi, cgi,
// ep, tt, tt2, mason, xs, i (any ASCII case).
bool is_perl_discovery_path(const std::filesystem::path& path);

// Never fails: a failing git selects the walk, an unreadable tree gives
// an empty list.
DiscoveryResult discover_perl_files_with_allowlist(const std::filesystem::path& root,
                                                   const DiscoveryIncludeAllowlist& allowlist);

// The directory walk alone (the fallback of the above).
DiscoveryResult walk_discovery_with_allowlist(const std::filesystem::path& root,
                                              const DiscoveryIncludeAllowlist& allowlist);

} // namespace vandrel::workspace
