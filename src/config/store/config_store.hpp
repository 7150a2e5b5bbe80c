// `ConfigStore`: the configuration part of a connection's server state: the
// workspace folders with their project files and include-path settings, the
// server-wide `ServerConfig` and `WorkspaceConfig`, the root path, the
// pending `workspace/configuration` requests and the once-per-connection
// "no workspace root" flag, each behind its own lock.
// Thread-safe. Lock order: the folder list first; the root path, the
// server-wide `WorkspaceConfig` and `ServerConfig` may be taken inside it,
// never the other way round; the pending-request lock is never nested.
// Nothing here talks to the editor: operations return the messages and
// requests for the caller to send.
#pragma once

#include "config/folders/workspace_folder_state.hpp"
#include "config/inc/inc_context.hpp"
#include "config/perl_env/environment.hpp"
#include "config/reporting/user_messages.hpp"
#include "config/settings/server_config.hpp"
#include "config/settings/settings_section.hpp"
#include "config/settings/workspace_config.hpp"
#include "config/store/configuration_exchange.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config {

class ConfigStore {
public:
  using EnvironmentSource = std::function<Environment()>;
  explicit ConfigStore(EnvironmentSource environment = &Environment::from_process);

  // ---- records ---------------------------------------------------------
  // Runs `f` on the folder list under its lock (lifecycle: add, remove).
  template <class F>
  decltype(auto) with_folders(F&& f) {
    std::lock_guard lock(folders_mutex_);
    return std::forward<F>(f)(folders_);
  }
  template <class F>
  decltype(auto) with_server_config(F&& f) {
    std::lock_guard lock(server_config_mutex_);
    return std::forward<F>(f)(server_config_);
  }
  template <class F>
  decltype(auto) with_workspace_config(F&& f) {
    std::lock_guard lock(workspace_config_mutex_);
    return std::forward<F>(f)(workspace_config_);
  }
  ServerConfig server_config() const;
  AiCompletionConfig ai_completion_config() const;
  WorkspaceConfig workspace_config() const;
  std::vector<WorkspaceFolderState> folders() const;
  void set_root_path(std::optional<std::string> path);
  std::optional<std::string> root_path() const;

  // ---- folder lookup ---------------------------------------------------
  std::vector<std::string> workspace_folder_uris() const;
  std::optional<WorkspaceFolderState> folder_for_doc_uri(std::string_view doc_uri) const;
  std::optional<WorkspaceConfig> config_for_doc(std::string_view doc_uri) const;

  // ---- include context and modules -------------------------------------
  std::optional<EffectiveIncContext> effective_inc_context_for_doc(std::optional<std::string> doc_uri,
                                                                   std::optional<std::string_view> source,
                                                                   std::optional<std::size_t> offset);

  struct ModuleLookup {
    std::optional<std::string> uri;
    std::optional<UserMessage> show_message; // the no-root warning, the first time only
  };
  // `open_document_uris`: the keys of the open-document map, taken by the
  // caller under that map's lock.
  ModuleLookup resolve_module_to_path_with_doc_at_offset(std::string_view module_name,
                                                         std::optional<std::string_view> source,
                                                         std::optional<std::string> doc_uri,
                                                         std::optional<std::size_t> offset,
                                                         std::span<const std::string> open_document_uris);
  // Sets the shared flag; true only for the caller that set it first.
  bool claim_no_root_warning();

  // ---- project files ---------------------------------------------------
  // Loads and applies every folder's project file; returns the warnings to
  // show. The caller then sends the configuration request.
  std::vector<UserMessage> load_and_apply_project_config();

  // ---- pushed settings -------------------------------------------------
  struct DidChangeOutcome {
    bool settings_applied = false;
    bool critic_changed = false; // reset the critic analyzers and their warning sets
  };
  // Applies a pushed settings section (the `perl` object of the
  // notification, read by the protocol side) to every record. The caller
  // then resets the critic state when asked, refreshes the AI back end and
  // the editor, clears the pending requests and sends a new configuration
  // request.
  DidChangeOutcome apply_pushed_settings(const SettingsSection& section);

  // ---- configuration pull ----------------------------------------------
  struct ConfigurationRequestDraft {
    std::vector<std::string> folder_uris; // the folder items of the request, in order
    std::chrono::steady_clock::time_point sent_at;
  };
  // None without folders (nothing to ask).
  std::optional<ConfigurationRequestDraft> draft_configuration_request() const;
  // After the request was queued: records it, dropping older ones.
  void record_configuration_request(std::int64_t id, const ConfigurationRequestDraft& draft);
  void clear_pending_configuration_requests();
  std::size_t pending_configuration_request_count() const;

  enum class AnswerOutcome : std::uint8_t { NotPending, Stale, Rejected, Applied };
  // The editor's answer: the items of its array, or none for an error
  // answer or an answer that is no array (Rejected unless not pending or stale).
  AnswerOutcome handle_configuration_response(std::int64_t id, std::optional<SettingsItems> items,
                                              std::chrono::steady_clock::time_point now);

private:
  EnvironmentSource environment_;

  mutable std::mutex folders_mutex_;
  std::vector<WorkspaceFolderState> folders_;
  mutable std::mutex root_path_mutex_;
  std::optional<std::string> root_path_;
  mutable std::mutex workspace_config_mutex_;
  WorkspaceConfig workspace_config_;
  mutable std::mutex server_config_mutex_;
  ServerConfig server_config_;
  mutable std::mutex pending_mutex_;
  std::map<std::int64_t, PendingWorkspaceConfigurationRequest> pending_;
  std::atomic<bool> no_root_warning_shown_{false};
};

} // namespace vandrel::config
