// A checkout's `.perlcriticrc`, made safe to hand to perlcritic. The file is
// the checkout's, so it may not choose a program or a file for perlcritic to
// run or read (Documentation::PodSpelling's `spell_command` runs whatever it
// names): what is kept is rewritten by the server into a private directory,
// and perlcritic is never left to find a profile itself. Stateless apart from
// `PrivateProfile`, which owns its directory.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::tools {

// Parameters that name a program to run or a file to read. They are dropped
// from every policy, as is any parameter whose name ends like one of
// `kProfileRefusedSuffixes`.
inline constexpr std::string_view kProfileRefusedParameters[] = {
    "spell_command", "stop_words_file", "modules_file", "variables_file", "perltidyrc",
};
inline constexpr std::string_view kProfileRefusedSuffixes[] = {"_command", "_file", "_program", "_path", "_dir", "rc"};

// Whether `name` (short, or with its Perl::Critic::Policy:: prefix) is one
// of the policies Perl::Critic itself ships.
bool is_core_perlcritic_policy(std::string_view name);

struct FilteredProfile {
  std::string text;                  // the profile to hand on
  std::vector<std::string> dropped;  // "[Section] key" of each line left out
};

// Keeps, from the global part, severity, theme, include, exclude, only and
// force; from each section of a core policy its parameters minus those that
// name a program or a file; of any other policy the section header alone.
// Lines that are neither are dropped. Never fails.
FilteredProfile filter_perlcritic_profile(std::string_view text);

// The workspace's profile for a document, or why there is none.
struct WorkspaceProfileLookup {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> refusal; // a profile was found and left alone: why
};

// `.perlcriticrc` or `perlcriticrc` in the document's directory or one above
// it, up to the workspace root. A document outside the root gets none; a
// profile that is a link, or resolves outside the root, is refused.
WorkspaceProfileLookup find_workspace_perlcritic_profile(const std::filesystem::path& workspace_root,
                                                         const std::filesystem::path& document);

// A private directory (mode 0700) under the system's temporary directory
// holding one profile file; removed with the object.
class PrivateProfile {
public:
  static base::Result<PrivateProfile, std::string> write(std::string_view text);
  PrivateProfile(PrivateProfile&& other) noexcept;
  PrivateProfile& operator=(PrivateProfile&&) = delete;
  PrivateProfile(const PrivateProfile&) = delete;
  ~PrivateProfile();
  const std::filesystem::path& path() const { return file_; }

private:
  PrivateProfile(std::filesystem::path dir, std::filesystem::path file) : dir_(std::move(dir)), file_(std::move(file)) {}
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

} // namespace vandrel::tools
