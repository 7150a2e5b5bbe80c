// Project-file application.
#include "config/project/project_apply.hpp"

#include "base/file_read.hpp"
#include "config/reporting/log.hpp"

#include <filesystem>

namespace vandrel::config {
namespace {

// Carries the values of a loaded project file over to the live settings. Loading a folder first
// filters the file's include paths, then hands the record to the server-wide applier, then
// rebuilds the folder's own configuration and stores the record. Server settings are overwritten
// only where the file gives a value, and protected keys pass through an Applier that either admits
// them or notes their names for the outcome. The callback form leaves it to the caller how the
// server settings are reached.
constexpr std::string_view kTarget = "vandrel::runtime::lifecycle::workspace";

// Gate for the protected keys during one application. It holds the trust level and gathers the
// refused names, so one instance has to serve the whole pass.
class Applier {
public:
  Applier(ProjectFileTrust trust) : trust_(trust) {}

  // Whether a set protected key may apply; records it when it may not.
  template <class T>
  bool allowed(const T& value, std::string_view key) {
    // An unset key leaves before anything is recorded or logged, so `ignored` names only keys the
    // file really set. A true result also means the optional holds a value, which lets callers
    // dereference it at once.
    if (!has(value)) return false;
    if (trust_ == ProjectFileTrust::UserOwned) return true;
    ignored.emplace_back(key);
    log_event(LogLevel::Warn, kTarget,
              "Ignoring project setting that only the editor's settings may set: a checked-out project must not "
              "choose credentials, endpoints or program arguments",
              {{"key", std::string(key)}});
    return false;
  }

  // Filled in the order of the allowed() calls: a workspace file that sets critic.engine and
  // ai_completion.endpoint yields the endpoint first.
  std::vector<std::string> ignored;

private:
  // The two overloads let allowed() take optionals and lists alike; for a list, empty counts as
  // not set.
  template <class T>
  static bool has(const std::optional<T>& v) { return v.has_value(); }
  template <class T>
  static bool has(const std::vector<T>& v) { return !v.empty(); }

  ProjectFileTrust trust_;
};

// An empty optional leaves the field as it was, so absence in the file never resets a setting.
template <class T, class F>
void copy_if(const std::optional<T>& v, F& field) {
  if (v) field = *v;
}

} // namespace

// Works key by key on the settings already in `c`. When two files are applied in turn, the later
// one wins only for the keys it gives.
std::vector<std::string> apply_project_to_server_config(ServerConfig& c, const ProjectConfig& p,
                                                        ProjectFileTrust trust) {
  Applier a(trust);
  copy_if(p.diagnostics.perlcritic, c.perlcritic_enabled);
  // The loader lets through 0 to 255, so the value is clamped here before it is stored.
  if (p.diagnostics.perlcritic_severity) c.perlcritic_severity = clamp_critic_severity(*p.diagnostics.perlcritic_severity);
  copy_if(p.features.inlay_hints, c.inlay_hints_enabled);

  const auto& ai = p.ai_completion;
  if (a.allowed(ai.enabled, "ai_completion.enabled")) c.ai_completion.enabled = *ai.enabled;
  copy_if(ai.provider, c.ai_completion.provider);
  if (a.allowed(ai.endpoint, "ai_completion.endpoint")) c.ai_completion.endpoint = *ai.endpoint;
  copy_if(ai.model, c.ai_completion.model);
  if (a.allowed(ai.api_key_env, "ai_completion.api_key_env")) c.ai_completion.api_key_env = *ai.api_key_env;
  if (a.allowed(ai.api_key_header, "ai_completion.api_key_header")) {
    // A header the normaliser turns down leaves the current one in place, without an entry in the
    // ignored list.
    if (auto h = normalize_ai_api_key_header(*ai.api_key_header)) c.ai_completion.api_key_header = std::move(*h);
  }
  if (a.allowed(ai.api_key_prefix, "ai_completion.api_key_prefix")) {
    // Three outcomes: Clear removes the prefix, Set replaces it, and any other kind keeps the
    // current one.
    auto update = normalize_ai_api_key_prefix(*ai.api_key_prefix);
    if (update.kind == AiKeyPrefixUpdate::Kind::Clear) c.ai_completion.api_key_prefix.reset();
    else if (update.kind == AiKeyPrefixUpdate::Kind::Set) c.ai_completion.api_key_prefix = std::move(update.value);
  }

  copy_if(p.next_edit.enabled, c.next_edit_enabled);

  const auto& f = p.formatting;
  copy_if(f.enabled, c.formatting_enabled);
  if (f.engine) {
    // An engine name that does not parse keeps the current engine.
    if (auto m = parse_formatter_mode(*f.engine)) c.formatting_engine = *m;
  }
  if (a.allowed(f.perltidy_profile, "formatting.perltidy_profile")) c.formatting_profile = *f.perltidy_profile;
  if (f.perltidy_maximum_line_length) c.formatting_maximum_line_length = *f.perltidy_maximum_line_length;
  if (f.perltidy_indent_columns) c.formatting_indent_columns = *f.perltidy_indent_columns;
  copy_if(f.perltidy_tabs, c.formatting_tabs);
  copy_if(f.perltidy_opening_brace_on_new_line, c.formatting_opening_brace_on_new_line);
  copy_if(f.perltidy_cuddled_else, c.formatting_cuddled_else);
  copy_if(f.perltidy_space_after_keyword, c.formatting_space_after_keyword);
  copy_if(f.perltidy_add_trailing_commas, c.formatting_add_trailing_commas);
  copy_if(f.perltidy_vertical_alignment, c.formatting_vertical_alignment);
  if (f.perltidy_block_comment_indentation) c.formatting_block_comment_indentation = *f.perltidy_block_comment_indentation;
  // An empty list in the file counts as unset, so it cannot clear arguments that are already
  // configured.
  if (a.allowed(f.perltidy_extra_args, "formatting.perltidy_extra_args")) c.formatting_extra_args = f.perltidy_extra_args;
  copy_if(f.perltidy_timeout_secs, c.formatting_timeout_secs);

  const auto& k = p.critic;
  // The engine decides whether a program runs: the editor's settings alone choose it.
  if (a.allowed(k.engine, "critic.engine")) {
    if (auto e = parse_critic_engine(*k.engine)) c.critic_engine = *e;
  }
  if (k.profile) {
    if (auto prof = parse_native_critic_profile(*k.profile)) c.critic_profile = std::move(*prof);
  }
  // These lists are optionals, so an empty list given in the file is still applied, unlike the
  // empty perltidy argument list above.
  if (k.include) c.critic_include = normalize_string_list(*k.include);
  if (k.exclude) c.critic_exclude = normalize_string_list(*k.exclude);
  // A member of a local object is not moved implicitly on return; without std::move the list would
  // be copied.
  return std::move(a.ignored);
}

namespace {

// The project file is the checkout's: an absolute include directory outside
// its folder would let it choose files elsewhere to read. Those are the
// user's to name, in the editor's settings. Relative directories stay; module
// resolution confines them to the workspace.
void drop_include_paths_outside(ProjectConfig& project, const std::string& root) {
  auto& paths = project.perl.include_paths;
  const std::filesystem::path roots[] = {root};
  const base::PathRoots folder(roots);
  std::erase_if(paths, [&](const std::string& p) {
    // The empty test must come first, because front() on an empty string is undefined. Relative
    // entries such as `lib` are kept here.
    if (p.empty() || p.front() != '/') return false;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return false;
    if (folder.contains(p)) return false;
    log_event(LogLevel::Warn, kTarget, "Ignoring a .vandrel.toml include path outside the workspace folder",
              {{"path", p}});
    return true;
  });
}

} // namespace

WorkspaceConfig workspace_config_from_project(const ProjectConfig* project) {
  // Starts from defaults, not from the folder's present configuration, so a value dropped from the
  // file falls back to its default on the next load.
  WorkspaceConfig w;
  if (project == nullptr) return w;
  // An empty list keeps the default include paths.
  if (!project->perl.include_paths.empty()) w.include_paths = project->perl.include_paths;
  if (project->perl.use_perl5lib) w.use_perl5lib = *project->perl.use_perl5lib;
  if (project->perl.perl5lib_precedence) w.perl5lib_precedence = *project->perl.perl5lib_precedence;
  return w;
}

// Wraps the server settings in a callback that uses the default trust level, Workspace, so
// protected keys are refused on this route.
ProjectFolderOutcome load_and_apply_project_config_for_folder(WorkspaceFolderState& folder, ServerConfig& server) {
  return load_and_apply_project_config_for_folder(
      folder, [&](const ProjectConfig& project) { return apply_project_to_server_config(server, project); });
}

ProjectFolderOutcome load_and_apply_project_config_for_folder(WorkspaceFolderState& folder,
                                                              const ServerSettingsApplier& apply_to_server) {
  ProjectFolderOutcome out;
  // A folder without a root path reports Absent, the outcome's initial kind.
  if (!folder.root_path) return out;
  ProjectConfigLoad load = load_project_config(*folder.root_path);
  out.kind = load.kind;
  switch (load.kind) {
  case ProjectConfigLoad::Kind::Absent: break;
  case ProjectConfigLoad::Kind::Failed: {
    std::string text = project_config_warning_text(load.message);
    // Logged before the text is moved into the warning on the next step.
    log_event(LogLevel::Warn, kTarget, "Project config warning", {{"message", text}});
    out.warning = UserMessage{MessageType::Warning, std::move(text)};
    break;
  }
  case ProjectConfigLoad::Kind::Loaded:
    log_event(LogLevel::Debug, kTarget, "Loaded .vandrel.toml for folder", {{"path", *folder.root_path}});
    // Must run before the two uses below: both the applier and the folder's configuration read
    // this record, and the include paths are copied from it.
    drop_include_paths_outside(load.config, *folder.root_path);
    out.ignored_keys = apply_to_server(load.config);
    folder.workspace_config = workspace_config_from_project(&load.config);
    // The move comes last, since it empties the record that the steps above read.
    folder.project_config = std::move(load.config);
    break;
  }
  return out;
}

} // namespace vandrel::config
