// `ProjectConfig`: the per-folder project file `.vandrel.toml` (TOML, at
// most 1 MiB) and its loader, which reports Absent, Loaded or Failed with a
// message for the user. Stateless; reads the file afresh on every call.
#pragma once

#include "config/settings/workspace_config.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config {

inline constexpr std::string_view kProjectFileName = ".vandrel.toml";
inline constexpr std::uint64_t kProjectFileMaxBytes = 1048576;
// A project file that is a link leading out of its folder is not read.
inline constexpr std::string_view kOutsideFolderMessage =
    "Could not read .vandrel.toml: it is a link to a file outside the workspace folder.";

struct ProjectPerlConfig {
  std::vector<std::string> include_paths;
  std::optional<std::string> version;
  std::optional<bool> use_perl5lib;
  std::optional<Perl5libPrecedence> perl5lib_precedence;
  friend bool operator==(const ProjectPerlConfig&, const ProjectPerlConfig&) = default;
};

struct ProjectDiagnosticsConfig {
  std::optional<bool> perlcritic;
  std::optional<std::uint8_t> perlcritic_severity;
  friend bool operator==(const ProjectDiagnosticsConfig&, const ProjectDiagnosticsConfig&) = default;
};

struct ProjectFeaturesConfig {
  std::optional<bool> inlay_hints;
  friend bool operator==(const ProjectFeaturesConfig&, const ProjectFeaturesConfig&) = default;
};

struct ProjectAiCompletionConfig {
  std::optional<bool> enabled;
  std::optional<std::string> provider, endpoint, model, api_key_env, api_key_header, api_key_prefix;
  friend bool operator==(const ProjectAiCompletionConfig&, const ProjectAiCompletionConfig&) = default;
};

struct ProjectNextEditConfig {
  std::optional<bool> enabled;
  friend bool operator==(const ProjectNextEditConfig&, const ProjectNextEditConfig&) = default;
};

struct ProjectFormattingConfig {
  std::optional<bool> enabled;
  std::optional<std::string> engine;
  std::optional<std::string> perltidy_profile;
  std::optional<std::uint32_t> perltidy_maximum_line_length;
  std::optional<std::uint32_t> perltidy_indent_columns;
  std::optional<bool> perltidy_tabs, perltidy_opening_brace_on_new_line, perltidy_cuddled_else,
      perltidy_space_after_keyword, perltidy_add_trailing_commas, perltidy_vertical_alignment;
  std::optional<std::uint32_t> perltidy_block_comment_indentation;
  std::vector<std::string> perltidy_extra_args;
  std::optional<std::uint64_t> perltidy_timeout_secs;
  friend bool operator==(const ProjectFormattingConfig&, const ProjectFormattingConfig&) = default;
};

struct ProjectCriticConfig {
  std::optional<std::string> engine, profile;
  std::optional<std::vector<std::string>> include, exclude;
  friend bool operator==(const ProjectCriticConfig&, const ProjectCriticConfig&) = default;
};

struct ProjectConfig {
  ProjectPerlConfig perl;
  ProjectDiagnosticsConfig diagnostics;
  ProjectFeaturesConfig features;
  ProjectAiCompletionConfig ai_completion;
  ProjectNextEditConfig next_edit;
  ProjectFormattingConfig formatting;
  ProjectCriticConfig critic;
  friend bool operator==(const ProjectConfig&, const ProjectConfig&) = default;
};

struct ProjectConfigLoad {
  enum class Kind : std::uint8_t { Absent, Loaded, Failed };
  Kind kind = Kind::Absent;
  ProjectConfig config; // when Loaded
  std::string message;  // when Failed: the text for the user

  static ProjectConfigLoad absent() { return {}; }
  static ProjectConfigLoad loaded(ProjectConfig c) { return {Kind::Loaded, std::move(c), {}}; }
  static ProjectConfigLoad failed(std::string m) { return {Kind::Failed, {}, std::move(m)}; }
};

// Reads `<folder_root>/.vandrel.toml`. Never throws.
ProjectConfigLoad load_project_config(const std::filesystem::path& folder_root);

// Parses the text of a project file; Failed carries ".vandrel.toml has a
// syntax error: ..." for TOML errors and for values of the wrong type or
// range in the known tables.
ProjectConfigLoad parse_project_config(std::string_view text);

} // namespace vandrel::config
