// `perldoc://` pages: the module's own POD from the workspace's include
// paths, else `perldoc -T -- Module`.
#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

#include "base/file_read.hpp"
#include "config/inc/module_resolution.hpp"
#include "config/reporting/user_messages.hpp"
#include "config/store/config_store.hpp"
#include "ide/perldoc/perldoc_page.hpp"
#include "perl/modules/include_path_resolution.hpp"
#include "server/core.hpp"

namespace vandrel::server {

namespace {

namespace pd = ide::perldoc;

constexpr std::string_view kPerldocLog = "[vandrel::runtime::language::virtual_content] ";

// Only the `InvalidUri` kind is blamed on the request's parameters; other kinds answer
// `InvalidRequest`. The message goes through unchanged.
FeatureError perldoc_error(const pd::TextDocumentContentError& error) {
  return {error.kind == pd::TextDocumentContentError::Kind::InvalidUri ? FeatureErrorKind::InvalidParams
                                                                      : FeatureErrorKind::InvalidRequest,
          error.message};
}

} // namespace

// The module's file in the workspace's include paths, when the workspace
// has a root; the no-root warning once per connection otherwise.
std::optional<pd::LocalModuleFile> Core::perldoc_local_file(const pd::PerlDocumentationTarget& target) const {
  const std::vector<std::string> folders = config_->workspace_folder_uris();
  const std::optional<std::string> root_path = config_->root_path();
  // This return comes before the warning below, so a session with neither folders nor a root gets
  // no message and leaves the warning unclaimed.
  if (folders.empty() && !root_path) return std::nullopt;
  const auto root = config::resolution_root(folders, std::nullopt, root_path);
  if (!root) {
    if (config_->claim_no_root_warning()) show_message(2, std::string(config::kNoWorkspaceRootWarning));
    return std::nullopt;
  }
  config::WorkspaceConfig cfg = config_->workspace_config();
  // The configured directories go in first and the system's are appended to them, so the list
  // keeps the workspace's own paths ahead.
  std::vector<std::string> dirs = cfg.effective_include_paths(perl5lib());
  config::append_system_inc_paths(cfg, dirs, environment_);
  const std::filesystem::path path = perl::resolve_module_path(*root, target.module(), dirs);
  // With an `error_code` a file system failure counts as "not a regular file" instead of throwing;
  // a directory of that name is refused too.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto text = base::read_regular_file(path);
  if (!text) {
    spdlog::warn("{}Failed to read local POD module={} path={} error=\"{}\"", kPerldocLog, target.module(),
                 path.string(), text.error().message);
    // A file that exists but can't be read is logged, then treated like a missing one, so the page
    // can still come from `perldoc`.
    return std::nullopt;
  }
  return pd::LocalModuleFile{path, std::move(*text)};
}

FeatureResult<std::string> Core::text_document_content(const std::string& uri) {
  auto checked = pd::check_text_document_content_uri(uri);
  if (auto* error = std::get_if<pd::TextDocumentContentError>(&checked)) return base::Err(perldoc_error(*error));
  const auto& target = std::get<pd::PerlDocumentationTarget>(checked);
  const auto local = perldoc_local_file(target);
  // Handed over as a callback so that the page builder decides whether the command runs. The
  // configuration is copied when it is called.
  const auto run = [&](const pd::PerlDocumentationTarget& t) {
    const config::WorkspaceConfig cfg = config_->workspace_config();
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // The working directory may have been removed under the process; "." then stands in for it.
    if (ec) cwd = ".";
    return pd::run_perldoc(t, cfg, cwd, environment_);
  };
  pd::PerldocRun page = pd::perldoc_page_text(target, local, run);
  // A warning doesn't mean failure: it is logged whether or not a page came back, and the missing
  // text alone makes the error.
  if (page.warning) spdlog::warn("{}{} module={}", kPerldocLog, *page.warning, target.module());
  if (!page.text) return base::Err(perldoc_error(pd::content_not_found(uri)));
  return std::move(*page.text);
}

} // namespace vandrel::server
