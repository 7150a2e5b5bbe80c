// `EffectiveIncContext`: the directories Perl would search for a module at
// a point of one document (use lib in force, configured include paths and
// PERL5LIB, the interpreter's start-up @INC), each with its origin and
// position. Computed afresh per call. The settings choice runs under the
// caller's folder-list lock; the assembly needs no lock.
#pragma once

#include "config/folders/workspace_folder_state.hpp"
#include "config/settings/workspace_config.hpp"
#include "perl/modules/include_path_resolution.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::config {

inline constexpr std::string_view kOriginUseLib = "use-lib-lexical";
inline constexpr std::string_view kOriginWorkspace = "workspace-include-paths";
inline constexpr std::string_view kOriginPerl5lib = "perl5lib-env";
inline constexpr std::string_view kOriginInterpreter = "interpreter-startup-inc";

// "use lib", "workspace includePaths", "PERL5LIB", "interpreter startup
// @INC", else "unknown @INC source".
std::string_view inc_origin_label(std::string_view origin);
// "file_local_lexical", "workspace_relative", "external_absolute",
// "perl5lib_env", "interpreter_startup".
std::string_view inc_root_kind_name(perl::IncRootKind kind);

struct EffectiveIncContext {
  std::filesystem::path workspace_root;
  std::vector<perl::IncRoot> entries; // search order; `order` is the index
  std::optional<std::string> folder_uri; // absent: the server-wide settings were used
  std::optional<std::string> doc_uri;
  std::uint64_t resolution_timeout_ms = 50;
  bool use_system_inc = false;
  bool use_perl5lib = true;

  // (path, origin label) per entry, in order.
  std::vector<std::pair<std::string, std::string>> search_display_paths() const;
  // Whether the file behind `uri` lies under one of the entries (the
  // workspace root itself does not count); true when it is no file.
  bool symbol_uri_reachable(std::string_view uri) const;
};

// The directory holding the document; none without a URI, for a URI that
// names no local path, or for a path without a parent.
std::optional<std::filesystem::path> file_dir(const std::optional<std::string>& doc_uri);

// Which settings and root a document's context uses.
struct IncSettingsChoice {
  std::filesystem::path root;
  std::optional<std::string> folder_uri;
  WorkspaceConfig settings; // a copy
};

// The folder holding the document (its settings, its root or else the
// server root); otherwise the first folder's root (or the server root) with
// the server-wide settings. None without any root.
std::optional<IncSettingsChoice> choose_inc_settings(std::span<const WorkspaceFolderState> folders,
                                                     const WorkspaceConfig& server_wide,
                                                     const std::optional<std::string>& server_root_path,
                                                     std::optional<std::string_view> doc_uri);

struct IncContextRequest {
  std::optional<std::string> doc_uri;
  std::optional<std::string_view> source; // the document's current text
  std::optional<std::size_t> offset;      // a byte offset into `source`
};

// Builds the context from the chosen settings, the PERL5LIB value (absent
// when unset) and the interpreter's @INC as probed on the live settings.
EffectiveIncContext assemble_effective_inc_context(const IncSettingsChoice& choice,
                                                   std::optional<std::string_view> perl5lib_value,
                                                   const IncContextRequest& request,
                                                   std::span<const std::string> system_inc);

} // namespace vandrel::config
