// `workspace/textDocumentContent` for `perldoc://` pages: the module's own
// POD from the workspace's include paths, else `perldoc -T -- Module`.
#include "lsp/hover/hover_handlers.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <spdlog/spdlog.h>

#include "base/file_read.hpp"
#include "config/perl_env/environment.hpp"
#include "config/inc/module_resolution.hpp"
#include "config/reporting/user_messages.hpp"
#include "ide/perldoc/perldoc_page.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "perl/modules/include_path_resolution.hpp"

namespace vandrel::lsp {

namespace {

namespace pd = ide::perldoc;

// Serves a documentation page by checking the URI, looking for the module's file on disk, and
// handing that file (or none) together with a perldoc runner to the page builder. Failing to find
// or read a local file is not an error: the builder just gets no local file. Only a bad URI or a
// page without text becomes a JSON-RPC error. The environment is captured once per request and
// used for both the path lookup and the run. This prefix marks the log lines.
#define PERLDOC_TARGET "[vandrel::runtime::language::virtual_content] "

JsonRpcError perldoc_error(const pd::TextDocumentContentError& error) {
  const int code = error.kind == pd::TextDocumentContentError::Kind::InvalidUri ? error_code::InvalidParams
                                                                               : error_code::InvalidRequest;
  return JsonRpcError{code, error.message, {}};
}

// The module's file in the workspace's include paths, when the workspace
// has a root; the no-root warning once per connection otherwise.
std::optional<pd::LocalModuleFile> perldoc_local_file(LspServer& server, const pd::PerlDocumentationTarget& target,
                                                      const config::Environment& env) {
  const std::vector<std::string> folders = server.config->workspace_folder_uris();
  const std::optional<std::string> root_path = server.config->root_path();
  // With neither folders nor a root path there is nothing to resolve against, so this returns
  // silently and leaves the once-only warning unclaimed.
  if (folders.empty() && !root_path) return std::nullopt;
  const auto root = config::resolution_root(folders, std::nullopt, root_path);
  if (!root) {
    if (server.config->claim_no_root_warning()) show_message(server, 2, config::kNoWorkspaceRootWarning);
    return std::nullopt;
  }
  config::WorkspaceConfig cfg = server.config->workspace_config();
  std::vector<std::string> perl5lib;
  if (const auto value = env.set_value("PERL5LIB")) perl5lib = config::WorkspaceConfig::parse_perl5lib(*value);
  std::vector<std::string> dirs = cfg.effective_include_paths(perl5lib);
  // Runs after the configured and PERL5LIB directories are collected, so the lookup below gets one
  // combined list.
  config::append_system_inc_paths(cfg, dirs, env);
  const std::filesystem::path path = perl::resolve_module_path(*root, target.module(), dirs);
  std::error_code ec;
  // The resolved path is no proof that a file exists, so it is tested here. The error-code
  // overload does not throw, and a missing module is an ordinary outcome that is not logged.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto text = base::read_regular_file(path);
  // Unlike a missing file, one that exists but cannot be read is worth a log line; the request
  // still goes on without it.
  if (!text) {
    spdlog::warn(PERLDOC_TARGET "Failed to read local POD module={} path={} error=\"{}\"", target.module(),
                 path.string(), text.error().message);
    return std::nullopt;
  }
  return pd::LocalModuleFile{path, std::move(*text)};
}

} // namespace

base::Result<std::string, JsonRpcError> handle_text_document_content(LspServer& server, const std::string& uri) {
  auto checked = pd::check_text_document_content_uri(uri);
  // The check yields either an error or a target, so the std::get below cannot throw once the
  // error case has returned.
  if (auto* error = std::get_if<pd::TextDocumentContentError>(&checked)) return base::Err(perldoc_error(*error));
  const auto& target = std::get<pd::PerlDocumentationTarget>(checked);
  const config::Environment env = config::Environment::from_process();
  const auto local = perldoc_local_file(server, target, env);
  // Captures locals by reference, so it must not outlive this call. It takes a fresh copy of the
  // configuration when it runs.
  const auto run = [&](const pd::PerlDocumentationTarget& t) {
    const config::WorkspaceConfig cfg = server.config->workspace_config();
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // The current directory can be unavailable, for instance when it was deleted; the relative "."
    // stands in so that the run is still attempted.
    if (ec) cwd = ".";
    return pd::run_perldoc(t, cfg, cwd, env);
  };
  pd::PerldocRun page = pd::perldoc_page_text(target, local, run);
  // Warning and text are independent: a page can be returned with a warning logged beside it.
  if (page.warning) spdlog::warn(PERLDOC_TARGET "{} module={}", *page.warning, target.module());
  if (!page.text) return base::Err(perldoc_error(pd::content_not_found(uri)));
  return std::move(*page.text);
}

HandlerOutcome text_document_content_route(LspServer& server, HandlerArgs args) {
  auto uri = protocol::read_text_document_content_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(std::move(uri.error()));
  return outcome_of(handle_text_document_content(server, uri.value()), &protocol::text_document_content_to_json_box);
}

} // namespace vandrel::lsp
