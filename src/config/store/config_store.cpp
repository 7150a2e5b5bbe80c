// The configuration state of one connection, each part behind its own lock
// and taken in the documented order.
#include "config/store/config_store.hpp"

#include "perl/modules/module_path.hpp"

#include "config/inc/module_resolution.hpp"
#include "config/project/project_apply.hpp"
#include "config/reporting/log.hpp"
#include "config/store/did_change_configuration.hpp"

namespace vandrel::config {

// Holds one connection's settings, folders, root path and open configuration requests, and
// resolves modules from them. Each part has its own mutex; where two are held together,
// folders_mutex_ is taken first and the workspace, root or server lock inside it, and new code
// must keep that order to avoid a deadlock. Pushed settings update the server and workspace
// records and then the folders, while answers to recorded requests go to the folders alone.
// Getters return copies, which later changes do not reach.
ConfigStore::ConfigStore(EnvironmentSource environment) : environment_(std::move(environment)) {}

ServerConfig ConfigStore::server_config() const {
  std::lock_guard lock(server_config_mutex_);
  return server_config_;
}

AiCompletionConfig ConfigStore::ai_completion_config() const {
  std::lock_guard lock(server_config_mutex_);
  return server_config_.ai_completion;
}

WorkspaceConfig ConfigStore::workspace_config() const {
  std::lock_guard lock(workspace_config_mutex_);
  return workspace_config_;
}

std::vector<WorkspaceFolderState> ConfigStore::folders() const {
  std::lock_guard lock(folders_mutex_);
  return folders_;
}

void ConfigStore::set_root_path(std::optional<std::string> path) {
  std::lock_guard lock(root_path_mutex_);
  root_path_ = std::move(path);
}

std::optional<std::string> ConfigStore::root_path() const {
  std::lock_guard lock(root_path_mutex_);
  return root_path_;
}

std::vector<std::string> ConfigStore::workspace_folder_uris() const {
  std::lock_guard lock(folders_mutex_);
  return config::workspace_folder_uris(folders_);
}

std::optional<WorkspaceFolderState> ConfigStore::folder_for_doc_uri(std::string_view doc_uri) const {
  std::lock_guard lock(folders_mutex_);
  return config::folder_for_doc_uri(folders_, doc_uri);
}

std::optional<WorkspaceConfig> ConfigStore::config_for_doc(std::string_view doc_uri) const {
  std::lock_guard lock(folders_mutex_);
  return config::config_for_doc(folders_, doc_uri);
}

std::optional<EffectiveIncContext> ConfigStore::effective_inc_context_for_doc(std::optional<std::string> doc_uri,
                                                                              std::optional<std::string_view> source,
                                                                              std::optional<std::size_t> offset) {
  std::optional<IncSettingsChoice> choice;
  {
    // Held across the two getters, which take their own locks inside this one, so the folder list
    // cannot change while the choice is made.
    std::lock_guard folders(folders_mutex_);
    const auto server_wide = workspace_config();
    const auto root = root_path();
    choice = choose_inc_settings(folders_, server_wide, root, doc_uri);
  }
  if (!choice) return std::nullopt;

  // Called after the folder lock is released, so the environment source runs with none of this
  // function's locks held.
  const Environment env = environment_();
  // The probe runs on the live configuration, so its result is cached where
  // that configuration lives.
  std::vector<std::string> system_inc;
  if (choice->settings.use_system_inc) {
    bool probed = false;
    if (choice->folder_uri) {
      std::lock_guard folders(folders_mutex_);
      for (auto& folder : folders_) {
        // The folder is looked up again by URI because the list may have changed since the choice
        // was made. The lock stays held for the whole probe, so other users of the folders wait
        // for it.
        if (folder.uri == *choice->folder_uri) {
          system_inc = folder.workspace_config.get_system_inc(env);
          probed = true;
          break;
        }
      }
    }
    // Besides a choice without a folder, this covers a folder that has gone in the meantime: the
    // server-wide record is probed instead.
    if (!probed) {
      std::lock_guard lock(workspace_config_mutex_);
      system_inc = workspace_config_.get_system_inc(env);
    }
  }
  return assemble_effective_inc_context(*choice, env.raw("PERL5LIB"), IncContextRequest{doc_uri, source, offset},
                                        system_inc);
}

// The exchange sets the flag and returns its old value in one atomic step, so of several
// concurrent callers only one gets true.
bool ConfigStore::claim_no_root_warning() { return !no_root_warning_shown_.exchange(true); }

ConfigStore::ModuleLookup ConfigStore::resolve_module_to_path_with_doc_at_offset(
    std::string_view module_name, std::optional<std::string_view> source, std::optional<std::string> doc_uri,
    std::optional<std::size_t> offset, std::span<const std::string> open_document_uris) {
  ModuleLookup out;
  // An over-long name ends here with neither URI nor message, leaving the one-time warning
  // unclaimed.
  if (perl::module_name_too_long(module_name)) return out;
  const std::vector<std::string> folder_uris = workspace_folder_uris();
  const auto context = effective_inc_context_for_doc(std::move(doc_uri), source, offset);
  if (!context) {
    // The warning is claimed only when there is no context, so lookups that have one do not use it
    // up.
    if (claim_no_root_warning()) out.show_message = UserMessage{MessageType::Warning, std::string(kNoWorkspaceRootWarning)};
    return out;
  }
  const auto candidates = module_candidate_uris(*context, open_document_uris, offset.has_value());
  out.uri = resolve_module_in_context(module_name, *context, candidates, folder_uris);
  return out;
}

std::vector<UserMessage> ConfigStore::load_and_apply_project_config() {
  std::vector<UserMessage> warnings;
  std::lock_guard folders(folders_mutex_);
  // Passed to the loop below, which holds the folder lock, so the server lock comes second. It
  // writes the one server_config_ for whichever folder is being loaded, so projects act on it in
  // folder order.
  const ServerSettingsApplier apply = [this](const ProjectConfig& project) {
    std::lock_guard lock(server_config_mutex_);
    return apply_project_to_server_config(server_config_, project);
  };
  for (auto& folder : folders_) {
    auto outcome = load_and_apply_project_config_for_folder(folder, apply);
    if (outcome.warning) warnings.push_back(std::move(*outcome.warning));
  }
  return warnings;
}

ConfigStore::DidChangeOutcome ConfigStore::apply_pushed_settings(const SettingsSection& section) {
  DidChangeOutcome out;
  out.settings_applied = true;
  {
    std::lock_guard lock(server_config_mutex_);
    // Compared before the update runs; afterwards the record would already hold the new values and
    // the change would go unnoticed.
    out.critic_changed = section.critic_settings_changed(server_config_);
  }
  {
    std::lock_guard lock(server_config_mutex_);
    section.update(server_config_);
  }
  log_event(LogLevel::Debug, "vandrel::runtime::workspace", "Updated server config from perl settings");
  {
    std::lock_guard lock(workspace_config_mutex_);
    section.update(workspace_config_);
  }
  log_event(LogLevel::Debug, "vandrel::runtime::workspace", "Updated workspace config from perl settings");
  {
    std::lock_guard lock(folders_mutex_);
    rebuild_folder_configs(folders_, section);
  }
  return out;
}

std::optional<ConfigStore::ConfigurationRequestDraft> ConfigStore::draft_configuration_request() const {
  ConfigurationRequestDraft draft;
  // Taken before the folder snapshot, so the age measured when the answer arrives covers the whole
  // exchange.
  draft.sent_at = std::chrono::steady_clock::now();
  draft.folder_uris = workspace_folder_uris();
  if (draft.folder_uris.empty()) return std::nullopt;
  return draft;
}

void ConfigStore::record_configuration_request(std::int64_t id, const ConfigurationRequestDraft& draft) {
  std::lock_guard lock(pending_mutex_);
  if (!pending_.empty()) {
    log_event(LogLevel::Debug, "vandrel::runtime::workspace",
              "Dropping older workspace/configuration requests in favor of latest snapshot",
              {{"superseded_requests", std::to_string(pending_.size())}});
    // Only the newest request stays pending: if 7 is open when 8 is recorded, a later answer to 7
    // finds no entry and gives NotPending.
    pending_.clear();
  }
  pending_[id] = PendingWorkspaceConfigurationRequest{draft.folder_uris, draft.sent_at, true};
}

void ConfigStore::clear_pending_configuration_requests() {
  std::lock_guard lock(pending_mutex_);
  pending_.clear();
}

std::size_t ConfigStore::pending_configuration_request_count() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

ConfigStore::AnswerOutcome ConfigStore::handle_configuration_response(std::int64_t id,
                                                                      std::optional<SettingsItems> items,
                                                                      std::chrono::steady_clock::time_point now) {
  PendingWorkspaceConfigurationRequest pending;
  {
    std::lock_guard lock(pending_mutex_);
    const auto it = pending_.find(id);
    if (it == pending_.end()) return AnswerOutcome::NotPending;
    pending = std::move(it->second);
    // Erased before the checks below, so an entry serves one answer: a stale or rejected one uses
    // it up, and a repeat gives NotPending.
    pending_.erase(it);
  }
  // Strictly greater, so an answer exactly at the limit still counts. Age is tested before missing
  // items, so a late answer without items gives Stale, not Rejected.
  if (now - pending.sent_at > kConfigurationAnswerMaxAge) {
    log_event(LogLevel::Warn, "vandrel::runtime::workspace", "Ignoring stale workspace/configuration response",
              {{"request_id", std::to_string(id)}});
    return AnswerOutcome::Stale;
  }
  if (!items) return AnswerOutcome::Rejected;
  std::lock_guard lock(folders_mutex_);
  apply_workspace_configuration_results(folders_, pending.folder_uris, pending.includes_global_item, *items, id);
  return AnswerOutcome::Applied;
}

} // namespace vandrel::config
