/*
 * Turns copied settings, editor state and index state into the records of the trust report.
 * workspace_trust_report is the entry that joins the parts: it summarizes each folder's settings
 * and the server-wide ones, derives the setup hints from the server-wide ones alone, and takes
 * over the client state and index summary it is handed. index_summary and support_tiers_summary
 * stand apart from it, and their results are not fetched here. PERL5LIB is read from the given
 * environment on each call, so that environment must stay the same for the counts to agree.
 */
#include "ide/reports/workspace_trust.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

#include <algorithm>
#include <variant>

namespace vandrel::ide::reports {

namespace {

bool blank(std::string_view s) { return base::trim(s, base::unicode_white_space).empty(); }

} // namespace

std::vector<std::string> perl5lib_paths(bool use_perl5lib, const config::Environment& env) {
  if (!use_perl5lib) return {};
  const auto value = env.raw("PERL5LIB");
  // Unset and non-UTF-8 values both give an empty list, so setup_hints produces
  // `perl5lib_enabled_empty` for either one.
  if (!value || !base::is_valid_utf8(*value)) return {};
  return config::WorkspaceConfig::parse_perl5lib(*value);
}

// The same PERL5LIB list feeds the effective paths and the entry count, which keeps the two
// consistent. Interpreter arguments are reduced to their number, so their text never enters the
// summary.
WorkspaceConfigSummary workspace_config_summary(const config::WorkspaceConfig& c, const config::Environment& env) {
  const std::vector<std::string> perl5lib = perl5lib_paths(c.use_perl5lib, env);
  WorkspaceConfigSummary s;
  s.effective_include_paths = c.effective_include_paths(perl5lib);
  s.include_paths = c.include_paths;
  s.perl5lib_entry_count = perl5lib.size();
  s.perl5lib_precedence = std::string(config::perl5lib_precedence_name(c.perl5lib_precedence));
  s.perl_args_count = c.perl_args.size();
  s.perl_path = c.perl_path;
  s.resolution_timeout_ms = c.resolution_timeout_ms;
  s.use_perl5lib = c.use_perl5lib;
  s.use_system_inc = c.use_system_inc;
  return s;
}

SetupHint setup_hint(std::string code, std::string severity, std::string message, std::string action) {
  return {std::move(code), std::move(severity), std::move(message), std::move(action)};
}

// Yields at most four hints, one from each group of rules below. With no Perl path, no include
// paths and both switches off, the result is `perl_path_uses_path`, `include_paths_empty` and
// `perl5lib_disabled`, in that order. `perl5lib` must be the list belonging to the same settings.
SetupHints setup_hints(const config::WorkspaceConfig& c, std::span<const std::string> perl5lib) {
  SetupHints out;
  // A path made only of white space stays unset here, so the next rule treats it like a missing
  // one.
  if (c.perl_path && !blank(*c.perl_path)) out.configured_perl_path = std::string(base::trim(*c.perl_path, base::unicode_white_space));
  out.perl_args_count = c.perl_args.size();
  out.use_perl5lib = c.use_perl5lib;
  if (!out.configured_perl_path)
    out.hints.push_back(setup_hint("perl_path_uses_path", "info",
                                   "No explicit Perl binary is configured; vandrel will resolve `perl` from PATH when a "
                                   "subprocess needs it.",
                                   "Set `perl.workspace.perlPath` when the editor should use a specific Perl."));
  // The two include-path hints exclude each other: an empty list gives the first, while a list
  // such as `lib` and a blank entry gives the second.
  if (c.include_paths.empty())
    out.hints.push_back(setup_hint("include_paths_empty", "warning", "No workspace include paths are configured.",
                                   "Configure `perl.workspace.includePaths` so module resolution can find project "
                                   "libraries."));
  else if (std::any_of(c.include_paths.begin(), c.include_paths.end(), [](const std::string& p) { return blank(p); }))
    out.hints.push_back(setup_hint("include_path_empty_entry", "warning",
                                   "At least one configured include path is empty.",
                                   "Remove empty entries from `perl.workspace.includePaths`."));
  // The list is consulted only when PERL5LIB is in use; when it is off, an empty list says nothing
  // about the environment.
  if (!c.use_perl5lib)
    out.hints.push_back(setup_hint("perl5lib_disabled", "info",
                                   "PERL5LIB is not inherited by workspace module resolution.",
                                   "Configure `perl.workspace.includePaths` for paths the editor should search."));
  else if (perl5lib.empty())
    out.hints.push_back(setup_hint("perl5lib_enabled_empty", "info",
                                   "PERL5LIB participation is enabled, but the current environment has no PERL5LIB "
                                   "entries.",
                                   "Configure `perl.workspace.includePaths` for project-specific libraries instead of "
                                   "relying on ambient shell state."));
  if (c.use_system_inc)
    out.hints.push_back(setup_hint("system_inc_not_probed_by_report", "info",
                                   "Interpreter startup @INC is enabled, but the workspace trust report does not probe "
                                   "Perl.",
                                   "Use provider receipts or module lookup explanations for request-local @INC "
                                   "evidence."));
  return out;
}

bool is_path_class(std::string_view name) {
  return std::find(std::begin(kPathClasses), std::end(kPathClasses), name) != std::end(kPathClasses);
}

// The indexed counts and the task fields are copied from the arguments in every state.
// `file_count` and `symbol_count` instead come from whichever source the current state has, so
// they can differ from the indexed counts.
IndexSummary index_summary(const workspace::IndexState& state, std::size_t indexed_files, std::size_t indexed_symbols,
                           std::uint64_t pending_tasks, bool indexing) {
  IndexSummary s;
  s.indexed_file_count = indexed_files;
  s.indexed_symbol_count = indexed_symbols;
  s.pending_index_tasks = pending_tasks;
  s.indexing_in_progress = indexing;
  if (const auto* ready = std::get_if<workspace::Ready>(&state)) {
    s.availability = "full";
    s.state = "ready";
    s.reason = "ready";
    s.file_count = ready->file_count;
    s.symbol_count = ready->symbol_count;
  } else if (const auto* building = std::get_if<workspace::Building>(&state)) {
    s.availability = "partial";
    s.state = "building";
    switch (building->phase) {
      case workspace::IndexPhase::Idle: s.reason = "index building (idle)"; break;
      case workspace::IndexPhase::Scanning: s.reason = "index building (scanning workspace)"; break;
      case workspace::IndexPhase::Indexing:
        // The suffix is dropped once all known files are done: 10 of 10 gives "index building", 3
        // of 10 keeps "(indexing files)". A total of 0 keeps it too, as nothing has been counted
        // yet.
        s.reason = building->total >= 1 && building->indexed >= building->total ? "index building"
                                                                                : "index building (indexing files)";
        break;
    }
    // Progress so far stands in for the file count; the building state's total is not reported.
    s.file_count = building->indexed;
    s.symbol_count = indexed_symbols;
  } else {
    // std::get throws if the state holds another alternative, so a new state type needs its own
    // branch above.
    const auto& degraded = std::get<workspace::Degraded>(state);
    s.availability = "partial";
    s.state = "degraded";
    s.reason = "index degraded";
    s.file_count = indexed_files;
    s.symbol_count = degraded.symbol_count;
  }
  return s;
}

// The views point at string literals, which outlive the call. Rows are kept in name order by hand,
// since nothing sorts them.
std::vector<std::pair<std::string_view, std::string_view>> support_tiers_summary() {
  constexpr std::string_view kPartial = "partial-live-with-fallback";
  constexpr std::string_view kMeasured = "measured-bounded";
  return {{"completion", kPartial},       {"diagnostics", kPartial},
          {"document_symbols", kPartial}, {"goto_definition", kPartial},
          {"hover", kPartial},            {"module_resolution", kMeasured},
          {"parser", kMeasured},          {"provider_decision_explanations", kPartial},
          {"real_workspace_baseline", kMeasured}, {"references", kPartial},
          {"rename", kPartial},           {"safe_delete", kPartial},
          {"semantic_tokens", kPartial},  {"workspace_symbols", kPartial},
          {"workspace_trust_report", kPartial}};
}

WorkspaceTrustReport workspace_trust_report(WorkspaceTrustInputs in, const config::Environment& env) {
  WorkspaceTrustReport r;
  r.root_path = std::move(in.root_path);
  for (auto& f : in.folders) {
    // The path must be copied before the next statement moves it into the folder record.
    if (f.path) r.roots.push_back(*f.path);
    r.folders.push_back({std::move(f.uri), std::move(f.name), std::move(f.path), f.project_config_present,
                         workspace_config_summary(f.config, env)});
  }
  // Applies also when folders exist but none has a path. It reads `r.root_path` because the
  // input's value has been moved from by now.
  if (r.roots.empty() && r.root_path) r.roots.push_back(*r.root_path);
  r.open_document_count = in.open_document_count;
  r.global_workspace_config = workspace_config_summary(in.server_config, env);
  // One list serves the hints, the effective path count and the entry count below, so these three
  // agree.
  const std::vector<std::string> perl5lib = perl5lib_paths(in.server_config.use_perl5lib, env);
  r.setup_hints = setup_hints(in.server_config, perl5lib);
  r.client = std::move(in.client);
  r.decision_trace_keys = std::move(in.decision_trace_keys);
  // Duplicate keys are kept; only their order changes.
  std::stable_sort(r.decision_trace_keys.begin(), r.decision_trace_keys.end());
  // A supplied index summary is taken whole, including its own task count. Without one, the
  // record's "unavailable" defaults stay and only the pending task count is filled in.
  if (in.index) r.index = *in.index;
  else r.index.pending_index_tasks = in.pending_index_tasks;
  r.configured_include_path_count = in.server_config.include_paths.size();
  r.effective_include_path_count = in.server_config.effective_include_paths(perl5lib).size();
  r.perl5lib_entry_count = perl5lib.size();
  return r;
}

} // namespace vandrel::ide::reports
