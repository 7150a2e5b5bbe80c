// The facts of the workspace trust report as plain records: what the
// include-path settings say, the setup hints they call for, the editor's
// own runtime state (already reduced to known members of known types), the
// index's state and the providers' support tiers. Built from copies of the
// live state; nothing here finds Perl, runs a program, reads a file or
// takes a lock. The protocol layer writes them as JSON.
#pragma once

#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"
#include "workspace/coordinator/index_state.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::reports {

// One include-path configuration, as configured and in effect.
struct WorkspaceConfigSummary {
  std::vector<std::string> effective_include_paths;
  std::vector<std::string> include_paths; // as configured, empty entries kept
  std::size_t perl5lib_entry_count = 0;
  std::string perl5lib_precedence;        // "prepend" or "append"
  std::size_t perl_args_count = 0;
  std::optional<std::string> perl_path;   // as configured, untrimmed
  std::uint64_t resolution_timeout_ms = 0;
  bool use_perl5lib = false;
  bool use_system_inc = false;
};

// PERL5LIB's entries when `use_perl5lib`, else none; an unset or non-UTF-8
// value has none.
std::vector<std::string> perl5lib_paths(bool use_perl5lib, const config::Environment& env);
WorkspaceConfigSummary workspace_config_summary(const config::WorkspaceConfig& config,
                                                const config::Environment& env);

struct SetupHint {
  std::string code, severity, message, action;
};
SetupHint setup_hint(std::string code, std::string severity, std::string message, std::string action);

// The advice the server-wide settings call for, in rule order, and the
// interpreter facts stated from the settings alone.
struct SetupHints {
  std::vector<SetupHint> hints;
  std::optional<std::string> configured_perl_path; // trimmed; none when blank
  std::size_t perl_args_count = 0;
  bool use_perl5lib = false;
};
SetupHints setup_hints(const config::WorkspaceConfig& config, std::span<const std::string> perl5lib);

// The editor's description of itself, reduced to known members of known
// types: a text that was no string, a flag that was no boolean and a count
// that was no non-negative integer are absent.
using PathClassCounts = std::map<std::string, std::uint64_t>; // only the nine class names
inline constexpr std::string_view kPathClasses[] = {"absolute", "relative", "home_relative", "workspace_variable",
                                                    "file_variable", "other_variable", "command", "empty", "unknown"};
bool is_path_class(std::string_view name);

struct LaunchConfigurationState {
  std::optional<std::uint64_t> attach_request_count, configuration_count, cwd_configured_count,
      include_path_entry_count, include_paths_configured_count, launch_request_count, non_string_include_path_count,
      perl_configuration_count, perl_path_configured_count, program_configured_count;
  PathClassCounts cwd_path_kind_counts, include_path_kind_counts, perl_path_kind_counts, program_path_kind_counts;
  std::optional<std::string> claim_boundary, status;
};
struct DapRuntimeState {
  std::optional<bool> active_perl_debug_session, adapter_registered, managed_adapter_exists;
  std::optional<std::uint64_t> launch_json_workspace_count, workspace_folder_count;
  std::optional<std::string> status;
  LaunchConfigurationState launch_configuration;
};
struct PerldocRuntimeState {
  std::optional<std::string> client_surface, status, uri_scheme;
};
struct ClientRuntimeState {
  std::optional<std::string> source;
  PerldocRuntimeState perldoc;
  DapRuntimeState dap;
};

// The index as the report shows it.
struct IndexSummary {
  std::string availability = "none";
  std::string state = "unavailable";
  std::string reason = "workspace feature unavailable";
  std::size_t file_count = 0, symbol_count = 0, indexed_file_count = 0, indexed_symbol_count = 0;
  std::uint64_t pending_index_tasks = 0;
  bool indexing_in_progress = false;
};
// From the coordinator's state and the index's own counts (files, symbols).
IndexSummary index_summary(const workspace::IndexState& state, std::size_t indexed_files, std::size_t indexed_symbols,
                           std::uint64_t pending_tasks, bool indexing);

// Each provider or area with its support tier, by name.
std::vector<std::pair<std::string_view, std::string_view>> support_tiers_summary();

struct FolderFacts {
  std::string uri;
  std::optional<std::string> name;
  std::optional<std::string> path;
  bool project_config_present = false;
  WorkspaceConfigSummary effective_workspace_config;
};

// What the report is built from, copied out of the server one part at a time.
struct WorkspaceTrustInputs {
  std::optional<std::string> root_path;
  struct Folder {
    std::string uri;
    std::optional<std::string> name;
    std::optional<std::string> path;
    bool project_config_present = false;
    config::WorkspaceConfig config;
  };
  std::vector<Folder> folders;
  config::WorkspaceConfig server_config;
  std::size_t open_document_count = 0;
  std::vector<std::string> decision_trace_keys;
  std::optional<IndexSummary> index; // none without a coordinator
  std::uint64_t pending_index_tasks = 0;
  ClientRuntimeState client;
};

struct WorkspaceTrustReport {
  std::optional<std::string> root_path;
  std::vector<FolderFacts> folders;
  std::size_t open_document_count = 0;
  WorkspaceConfigSummary global_workspace_config;
  SetupHints setup_hints;
  ClientRuntimeState client;
  std::vector<std::string> decision_trace_keys; // ascending byte order
  IndexSummary index;
  std::vector<std::string> roots; // the folders' paths, else the root path
  std::size_t configured_include_path_count = 0;
  std::size_t effective_include_path_count = 0;
  std::size_t perl5lib_entry_count = 0;
};

WorkspaceTrustReport workspace_trust_report(WorkspaceTrustInputs inputs, const config::Environment& env);

} // namespace vandrel::ide::reports
