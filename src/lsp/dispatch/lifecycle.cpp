// Lifecycle handlers: `initialize` (client record, root and folders, project
// files, feature switches, capabilities), `initialized` (the interpreter
// check, registrations, configuration pull, indexing), `shutdown`
// and `exit`. All run on the mutation worker, one at a time; `exit` goes
// through the runtime so the writer is flushed and joined before the end.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/lifecycle.hpp"

#include <cstdlib>
#include <mutex>

#include <spdlog/spdlog.h>

#include "config/perl_env/child_process.hpp"
#include "config/perl_env/environment.hpp"
#include "config/perl_env/perl_discovery.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/route_table.hpp"
#include "lsp/protocol/lifecycle/capabilities.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"
#include "lsp/lifecycle/features.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/lifecycle/perl_interpreter.hpp"
#include "lsp/protocol/lifecycle/root_selection.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"

namespace vandrel::lsp {


namespace {

// Shown once per process, however many connections fail the check.
std::once_flag g_perl_not_found_warned;

// Whether the client would rather pull diagnostics than have them pushed.
bool record_client(LspServer& server, const nlohmann::json& params) {
  auto reading = lifecycle::read_client_capabilities(params);
  server.set_client_capabilities(std::move(reading.capabilities));
  return reading.suppress_push_diagnostics;
}

// Records the root's path and its perltidy profile, and lets the profile's
// recognised settings overwrite the editor's formatter settings. The probes
// and the profile read come first; then each slot is set under its own lock,
// none nested in another (the caller may hold the folder list).
void set_root_uri(LspServer& server, const std::string& uri) {
  const auto env = config::Environment::from_process();
  auto value = [&env](std::string_view name) -> std::optional<std::string> {
    if (auto v = env.raw(name)) return std::string(*v);
    return std::nullopt;
  };
  auto probe = lifecycle::probe_root_profile(uri, value("PERLTIDY"), value("HOME"));
  server.config->set_root_path(std::move(probe.root_path));
  server.set_perltidy_profile_path(std::move(probe.profile_path));
  if (probe.suggestion)
    server.config->with_server_config(
        [&](config::ServerConfig& settings) { lifecycle::apply_perltidy_suggestion(*probe.suggestion, settings); });
}

void choose_root(LspServer& server, const nlohmann::json& params) {
  auto selection = lifecycle::select_workspace_root(params);
  // From a folder array the root is set before the folder list is locked;
  // from every other source while it is held.
  const bool root_first = selection.source == lifecycle::RootSource::WorkspaceFolders ||
                          selection.source == lifecycle::RootSource::OptionsWorkspaceFolders;
  if (root_first && selection.root_uri) set_root_uri(server, *selection.root_uri);
  server.config->with_folders([&](std::vector<config::WorkspaceFolderState>& folders) {
    for (auto& folder : selection.folders)
      folders.push_back(config::WorkspaceFolderState::make(folder.uri, folder.root_path));
    if (!root_first && selection.root_uri) set_root_uri(server, *selection.root_uri);
  });
}

void check_perl_interpreter(LspServer& server) {
  const auto env = config::Environment::from_process();
  lifecycle::PerlSearchInputs inputs;
  inputs.configured_path = server.config->workspace_config().perl_path;
  if (auto path = env.raw("PATH")) inputs.path_env = std::string(*path);
  inputs.detect_perlbrew = [&env]() -> std::optional<std::string> {
    if (auto p = config::detect_perlbrew_perl(env)) return p->string();
    return std::nullopt;
  };
  inputs.detect_plenv = [&env]() -> std::optional<std::string> {
    if (auto p = config::detect_plenv_perl(env)) return p->string();
    return std::nullopt;
  };
  auto result = lifecycle::find_perl_interpreter(inputs);
  if (auto* configured = std::get_if<lifecycle::PerlConfigured>(&result)) {
    spdlog::debug("[vandrel::runtime::lifecycle] Perl interpreter: using configured path path={}", configured->path);
  } else if (auto* on_path = std::get_if<lifecycle::PerlOnPath>(&result)) {
    spdlog::debug("[vandrel::runtime::lifecycle] Perl interpreter: found on PATH path={}", on_path->path);
  } else if (auto* fallback = std::get_if<lifecycle::PerlFallback>(&result)) {
    spdlog::info("[vandrel::runtime::lifecycle] Perl interpreter found via fallback path={} label={}", fallback->path,
                 fallback->label);
    log_message(server, lifecycle::perl_fallback_message(*fallback));
  } else if (auto* missing = std::get_if<lifecycle::PerlNotFound>(&result)) {
    std::string searched;
    for (const auto& s : missing->searched) searched += (searched.empty() ? "" : ", ") + s;
    spdlog::warn("[vandrel::runtime::lifecycle] Perl interpreter not found searched=[{}]", searched);
    std::call_once(g_perl_not_found_warned, [&] {
      show_message(server, 1, lifecycle::perl_not_found_message(*missing, inputs.configured_path));
    });
  }
}

// What this build serves, out of what the client left switched on: a
// capability is advertised exactly when a route with a handler serves it.
lifecycle::AdvertisedFeatures built_features(const lifecycle::AdvertisedFeatures& selected) {
  lifecycle::AdvertisedFeatures built;
  for (auto id : lifecycle::feature_identifiers()) {
    const auto sw = lifecycle::feature_switch(id);
    if (feature_served(id) && selected.*sw) built.*sw = true;
  }
  built.workspace_symbol_resolve = selected.workspace_symbol_resolve && feature_served("lsp.workspace_symbol_resolve");
  built.organize_imports = selected.organize_imports && built.code_action;
  return built;
}

} // namespace

HandlerOutcome handle_initialize(LspServer& server, HandlerArgs args) {
  bool expected = false;
  if (!server.initialize_received.compare_exchange_strong(expected, true))
    return HandlerOutcome::fail({error_code::InvalidRequest, "initialize may only be sent once", {}});
  bool client_pulls = false;
  if (args.params) {
    client_pulls = record_client(server, *args.params);
    choose_root(server, *args.params);
  }
  install_workspace_services(server);
  // Project-file warnings may be shown now; the configuration request waits
  // for `initialized`, as no request may precede the initialize answer.
  for (const auto& warning : server.config->load_and_apply_project_config())
    show_message(server, static_cast<int>(warning.type), warning.text);
  // The interpreter and tool searches walk PATH: they wait for
  // `initialized`, so the editor has its answer first.
  server.refresh_ai_backend();

  auto selection =
      lifecycle::select_features(lifecycle::gather_disabled_features(args.params.get()), server.inline_values_enabled);
  server.set_enabled_features(selection.enabled);
  lifecycle::InitializeClientTraits traits;
  {
    const lifecycle::ClientCapabilities client = server.client_capabilities();
    traits.inline_completion_dynamic_registration = client.inline_completion_dynamic_registration;
    traits.code_action_documentation_support = client.code_action_documentation_support;
    traits.workspace_folders = client.workspace_folders;
  }
  const lifecycle::AdvertisedFeatures built = built_features(selection.advertised);
  // A client that can pull still gets pushes unless this server answers its
  // pulls: it asks only a server that advertises `diagnosticProvider`, and
  // would otherwise be left with no diagnostics at all.
  if (client_pulls && built.pull_diagnostics) {
    server.suppress_push_diagnostics->store(true);
    spdlog::debug("[vandrel::runtime::lifecycle] Client supports pull diagnostics - suppressing automatic publishing");
  }
  // Workspace capabilities of routes that have no handler yet are left out.
  JsonBox result = lifecycle::initialize_result(built, traits, [](std::string_view method) {
    const MethodRoute* route = find_route(method);
    return route && route->served();
  });
  server.initialize_completed.store(true);
  return HandlerOutcome::of(std::move(result));
}

void complete_initialization(LspServer& server) {
  // A read that reached the gate while `initialize` still ran: the
  // `initialized` notification (or a later message) completes it instead.
  if (!server.initialize_completed.load()) return;
  bool expected = false;
  if (!server.initialized.compare_exchange_strong(expected, true)) return;
  spdlog::info("[vandrel::runtime::lifecycle] Server initialized");
  check_perl_interpreter(server);
  // Only logged: each feature looks for its tool again when it runs it.
  if (spdlog::should_log(spdlog::level::debug))
    spdlog::debug("[vandrel::runtime::lifecycle] Tool availability perltidy={} perlcritic={}",
                  config::command_exists("perltidy"), config::command_exists("perlcritic"));
  const lifecycle::ClientCapabilities client = server.client_capabilities();
  if (!server.tuning.file_watchers) {
    spdlog::debug("[vandrel::runtime::lifecycle] Skipping file watcher registration; runtime tuning disabled watchers");
  } else if (client.watched_files_dynamic_registration && server.feature_enabled(&EnabledFeatures::workspace_symbol)) {
    auto params = lifecycle::watched_files_registration_params(server.config->workspace_folder_uris(),
                                                               client.watched_files_relative_pattern_support);
    auto sent = server.send_server_request("client/registerCapability", params,
                                           log_client_answer("client/registerCapability"));
    if (!sent)
      spdlog::error("[vandrel::runtime::lifecycle] Failed to send file watcher registration request error=\"{}\"",
                    sent.error());
  }
  // Inline completion, once the method has a handler: registering it before
  // would only bring the editor's requests to a method that answers nothing.
  if (client.inline_completion_dynamic_registration && server.feature_enabled(&EnabledFeatures::inline_completion) &&
      feature_served("lsp.inline_completion")) {
    auto sent = server.send_server_request("client/registerCapability",
                                           lifecycle::inline_completion_registration_params(),
                                           log_client_answer("client/registerCapability"));
    if (!sent)
      spdlog::warn("[vandrel::runtime::lifecycle] Failed to register inline completion capability error=\"{}\"",
                   sent.error());
  }
  request_workspace_configuration_for_folders(server);

  // Readiness as the index stands now, sent before a run starts so that the
  // run's own "vandrel/index-ready" is always the later one.
  const auto index = server.core->settle_starting_index();
  const bool ready = index.ready;
  const bool run_follows = server.tuning.eager_workspace_indexing && index.folders > 0;
  if (index.building) {
    spdlog::debug("[vandrel::runtime::lifecycle] Index coordinator remaining in Building state, awaiting files "
                  "workspace_folders={}",
                  index.folders);
    log_message(server, lifecycle::kIndexBuildingLogMessage);
  } else {
    spdlog::debug("[vandrel::runtime::lifecycle] Index coordinator transitioned to Ready files={} symbols={}",
                  index.files, index.symbols);
  }
  if (!run_follows || ready) {
    auto sent = server.outbound.send_notification(std::string(lifecycle::kIndexReadyMethod),
                                                  lifecycle::index_ready_params(ready));
    if (!sent) spdlog::warn("[vandrel::runtime::lifecycle] Failed to send index-ready notification error=\"{}\"", sent.error());
  }
  if (server.tuning.eager_workspace_indexing) server.core->start_workspace_indexing();
  else
    spdlog::debug("[vandrel::runtime::lifecycle] Skipping eager workspace indexing on `initialized` (gate disabled) "
                  "runtime_mode={}",
                  server.tuning.runtime_mode == RuntimeMode::E2e ? "E2e" : "Normal");
  if (std::getenv("VANDREL_QUIET") == nullptr) {
    const std::size_t count = server.config->workspace_folder_uris().size();
    if (count > 0) spdlog::info("[vandrel::runtime::lifecycle] vandrel ready folder_count={}", count);
    else spdlog::info("[vandrel::runtime::lifecycle] vandrel ready (single-file mode)");
  }
}

HandlerOutcome handle_shutdown_dispatch(RequestContext& ctx, HandlerArgs) {
  LspServer& server = ctx.server;
  if (server.shutdown_requested.exchange(true))
    return HandlerOutcome::fail({error_code::InvalidRequest, "shutdown request may only be sent once", {}});
  server.cancellation.clear();
  return HandlerOutcome::of(protocol::null_value());
}

HandlerOutcome handle_exit_dispatch(RequestContext& ctx, HandlerArgs) {
  LspServer& server = ctx.server;
  const int status = server.shutdown_requested.load() ? 0 : 1;
  spdlog::info("[vandrel::runtime::lifecycle] LSP server exiting exit_code={}", status);
  // Ends only this connection: the runtime stops reading, flushes and joins
  // the writer, and the front end turns the status into the process's.
  server.request_exit(status);
  return HandlerOutcome::none();
}

HandlerOutcome handle_set_trace_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const auto text = protocol::read_string(protocol::member(args.params.get(), "value"));
  if (!text) return HandlerOutcome::none();
  std::string level = *text == "messages" ? "messages" : *text == "verbose" ? "verbose" : "off";
  spdlog::debug("[vandrel::runtime::dispatch::lifecycle] Trace level set level={}", level);
  server.set_trace_level(std::move(level));
  return HandlerOutcome::none();
}

} // namespace vandrel::lsp
