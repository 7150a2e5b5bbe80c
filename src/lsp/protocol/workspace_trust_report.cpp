/*
 * Turns the editor's loosely typed JSON into a typed record, and turns the collected facts into
 * the trust report document. On the way in, small readers answer a null pointer or an empty
 * optional for anything absent or of the wrong type, so a lookup can carry on below a missing
 * parent. On the way out, matching helpers write those gaps as null, a fallback text or an empty
 * object. The report builder makes the setup hints and the client summary first, because the
 * copyable payload reads its status values back out of them.
 */
#include "lsp/protocol/workspace_trust_report.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;
using namespace ide::reports;

constexpr const char* kTrustCommand = "perl.workspaceTrustReport";
constexpr const char* kTrustDynamicPolicy =
    "Generated, dynamic, stale, low-confidence, ambiguous, and fallback facts remain labeled, gated, or blocked "
    "according to each provider support tier.";
constexpr const char* kTrustSupportTierLink = "docs/project/status/SUPPORT_TIERS.md#claim-rows";

// Takes and returns pointers so that calls chain: a null or non-object parent gives a null child,
// which the readers below turn into empty values. The result points into `value`, so it is usable
// only while the caller's JSON lives unchanged.
const json* trust_member(const json* value, const char* name) {
  if (!value || !value->is_object()) return nullptr;
  const auto it = value->find(name);
  return it != value->end() && it->is_object() ? &*it : nullptr;
}

// An empty string is still a text: "" is kept and later written as "", not replaced by the
// fallback.
std::optional<std::string> trust_text(const json* o, const char* name) {
  if (!o) return std::nullopt;
  const auto it = o->find(name);
  // The type test must come before get(), which throws when asked for a string from another type.
  // A member holding 5 therefore reads as absent.
  if (it == o->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a JSON boolean counts. 0, 1 and "true" give an empty optional, which the summary writes as
// null rather than false.
std::optional<bool> trust_flag(const json* o, const char* name) {
  if (!o) return std::nullopt;
  const auto it = o->find(name);
  if (it == o->end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// A non-negative integer written without fraction or exponent: 3 counts,
// 3.0, -1 and "3" do not (the reader keeps 3.0 a float).
std::optional<std::uint64_t> trust_count(const json& v) {
  // Tested first because is_number_integer() is also true for unsigned values. A count above the
  // signed 64-bit maximum, such as 18446744073709551615, would turn negative in the signed branch
  // and be refused.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // For integers stored as signed, as json(3) built from an int is; the parser itself stores a
  // non-negative literal as unsigned. The sign check must precede the cast, or -1 would become a
  // huge count.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// A missing member and a malformed one give the same empty result, so neither can be mistaken for
// a real 0.
std::optional<std::uint64_t> trust_count_member(const json* o, const char* name) {
  if (!o) return std::nullopt;
  const auto it = o->find(name);
  return it == o->end() ? std::nullopt : trust_count(*it);
}

// Filters entry by entry: an unknown key or a bad count drops that entry alone. If "a" were a path
// class and "b" not, {"a": 2, "b": 5} would give {"a": 2}. An absent object gives an empty map, so
// the caller cannot tell it from one whose entries were all dropped.
PathClassCounts trust_class_counts(const json* launch, const char* name) {
  PathClassCounts out;
  const json* counts = trust_member(launch, name);
  if (!counts) return out;
  for (const auto& [key, value] : counts->items())
    if (is_path_class(key))
      if (auto n = trust_count(value)) out[key] = *n;
  return out;
}

// Both arms are wrapped in json so that the conditional has one type. The fallback stands in only
// for an empty optional.
json trust_text_or(const std::optional<std::string>& v, const char* fallback) { return v ? json(*v) : json(fallback); }
// A default json is null. These overloads keep "not told" apart from a real value: false stays
// false and 0 stays 0, while an empty optional becomes null.
json trust_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(); }
json trust_or_null(const std::optional<bool>& v) { return v ? json(*v) : json(); }
json trust_or_null(const std::optional<std::uint64_t>& v) { return v ? json(*v) : json(); }

json trust_class_counts_json(const PathClassCounts& counts) {
  // Starts as an object because a default json is null: with no counts the loop adds nothing, and
  // the member would be written as null instead of {}.
  json out = json::object();
  for (const auto& [k, v] : counts) out[k] = v;
  return out;
}

// Only the hints, the argument count, the configured path and the PERL5LIB flag vary; the rest is
// fixed text. The report builder later reads "/dap/status", "/perl_binary/resolution_status",
// "/perldoc/status" and "/perldoc/run_status" out of this object, so renaming one of those members
// here would turn its copy in the copyable payload into null without an error.
json setup_hints_json(const SetupHints& h) {
  // Made an array up front so that a report without hints writes [] rather than null.
  json hints = json::array();
  for (const SetupHint& hint : h.hints)
    hints.push_back({{"action", hint.action}, {"code", hint.code}, {"message", hint.message}, {"severity", hint.severity}});
  // Tests presence, not content: a configured path that is an empty string still counts as
  // configured.
  const bool configured = h.configured_perl_path.has_value();
  // The library reads a brace list as an object only if each element is a pair that starts with a
  // string; one element of another shape would turn the whole list into an array. "hint_count" is
  // taken from the record, so moving the `hints` array beside it does not disturb it.
  return {
      {"claim_boundary",
       "Setup hints are derived from current configuration and environment counts only. They do not resolve Perl, run "
       "perldoc, inspect DAP sessions, scan files, or change provider behavior."},
      {"dap",
       {{"policy", "DAP Perl path and module paths are configured by debug launch state and are not probed by this "
                   "read-only LSP trust report."},
        {"status", "not_probed_by_lsp_workspace_report"}}},
      {"hint_count", h.hints.size()},
      {"hints", std::move(hints)},
      {"perl_binary",
       {{"args_count", h.perl_args_count},
        {"configured_path", trust_or_null(h.configured_perl_path)},
        {"resolution_status",
         configured ? "configured_not_probed_by_report" : "uses_path_when_needed_not_probed_by_report"},
        {"version_status", "not_probed_by_report"}}},
      {"perldoc",
       {{"allow_local_lib", false},
        {"allow_perl5lib", h.use_perl5lib},
        {"allow_perl5opt", false},
        {"argv_policy", "perldoc -T -- <module>"},
        {"binary_source",
         configured ? "configured_perl_toolchain_or_perldoc_on_path_when_opened" : "perldoc_on_path_when_opened"},
        {"lc_all", "C"},
        {"policy", "perldoc:// requests use the Perl oracle environment when opened; this report exposes the contract "
                   "from configuration but does not resolve or run perldoc."},
        {"run_status", "not_run_by_report"},
        {"status", "oracle_contract_reported_not_run"},
        {"timeout_ms", 10000}}},
      {"status", "advisory"}};
}

json support_tiers_json() {
  json out = json::object();
  // The name is copied into a std::string to serve as the key. If a name came twice, the later
  // tier would replace the earlier one.
  for (const auto& [name, tier] : support_tiers_summary()) out[std::string(name)] = tier;
  return out;
}

json index_json(const IndexSummary& s) {
  // The JSON object keeps its keys sorted, so the order of the lines here has no effect on the
  // output.
  return {{"availability", s.availability},
          {"file_count", s.file_count},
          {"indexed_file_count", s.indexed_file_count},
          {"indexed_symbol_count", s.indexed_symbol_count},
          {"indexing_in_progress", s.indexing_in_progress},
          {"pending_index_tasks", s.pending_index_tasks},
          {"reason", s.reason},
          {"state", s.state},
          {"symbol_count", s.symbol_count}};
}

// Copies a string out of an already built section, or gives null when the path is missing or holds
// another type. `pointer` must begin with "/", since json_pointer throws on other non-empty text.
json trust_string_at(const json& doc, const char* pointer) {
  const json::json_pointer p(pointer);
  // contains() has to run before at(), which throws on a path that does not exist.
  return doc.contains(p) && doc.at(p).is_string() ? doc.at(p) : json();
}

} // namespace

// Never refuses its input: a null or non-object argument gives a record whose optionals are empty
// and whose maps have no entries, and a bad member costs only its own field.
ClientRuntimeState read_client_runtime_state(const json* argument) {
  ClientRuntimeState s;
  // Each step starts from the pointer found before it, so the order matters. If "dap" is missing,
  // `launch` is null too, and every launch field below comes out empty without a check of its own.
  const json* state = trust_member(argument, "client_runtime_state");
  const json* perldoc = trust_member(state, "perldoc");
  const json* dap = trust_member(state, "dap");
  const json* launch = trust_member(dap, "launch_configuration");
  s.source = trust_text(state, "source");
  s.perldoc.client_surface = trust_text(perldoc, "client_surface");
  s.perldoc.status = trust_text(perldoc, "status");
  s.perldoc.uri_scheme = trust_text(perldoc, "uri_scheme");
  s.dap.active_perl_debug_session = trust_flag(dap, "active_perl_debug_session");
  s.dap.adapter_registered = trust_flag(dap, "adapter_registered");
  s.dap.managed_adapter_exists = trust_flag(dap, "managed_adapter_exists");
  // A count sent as 2.0 or "2" is dropped here and appears in the summary as null, not as 0.
  s.dap.launch_json_workspace_count = trust_count_member(dap, "launch_json_workspace_count");
  s.dap.workspace_folder_count = trust_count_member(dap, "workspace_folder_count");
  s.dap.status = trust_text(dap, "status");
  // A reference into `s`: the assignments below fill the record that is returned, while a copy
  // would lose them.
  LaunchConfigurationState& l = s.dap.launch_configuration;
  l.attach_request_count = trust_count_member(launch, "attach_request_count");
  l.configuration_count = trust_count_member(launch, "configuration_count");
  l.cwd_configured_count = trust_count_member(launch, "cwd_configured_count");
  l.include_path_entry_count = trust_count_member(launch, "include_path_entry_count");
  l.include_paths_configured_count = trust_count_member(launch, "include_paths_configured_count");
  l.launch_request_count = trust_count_member(launch, "launch_request_count");
  l.non_string_include_path_count = trust_count_member(launch, "non_string_include_path_count");
  l.perl_configuration_count = trust_count_member(launch, "perl_configuration_count");
  l.perl_path_configured_count = trust_count_member(launch, "perl_path_configured_count");
  l.program_configured_count = trust_count_member(launch, "program_configured_count");
  l.cwd_path_kind_counts = trust_class_counts(launch, "cwd_path_kind_counts");
  l.include_path_kind_counts = trust_class_counts(launch, "include_path_kind_counts");
  l.perl_path_kind_counts = trust_class_counts(launch, "perl_path_kind_counts");
  l.program_path_kind_counts = trust_class_counts(launch, "program_path_kind_counts");
  l.claim_boundary = trust_text(launch, "claim_boundary");
  l.status = trust_text(launch, "status");
  return s;
}

// Writes from the typed record and not from the client's JSON, so a member the reader does not
// know cannot reach the output. Texts that were sent pass through as they came.
json client_runtime_state_summary(const ClientRuntimeState& s) {
  const LaunchConfigurationState& l = s.dap.launch_configuration;
  // Built apart so that it can be moved into "dap" below. Here a missing count shows as null, a
  // missing map as {} and a missing status as "not_supplied".
  json launch = {
      {"attach_request_count", trust_or_null(l.attach_request_count)},
      {"claim_boundary", trust_text_or(l.claim_boundary, "Launch configuration state was not supplied by the client.")},
      {"configuration_count", trust_or_null(l.configuration_count)},
      {"cwd_configured_count", trust_or_null(l.cwd_configured_count)},
      {"cwd_path_kind_counts", trust_class_counts_json(l.cwd_path_kind_counts)},
      {"include_path_entry_count", trust_or_null(l.include_path_entry_count)},
      {"include_path_kind_counts", trust_class_counts_json(l.include_path_kind_counts)},
      {"include_paths_configured_count", trust_or_null(l.include_paths_configured_count)},
      {"launch_request_count", trust_or_null(l.launch_request_count)},
      {"non_string_include_path_count", trust_or_null(l.non_string_include_path_count)},
      {"perl_configuration_count", trust_or_null(l.perl_configuration_count)},
      {"perl_path_configured_count", trust_or_null(l.perl_path_configured_count)},
      {"perl_path_kind_counts", trust_class_counts_json(l.perl_path_kind_counts)},
      {"program_configured_count", trust_or_null(l.program_configured_count)},
      {"program_path_kind_counts", trust_class_counts_json(l.program_path_kind_counts)},
      {"status", trust_text_or(l.status, "not_supplied")}};
  // The copyable payload reads "/schema_version", "/source" and "/dap/launch_configuration/status"
  // from this object, so these names and their nesting must change together with those lookups.
  return {{"claim_boundary",
           "Client runtime state is caller-supplied and sanitized to known fields. It does not start DAP, run perldoc, "
           "probe Perl, scan workspace files beyond client-reported launch configuration state, or change provider "
           "behavior."},
          {"dap",
           {{"active_perl_debug_session", trust_or_null(s.dap.active_perl_debug_session)},
            {"adapter_registered", trust_or_null(s.dap.adapter_registered)},
            {"launch_configuration", std::move(launch)},
            {"launch_json_workspace_count", trust_or_null(s.dap.launch_json_workspace_count)},
            {"managed_adapter_exists", trust_or_null(s.dap.managed_adapter_exists)},
            {"status", trust_text_or(s.dap.status, "not_supplied")},
            {"workspace_folder_count", trust_or_null(s.dap.workspace_folder_count)}}},
          {"perldoc",
           {{"client_surface", trust_or_null(s.perldoc.client_surface)},
            {"status", trust_text_or(s.perldoc.status, "not_supplied")},
            {"uri_scheme", trust_or_null(s.perldoc.uri_scheme)}}},
          {"schema_version", "workspace_trust_client_runtime.v1"},
          {"source", trust_text_or(s.source, "not_supplied")}};
}

// Serves both the global configuration and each folder's. "system_inc_status" is only a wording of
// the `use_system_inc` flag: true gives "configured_not_probed_by_report", so it never says that
// @INC was looked at.
json workspace_config_summary_json(const WorkspaceConfigSummary& s) {
  return {{"effective_include_paths", s.effective_include_paths},
          {"include_paths", s.include_paths},
          {"perl5lib_entry_count", s.perl5lib_entry_count},
          {"perl5lib_precedence", s.perl5lib_precedence},
          {"perl_args_count", s.perl_args_count},
          {"perl_path", trust_or_null(s.perl_path)},
          {"resolution_timeout_ms", s.resolution_timeout_ms},
          {"system_inc_status", s.use_system_inc ? "configured_not_probed_by_report" : "disabled"},
          {"use_perl5lib", s.use_perl5lib},
          {"use_system_inc", s.use_system_inc}};
}

json workspace_trust_report_json(const WorkspaceTrustReport& r, const std::string& root_class,
                                 const std::optional<std::string>& root_hash) {
  // Stays [] when no folder is open; the folder counts below come from `r.folders`, so they remain
  // right after this array is moved.
  json folders = json::array();
  for (const FolderFacts& f : r.folders)
    folders.push_back({{"effective_workspace_config", workspace_config_summary_json(f.effective_workspace_config)},
                       {"name", trust_or_null(f.name)},
                       {"path", trust_or_null(f.path)},
                       {"project_config_present", f.project_config_present},
                       {"uri", f.uri}});
  // Hints and client summary are built once, before the payload that looks into them. As the
  // payload and the full report both draw on these values, their statuses cannot disagree.
  const json hints = setup_hints_json(r.setup_hints);
  const json client = client_runtime_state_summary(r.client);
  const WorkspaceConfigSummary& g = r.global_workspace_config;
  // Carries folders and decision traces as numbers only: two folders show up as a count of 2,
  // while their names, paths and URIs, the include paths and the root path appear in the full
  // report alone. The root is given by the class and hash passed in. The client's "source" text is
  // copied as sent.
  json copyable = {
      {"claim_boundary",
       "Copyable workspace trust payload summarizes existing server/client state only. It does not scan files, probe "
       "Perl, run perldoc, launch DAP, change provider behavior, upload telemetry, or promote support tiers."},
      {"client_runtime_schema_version", trust_string_at(client, "/schema_version")},
      {"client_runtime_source", trust_string_at(client, "/source")},
      {"command", kTrustCommand},
      {"configured_include_path_count", r.configured_include_path_count},
      {"dap_status", trust_string_at(hints, "/dap/status")},
      {"decision_trace_count", r.decision_trace_keys.size()},
      {"dynamic_boundary_policy", kTrustDynamicPolicy},
      {"effective_include_path_count", r.effective_include_path_count},
      {"launch_configuration_status", trust_string_at(client, "/dap/launch_configuration/status")},
      {"open_document_count", r.open_document_count},
      {"perl5lib_entry_count", r.perl5lib_entry_count},
      {"perl5lib_precedence", g.perl5lib_precedence},
      {"perl_binary_resolution_status", trust_string_at(hints, "/perl_binary/resolution_status")},
      {"perldoc_run_status", trust_string_at(hints, "/perldoc/run_status")},
      {"perldoc_status", trust_string_at(hints, "/perldoc/status")},
      {"provider", "workspace_trust_report"},
      {"provider_support_tiers", support_tiers_json()},
      {"schema_version", "workspace_trust_report_copyable.v1"},
      {"support_tier_link", kTrustSupportTierLink},
      {"system_inc_status", g.use_system_inc ? "configured_not_probed_by_report" : "disabled"},
      {"use_perl5lib", g.use_perl5lib},
      {"use_system_inc", g.use_system_inc},
      {"vandrel_version", VANDREL_VERSION},
      {"workspace_folder_count", r.folders.size()},
      {"workspace_root_class", root_class},
      {"workspace_root_hash", root_hash ? json(*root_hash) : json()}};
  // The full report repeats the policy text and the support tiers that the payload also holds,
  // taking them from the same constant and helper so that the two agree.
  return {
      {"claim_boundary", "This report aggregates existing runtime state only. It does not scan files, probe Perl, "
                         "refresh parser corpus receipts, or promote provider support tiers."},
      {"client_runtime_state", client},
      {"command", kTrustCommand},
      {"copyable_payload", std::move(copyable)},
      {"dynamic_boundaries", {{"policy", kTrustDynamicPolicy}}},
      {"index", index_json(r.index)},
      {"module_resolution",
       {{"global_workspace_config", workspace_config_summary_json(g)},
        {"policy", "Configured include paths and optional PERL5LIB participation are reported without probing "
                   "interpreter startup @INC."}}},
      {"providers",
       {{"decision_trace_count", r.decision_trace_keys.size()},
        {"decision_trace_keys", r.decision_trace_keys},
        {"support_tiers", support_tiers_json()}}},
      {"schema_version", "workspace_trust_report.v1"},
      {"setup_hints", hints},
      {"user_message", "Vandrel workspace trust report generated from current server state."},
      {"workspace",
       {{"folders", std::move(folders)},
        {"open_document_count", r.open_document_count},
        {"root_path", trust_or_null(r.root_path)},
        {"workspace_folder_count", r.folders.size()}}}};
}

} // namespace vandrel::lsp::protocol
