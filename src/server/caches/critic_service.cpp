// The connection's critic state and the conversions of critic findings.
#include "server/caches/critic_service.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <future>

#include "base/file_read.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "config/store/config_store.hpp"
#include "ide/critic/builtin_policies.hpp"
#include "tools/child_lane.hpp"
#include "tools/child_process.hpp"
#include "tools/perlcritic_profile.hpp"
#include "tools/subprocess_runtime.hpp"

namespace vandrel::server {

namespace dx = ide::diagnostics;
namespace cr = ide::critic;

namespace {

// Produces critic diagnostics in two ways: free functions run the in-process checks and convert
// their findings, while CriticService manages runs of the external perlcritic. For those, external
// obtains the analyzer from analyzer_for, answers from its cache when the text's hash is known,
// and otherwise requests a run from runs_. One analyzer serves all documents until reset drops it
// and raises epoch_, which keeps a request that read earlier settings from installing its own.
// Separate mutexes guard the analyzer with its epoch, the client URIs and the warnings already
// shown.
bool critic_blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// With the error_code overload a filesystem error does not throw; such a path counts as absent.
bool exists_at(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Tries the folder's root path, then its URI, then the store's own root. The last is also used
// when a folder matched but gave no path.
std::optional<std::filesystem::path> workspace_root_for_doc(config::ConfigStore& config, const std::string& uri) {
  if (const auto folder = config.folder_for_doc_uri(uri)) {
    if (folder->root_path) return std::filesystem::path(*folder->root_path);
    if (auto path = config::uri_or_path_to_fs_path(folder->uri)) return path;
  }
  if (auto root = config.root_path()) return std::filesystem::path(*root);
  return std::nullopt;
}

// An absolute profile is taken or refused as it stands. A relative one is tried against the
// working directory, the workspace root and the file's directory, and the first that exists wins:
// for "rc" with root /w and file /w/lib/A.pm that means rc, /w/rc, /w/lib/rc.
std::optional<std::filesystem::path> resolve_configured_profile_path(const std::string& profile,
                                                                     const std::optional<std::filesystem::path>& root,
                                                                     const std::filesystem::path& file) {
  if (profile.starts_with("/")) return exists_at(profile) ? std::optional(std::filesystem::path(profile)) : std::nullopt;
  std::vector<std::filesystem::path> candidates{profile};
  if (root) candidates.push_back(*root / profile);
  if (file.has_parent_path()) candidates.push_back(file.parent_path() / profile);
  for (const auto& c : candidates)
    if (exists_at(c)) return c;
  return std::nullopt;
}

// The profile perlcritic is given: the user's own (from settings) as it is,
// or a filtered copy of the workspace's written outside the workspace; none
// when there is neither. `keep` owns the copy's private directory.
std::optional<std::string> critic_profile_for(const std::optional<std::filesystem::path>& configured,
                                              const std::optional<std::filesystem::path>& root,
                                              const std::filesystem::path& file,
                                              std::shared_ptr<tools::PrivateProfile>& keep) {
  std::optional<std::filesystem::path> workspace_profile;
  if (configured) {
    // A configured path that resolves into the workspace is still the
    // checkout's text: it is filtered like the profile found there.
    const bool in_workspace = root && base::PathRoots(std::vector<std::filesystem::path>{*root}).contains(*configured);
    // The user's own file is used in place, so keep stays null.
    if (!in_workspace) return configured->string();
    workspace_profile = configured;
  } else if (root) {
    const auto found = tools::find_workspace_perlcritic_profile(*root, file);
    if (found.refusal) spdlog::info("[vandrel::runtime::diagnostics] perlcritic: ignoring profile: {}", *found.refusal);
    workspace_profile = found.path;
  }
  if (!workspace_profile) return std::nullopt;
  // Neither a failed read nor a failed write of the copy stops perlcritic: both are logged and it
  // runs without this profile.
  auto text = base::read_regular_file(*workspace_profile, base::FileReadOptions{.no_follow = true});
  if (!text) {
    spdlog::info("[vandrel::runtime::diagnostics] perlcritic: ignoring profile: {}", text.error().message);
    return std::nullopt;
  }
  const auto filtered = tools::filter_perlcritic_profile(*text);
  for (const auto& line : filtered.dropped)
    spdlog::info("[vandrel::runtime::diagnostics] perlcritic: profile {} leaves out {}", workspace_profile->string(), line);
  auto written = tools::PrivateProfile::write(filtered.text);
  if (!written) {
    spdlog::warn("[vandrel::runtime::diagnostics] perlcritic: {}; running without the workspace profile", written.error());
    return std::nullopt;
  }
  // The returned string does not keep the file in being, so the caller has to hold keep for as
  // long as perlcritic may read it.
  keep = std::make_shared<tools::PrivateProfile>(std::move(*written));
  return keep->path().string();
}

// The child's whole environment: what perl and perlcritic need of the
// user's own, nothing a checkout chooses.
std::vector<std::pair<std::string, std::string>> perlcritic_environment() {
  std::vector<std::pair<std::string, std::string>> env;
  // A variable that is not set is left out rather than passed on as empty.
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "PERL5LIB", "PERL_LOCAL_LIB_ROOT"})
    if (const char* value = std::getenv(name)) env.emplace_back(name, value);
  return env;
}

dx::Diagnostic critic_diagnostic(std::size_t start, std::size_t end, std::uint8_t critic_severity,
                                 std::string code, std::string message) {
  dx::Diagnostic d;
  d.range = {start, end};
  d.severity = static_cast<dx::DiagnosticSeverity>(cr::critic_to_diagnostic_severity(critic_severity));
  d.code = std::move(code);
  d.message = std::move(message);
  return d;
}

} // namespace

bool critic_settings_differ(const config::ServerConfig& a, const config::ServerConfig& b) {
  return a.perlcritic_enabled != b.perlcritic_enabled || a.perlcritic_severity != b.perlcritic_severity ||
         a.perlcritic_profile != b.perlcritic_profile || a.perlcritic_theme != b.perlcritic_theme ||
         a.critic_profile != b.critic_profile || a.critic_include != b.critic_include ||
         a.critic_exclude != b.critic_exclude;
}

std::vector<cr::CriticFinding> native_critic_findings(const config::ServerConfig& settings, std::string_view text,
                                                      const parser::Node& root,
                                                      const std::vector<semantic::ScopeIssue>* scope_issues,
                                                      const cr::CriticReuse& reuse) {
  // Returns nothing for other engines, so a caller need not test the engine first.
  if (settings.critic_engine != config::CriticEngine::Native) return {};
  cr::CriticConfig config;
  config.include = settings.critic_include;
  config.exclude = settings.critic_exclude;
  config.profile = settings.perlcritic_profile;
  // Out-of-range settings are pulled to the nearest end: 0 becomes 1 and 9 becomes 5.
  config.min_severity = std::clamp<std::uint8_t>(settings.perlcritic_severity, 1, 5);
  // Any value other than "recommended" selects the Strict profile.
  const auto registry = cr::NativeCriticRegistry::for_profile(
      settings.critic_profile == "recommended" ? cr::NativeCriticProfile::Recommended : cr::NativeCriticProfile::Strict);
  return registry.check({text, root, config}, scope_issues, nullptr, reuse);
}

dx::DiagnosticList native_critic_diagnostics(const std::vector<cr::CriticFinding>& findings) {
  dx::DiagnosticList out;
  for (const auto& f : findings)
    out.push_back(critic_diagnostic(f.range.start.byte, f.range.end.byte, f.severity, f.rule_id, f.title));
  return out;
}

dx::DiagnosticList builtin_critic_diagnostics(std::string_view text) {
  dx::DiagnosticList out;
  // The loop keeps the returned list alive until it ends and nobody else sees it, so the strings
  // can be moved out. native_critic_diagnostics copies instead, as its findings belong to the
  // caller.
  for (auto& v : cr::BuiltInAnalyzer::analyze(text))
    out.push_back(critic_diagnostic(v.range.start.byte, v.range.end.byte, v.severity, std::move(v.policy),
                                    std::move(v.description)));
  return out;
}

dx::DiagnosticList perlcritic_diagnostics(const std::vector<cr::Violation>& violations, std::string_view text) {
  dx::DiagnosticList out;
  for (const auto& v : violations) {
    const auto start = cr::critic_position_to_offset(text, v.range.start.line, v.range.start.column);
    const std::size_t s = start.value_or(0);
    const auto end = cr::critic_position_to_offset(text, v.range.end.line, v.range.end.column);
    // The end is used only if both positions map into the text; otherwise one byte is marked, cut
    // off at the end of the text. With 40 bytes and only the start found at 12 the range is 12 to
    // 13, with no start it is 0 to 1, and in an empty text 0 to 0.
    const std::size_t e = end && start ? *end : std::min(s + 1, text.size());
    out.push_back(critic_diagnostic(s, e, v.severity, v.policy, v.description));
  }
  return out;
}

CriticService::CriticService(std::shared_ptr<config::ConfigStore> config, ShowMessage show)
    : config_(std::move(config)), show_(std::move(show)) {}

// The callbacks given to runs_ capture this, so the runs are cancelled before the members are
// destroyed.
CriticService::~CriticService() { runs_.cancel_all(); }

void CriticService::reset() {
  {
    std::lock_guard lock(analyzer_mu_);
    analyzer_.reset();
    // Raised under the same lock that drops the analyzer, so analyzer_for cannot see one change
    // without the other.
    ++epoch_;
  }
  // Done after analyzer_mu_ is released, so the lock is not held while runs are being cancelled.
  runs_.cancel_all();
  std::lock_guard lock(warned_mu_);
  // Forgetting what was shown lets a problem that persists after the reset be reported once more.
  warned_push_.clear();
  warned_pull_.clear();
}

void CriticService::remember_client_uri(const std::string& uri) {
  std::string key = base::uri_key(uri);
  std::lock_guard lock(uris_mu_);
  // The latest spelling the client used for a key replaces the earlier one.
  client_uris_[std::move(key)] = uri;
}

std::string CriticService::client_uri(const std::string& key) const {
  std::lock_guard lock(uris_mu_);
  const auto it = client_uris_.find(key);
  // A key that was never remembered, or has been evicted, is returned unchanged.
  return it == client_uris_.end() ? key : it->second;
}

void CriticService::evict(const std::vector<std::string>& keys) {
  {
    std::lock_guard lock(uris_mu_);
    for (const auto& key : keys) client_uris_.erase(key);
  }
  std::shared_ptr<cr::CriticAnalyzer> analyzer;
  {
    std::lock_guard lock(analyzer_mu_);
    // The copied pointer keeps the analyzer alive if reset drops it meanwhile, and lets the loop
    // below work without the lock.
    analyzer = analyzer_;
  }
  for (const auto& key : keys) {
    runs_.cancel(key);
    if (analyzer) analyzer->invalidate_cache(key);
  }
}

void CriticService::warn_once(CriticSide side, const std::string& key, const std::string& message) {
  std::lock_guard lock(warned_mu_);
  // Push and pull remember separately, so the same problem can be shown once on each side until
  // reset.
  auto& warned = side == CriticSide::Push ? warned_push_ : warned_pull_;
  if (!warned.insert(key).second) return;
  // Called with warned_mu_ held, so show_ must not come back into warn_once or reset, which lock
  // the same mutex.
  if (show_) show_(2, message);
}

// Returns null exactly when failed is set. The checks for the file path, the binary and the
// configured profile run on each call, even if an analyzer already exists.
std::shared_ptr<cr::CriticAnalyzer> CriticService::analyzer_for(const std::string& uri, CriticSide side,
                                                                bool& failed) {
  failed = false;
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(analyzer_mu_);
    // Has to be read before the settings. If reset raises it from 3 to 4 while they are being
    // examined, the comparison further down sees the difference and gives up.
    epoch = epoch_;
  }
  const config::ServerConfig settings = config_->server_config();
  const auto file = base::uri_to_fs_path(uri);
  if (!file) {
    spdlog::warn("[vandrel::runtime::diagnostics] perlcritic: URI is not a file path uri={}", uri);
    failed = true;
    return nullptr;
  }
  if (!tools::command_exists("perlcritic")) {
    warn_once(side, "missing-binary", std::string(kMissingPerlcriticMessage));
    failed = true;
    return nullptr;
  }
  const auto root = workspace_root_for_doc(*config_, uri);
  std::optional<std::filesystem::path> configured;
  // A profile setting of nothing but whitespace counts as not set.
  const bool has_profile = settings.perlcritic_profile && !critic_blank(*settings.perlcritic_profile);
  if (has_profile) {
    configured = resolve_configured_profile_path(*settings.perlcritic_profile, root, *file);
    if (!configured) {
      warn_once(side, "missing-profile:" + *settings.perlcritic_profile,
                "Perl::Critic profile path does not exist: " + *settings.perlcritic_profile +
                    ". Update perl.perlcritic.profile or create the profile file.");
      failed = true;
      return nullptr;
    }
  }
  // Held until the analyzer is stored, including while the profile is read and copied, so two
  // requests cannot each build one.
  std::lock_guard lock(analyzer_mu_);
  if (epoch != epoch_) {
    failed = true; // the settings read above are gone: no findings this time
    return nullptr;
  }
  if (analyzer_) return analyzer_;
  cr::CriticConfig config;
  // The checkout's profile may name programs for perlcritic to run: only a
  // filtered copy the server wrote is handed on.
  std::shared_ptr<tools::PrivateProfile> profile_copy;
  config.profile = critic_profile_for(configured, root, *file, profile_copy);
  config.theme = settings.perlcritic_theme;
  config.min_severity = std::clamp<std::uint8_t>(settings.perlcritic_severity, 1, 5);
  config.timeout_secs = 30;
  config.cache_capacity = 512;
  auto runtime = tools::OsSubprocessRuntime::with_timeout(config.timeout_secs);
  // std::get throws if with_timeout returned its other alternative; the timeout passed in is the
  // constant set above.
  auto shared_runtime =
      std::make_shared<const tools::OsSubprocessRuntime>(std::get<tools::OsSubprocessRuntime>(std::move(runtime)));
  // The copy lives as long as the analyzer, which runs in flight keep.
  analyzer_ = std::shared_ptr<cr::CriticAnalyzer>(
      new cr::CriticAnalyzer(std::move(config), std::move(shared_runtime), perlcritic_environment(),
                             std::filesystem::path("/")),
      [profile_copy](cr::CriticAnalyzer* analyzer) { delete analyzer; });
  return analyzer_;
}

CriticService::External CriticService::external(const std::string& uri, const std::string& text, CriticSide side,
                                                bool wait, std::function<void()> on_ready,
                                                const base::CancelToken& cancel) {
  // Returned as it is when perlcritic is not in use, the analyzer is unavailable, the wait is
  // cancelled or the run fails; only pending tells the caller that a result may still come.
  External out;
  {
    // Scoped so that the copy of the settings is not kept through a long wait.
    const config::ServerConfig settings = config_->server_config();
    if (!settings.perlcritic_enabled || settings.critic_engine == config::CriticEngine::Native) return out;
  }
  // A request routed to a read slot while the settings named no perlcritic
  // never waits on one there.
  if (wait && tools::on_read_slot()) return out;
  bool failed = false;
  const auto analyzer = analyzer_for(uri, side, failed);
  if (!analyzer) return out;
  const std::uint64_t hash = cr::critic_content_hash(text);
  // The lookup uses the hash of the very text whose line and column positions are then converted,
  // so edited text misses instead of getting shifted ranges.
  if (auto hit = analyzer->cached(uri, hash)) {
    out.diagnostics = perlcritic_diagnostics(*hit, text);
    return out;
  }
  // on_ready receives no findings; it only signals that a run succeeded. A failed run leads to a
  // warning instead.
  auto done = [this, side, uri, on_ready = std::move(on_ready)](const cr::CriticOutcome& outcome) {
    if (!outcome.ok()) {
      // Cancelling is an ordinary end, brought about by evict or reset for example, so it is not
      // reported.
      if (outcome.error->cancelled) return;
      // The message is part of the key, so a different failure is still shown, while a repeated
      // one reaches only the log.
      warn_once(side, "execution-failed:" + outcome.error->message,
                "Perl::Critic execution failed: " + outcome.error->message);
      spdlog::warn("[vandrel::runtime::diagnostics] perlcritic failed error={}", outcome.error->message);
      return;
    }
    if (on_ready) on_ready();
  };
  auto future = runs_.request(analyzer, uri, text, std::move(done));
  // The future is dropped here, and the caller hears of success through on_ready.
  if (!wait) {
    out.pending = true;
    return out;
  }
  // Polling is needed only if the token can be cancelled; otherwise get simply blocks. Giving up
  // ends this wait alone and sends no cancel to runs_.
  if (cancel.cancellable()) {
    // Looked at as often as a child's runner looks at its own cancel flag.
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      if (cancel.is_cancelled()) return out;
  }
  const cr::CriticOutcome outcome = future.get();
  // A failure needs no handling here, since reporting it is the job of done.
  if (outcome.ok()) out.diagnostics = perlcritic_diagnostics(outcome.violations, text);
  return out;
}

} // namespace vandrel::server
