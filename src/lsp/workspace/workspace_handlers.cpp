// Workspace notifications and requests: malformed params read as "nothing to
// do", never as an error; every send failure is logged and the work goes on.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/workspace/workspace_handlers.hpp"

#include <algorithm>
#include <set>

#include <spdlog/spdlog.h>

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "lsp/config/configuration_handlers.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/protocol/lifecycle/workspace_params.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "parser/support/source_file.hpp"
#include "perl/modules/module_rename.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/discovery/text_decode.hpp"

namespace vandrel::lsp {

namespace {


std::optional<std::string> root_path_of(std::string_view uri) {
  const std::string trimmed(base::trim(uri));
  if (!trimmed.empty() && trimmed.front() == '/') return trimmed;
  if (auto path = base::uri_to_fs_path(trimmed)) return path->string();
  return std::nullopt;
}

// The "uri" of every usable entry of "files"; none for malformed params.
std::optional<std::vector<std::string>> file_operation_uris(const HandlerArgs& args) {
  if (!args.params) return std::nullopt;
  return lifecycle::read_file_operation_uris(*args.params);
}

// A did-notification of file operations: `each` runs on every URI it names,
// then the client is asked to refresh what it shows.
template <class Each>
HandlerOutcome on_each_file_operation(LspServer& server, const HandlerArgs& args, const char* refresh_failure,
                                      Each each) {
  auto uris = file_operation_uris(args);
  if (!uris) return HandlerOutcome::none();
  for (const auto& uri : *uris) each(uri);
  refresh_all(server, refresh_failure);
  return HandlerOutcome::none();
}

// A created Perl file is indexed at once, with no open generation.
void index_created_file(LspServer& server, const std::string& uri) {
  spdlog::debug("[vandrel::runtime::workspace] File created: {}", uri);
  auto& coordinator = server.index_coordinator;
  if (!coordinator || !parser::is_perl_source_uri(uri)) return;
  auto path = base::uri_to_fs_path(uri);
  if (!path) return;
  auto text = workspace::read_text_with_encoding_fallback(*path);
  if (!text) {
    spdlog::debug("[vandrel::runtime::workspace] Failed to read new file for indexing ({}): {}", path->string(),
                  text.error().message());
    return;
  }
  coordinator->notify_change();
  auto indexed = coordinator->index().index_file_with_generation(uri, *text, 0);
  if (indexed) spdlog::debug("[vandrel::runtime::workspace] Indexed new file: {}", uri);
  else spdlog::warn("[vandrel::runtime::workspace] Failed to index new file {}: {}", uri, indexed.error());
  coordinator->notify_parse_complete();
}

} // namespace

HandlerOutcome handle_did_change_workspace_folders_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  if (!args.params) return HandlerOutcome::none();
  auto change = lifecycle::read_workspace_folder_change(*args.params);
  if (!change) return HandlerOutcome::none();
  if (change->added.empty() && change->removed.empty()) {
    spdlog::debug("[vandrel::runtime::workspace] Ignoring empty workspace folder change notification");
    return HandlerOutcome::none();
  }
  if (!change->added.empty()) {
    server.config->with_folders([&](std::vector<config::WorkspaceFolderState>& folders) {
      for (const auto& uri : change->added) {
        spdlog::debug("[vandrel::runtime::workspace] Added workspace folder uri={}", uri);
        folders.push_back(config::WorkspaceFolderState::make(uri, root_path_of(uri)));
      }
    });
  }
  if (!change->removed.empty()) {
    const std::set<std::string> removed(change->removed.begin(), change->removed.end());
    server.config->with_folders([&](std::vector<config::WorkspaceFolderState>& folders) {
      for (const auto& uri : change->removed) {
        spdlog::debug("[vandrel::runtime::workspace] Removed workspace folder uri={}", uri);
        evict_workspace_folder_state(server, uri);
      }
      std::erase_if(folders, [&](const config::WorkspaceFolderState& f) { return removed.contains(f.uri); });
    });
  }
  server.config->clear_pending_configuration_requests();
  apply_project_files(server);
  if (server.index_coordinator) server.index_coordinator->index().set_workspace_folders(server.config->workspace_folder_uris());
  refresh_all(server, "Failed to refresh client after workspace folder changes");
  start_workspace_indexing(server);
  return HandlerOutcome::none();
}

HandlerOutcome handle_did_change_watched_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  if (!args.params) return HandlerOutcome::none();
  auto events = lifecycle::read_watched_file_changes(*args.params);
  if (!events) {
    spdlog::warn("[vandrel::runtime::workspace] Failed to parse didChangeWatchedFiles params");
    return HandlerOutcome::none();
  }
  for (const auto& event : *events) {
    spdlog::debug("[vandrel::runtime::workspace] File change detected uri={} change_type={}", event.uri, event.type);
    if (event.type == 1 || event.type == 2) {
      if (server.schedule_watched_file(event.uri)) continue;
      process_file_watcher_uri_immediate(server, event.uri);
    } else if (event.type == 3) {
      evict_deleted_file_state(server, event.uri);
      spdlog::debug("[vandrel::runtime::workspace] Removed deleted file from index uri={}", event.uri);
    }
  }
  return HandlerOutcome::none();
}

HandlerOutcome handle_will_create_files_dispatch(RequestContext&, HandlerArgs args) {
  if (auto uris = file_operation_uris(args))
    for (const auto& uri : *uris) spdlog::debug("[vandrel::runtime::workspace] File will be created: {}", uri);
  return HandlerOutcome::of(lifecycle::empty_workspace_edit());
}

HandlerOutcome handle_did_create_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  return on_each_file_operation(server, args, "Failed to refresh client after file creations",
                                [&](const std::string& uri) { index_created_file(server, uri); });
}

std::set<std::string> collect_delete_target_module_names(const workspace::WorkspaceIndex& index, std::string_view uri) {
  std::set<std::string> names;
  if (auto name = path_to_module_name(uri); !name.empty()) names.insert(std::move(name));
  for (auto& symbol : index.file_symbols(uri)) {
    using semantic::SymbolKind;
    const auto kind = symbol.kind;
    if (kind != semantic::to_byte(SymbolKind::Package) && kind != semantic::to_byte(SymbolKind::Class) &&
        kind != semantic::to_byte(SymbolKind::Role))
      continue;
    if (symbol.qualified_name) names.insert(std::move(*symbol.qualified_name));
    else if (!symbol.name.empty()) names.insert(std::move(symbol.name));
  }
  return names;
}

std::vector<DeleteWarning> find_delete_warnings(const workspace::WorkspaceIndex& index,
                                                const std::vector<std::string>& uris,
                                                const std::vector<std::pair<std::string, std::string>>& open_documents) {
  std::set<std::string> deleting;
  for (const auto& uri : uris) deleting.insert(base::uri_key(uri));
  std::vector<DeleteWarning> warnings;
  for (const auto& uri : uris) {
    spdlog::debug("[vandrel::runtime::workspace] File will be deleted uri={}", uri);
    const std::string key = base::uri_key(uri);
    std::set<std::string> dependents;
    const auto is_candidate = [&](const std::string& candidate) {
      return candidate != key && !deleting.contains(candidate);
    };
    const auto modules = collect_delete_target_module_names(index, uri);
    for (const auto& module : modules)
      for (auto& file : index.find_dependents(module))
        if (is_candidate(file)) dependents.insert(std::move(file));
    // Open documents are judged by their unsaved text: a `use` typed but not
    // yet indexed still counts.
    for (const auto& [doc_key, text] : open_documents) {
      std::string candidate = base::uri_key(doc_key);
      if (!is_candidate(candidate)) continue;
      for (const auto& module : modules)
        if (!perl::plan_module_rename_edits(text, module, "__VandrelDeleteProbe__").edits.empty()) {
          dependents.insert(std::move(candidate));
          break;
        }
    }
    for (const auto& symbol : index.file_symbols(uri)) {
      std::vector<std::string_view> names;
      if (!symbol.name.empty()) names.push_back(symbol.name);
      if (symbol.qualified_name && !symbol.qualified_name->empty()) names.push_back(*symbol.qualified_name);
      for (const auto name : names)
        for (const auto& reference : index.find_references(name))
          if (std::string candidate = base::uri_key(reference.uri); is_candidate(candidate))
            dependents.insert(std::move(candidate));
    }
    if (dependents.empty()) continue;
    spdlog::warn("[vandrel::runtime::workspace] Safe delete detected dependent workspace files uri={} "
                 "dependent_file_count={}",
                 uri, dependents.size());
    DeleteWarning w{short_uri(uri), dependents.size(), {}};
    for (const auto& d : dependents) {
      if (w.preview.size() == 3) break;
      w.preview.push_back(short_uri(d));
    }
    warnings.push_back(std::move(w));
  }
  return warnings;
}

std::optional<std::string> delete_warning_message(const std::vector<DeleteWarning>& warnings) {
  if (warnings.empty()) return std::nullopt;
  if (warnings.size() > 1)
    return "Safe delete warning: " + std::to_string(warnings.size()) +
           " files have dependent workspace files. Delete may break callers.";
  const auto& w = warnings.front();
  std::string example;
  if (!w.preview.empty()) {
    std::string names;
    for (const auto& p : w.preview) names += (names.empty() ? "" : ", ") + p;
    example = " Example dependents: " + names + ".";
  }
  return "Safe delete warning: '" + w.name + "' has " + std::to_string(w.count) +
         " dependent workspace file(s). Delete may break callers." + example;
}

HandlerOutcome handle_will_delete_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  auto uris = file_operation_uris(args);
  if (!uris || !server.index_coordinator) return HandlerOutcome::of(lifecycle::empty_workspace_edit());
  std::vector<std::pair<std::string, std::string>> open_documents;
  for (const auto& [key, doc] : server.documents->snapshots()) open_documents.emplace_back(key, doc->text);
  const auto warnings = find_delete_warnings(server.index_coordinator->index(), *uris, open_documents);
  if (auto message = delete_warning_message(warnings)) {
    auto sent = server.outbound.send_notification("window/showMessage", lifecycle::show_message(2, *message));
    if (!sent) spdlog::debug("[vandrel::runtime::workspace] Failed to send safe-delete warning: {}", sent.error());
  }
  return HandlerOutcome::of(lifecycle::empty_workspace_edit());
}

HandlerOutcome handle_did_delete_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  return on_each_file_operation(server, args, "Failed to refresh client after file deletions",
                                [&](const std::string& uri) {
                                  spdlog::debug("[vandrel::runtime::workspace] File deleted uri={}", uri);
                                  evict_deleted_file_state(server, uri);
                                });
}

HandlerOutcome handle_progress_cancel_dispatch(RequestContext&, HandlerArgs args) {
  auto token = protocol::read_string(protocol::member(args.params.get(), "token"));
  if (!token) return HandlerOutcome::none();
  // The indexing progress is not cancellable, so no token matches.
  spdlog::debug("[vandrel::runtime::window] Progress cancel for unknown token token={}", *token);
  return HandlerOutcome::none();
}

} // namespace vandrel::lsp
