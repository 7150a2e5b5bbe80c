// The critic state of one connection, owned by the core: the external analyzer (built from
// the settings on first use, dropped when a critic setting changes), the
// scheduler of its perlcritic runs (one per document, superseded runs
// killed, at most two at once, never on the caller's thread), and the
// warnings already shown, one set for pushes and one for pulls. Also the
// conversions of critic findings into internal diagnostics.
// Thread-safety: every call may come from any thread; no lock is held
// while perlcritic runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/cancel_token.hpp"
#include "ide/critic/critic_analyzer.hpp"
#include "ide/critic/critic_runs.hpp"
#include "ide/critic/native_registry.hpp"
#include "ide/diagnostics/diagnostic.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::config { class ConfigStore; struct ServerConfig; }
namespace vandrel::parser { class Node; }
namespace vandrel::semantic { struct ScopeIssue; }

namespace vandrel::server {

enum class CriticSide : std::uint8_t { Push, Pull };

// The warnings about the external run, each shown once per side until a
// critic setting changes.
inline constexpr std::string_view kMissingPerlcriticMessage =
    "Perl::Critic is enabled but `perlcritic` was not found on PATH. Install Perl::Critic (for example: `cpanm "
    "Perl::Critic`) or disable perl.perlcritic.enabled.";

class CriticService final : public PerDocumentCache {
public:
  // `show` tells the user a warning (type 2).
  using ShowMessage = std::function<void(int type, const std::string& text)>;
  CriticService(std::shared_ptr<config::ConfigStore> config, ShowMessage show);
  ~CriticService() override;

  // Forgets the analyzer and both warning sets (a critic setting changed).
  void reset();
  void evict(const std::vector<std::string>& keys) override;

  // What the external engine has for the document's text: its findings
  // from the cache, or none with a run started. `wait` blocks for the run
  // (pulls) until it ends or `cancel` is set (the run goes on and caches
  // its findings for the next ask); without it `on_ready` is called on a
  // critic worker once new findings are cached (pushes publish again then).
  // Nothing when the settings do not choose perlcritic.
  struct External {
    ide::diagnostics::DiagnosticList diagnostics;
    bool pending = false; // a run was started and not waited for
  };
  External external(const std::string& uri, const std::string& text, CriticSide side, bool wait,
                    std::function<void()> on_ready = {}, const base::CancelToken& cancel = {});

  // Shows a warning once per key and side.
  void warn_once(CriticSide side, const std::string& key, const std::string& message);

  // The URI a document was opened or changed under, by the store's key:
  // what the workspace pull reports it as (forgotten with the document).
  void remember_client_uri(const std::string& uri);
  std::string client_uri(const std::string& key) const;

private:
  std::shared_ptr<ide::critic::CriticAnalyzer> analyzer_for(const std::string& uri, CriticSide side, bool& failed);

  std::shared_ptr<config::ConfigStore> config_;
  ShowMessage show_;
  ide::critic::CriticRuns runs_{2};
  std::mutex analyzer_mu_; // the slot only, never held across a run
  std::shared_ptr<ide::critic::CriticAnalyzer> analyzer_;
  // Counts resets: an analyzer built from settings read before a reset is
  // not kept.
  std::uint64_t epoch_ = 0;
  mutable std::mutex uris_mu_;
  std::unordered_map<std::string, std::string> client_uris_; // store key -> as the editor wrote it
  std::mutex warned_mu_;
  std::set<std::string> warned_push_;
  std::set<std::string> warned_pull_;
};

// Whether the settings the critic reads differ (the engine alone does not
// count: it chooses which critic runs, not how).
bool critic_settings_differ(const config::ServerConfig& a, const config::ServerConfig& b);

// The native rules' findings for the document, as the settings select
// them (none unless the engine is native): internal diagnostics (title,
// rule id, range, severity by the critic table) and, for the document
// pull, the findings themselves. `scope_issues`: the document's scope
// analysis of this same text and tree, when the caller has it; `reuse`,
// what else it has of them and keeps for the document.
std::vector<ide::critic::CriticFinding> native_critic_findings(
    const config::ServerConfig& settings, std::string_view text, const parser::Node& root,
    const std::vector<semantic::ScopeIssue>* scope_issues = nullptr, const ide::critic::CriticReuse& reuse = {});
ide::diagnostics::DiagnosticList native_critic_diagnostics(const std::vector<ide::critic::CriticFinding>& findings);

// Built-in policy violations (the external engine's fallback) as internal
// diagnostics: description, policy name, range, severity by the critic table.
ide::diagnostics::DiagnosticList builtin_critic_diagnostics(std::string_view text);

// perlcritic's violations placed in `text` (columns in characters); a
// position the text does not have falls back to the start (or one byte on).
ide::diagnostics::DiagnosticList perlcritic_diagnostics(const std::vector<ide::critic::Violation>& violations,
                                                        std::string_view text);

} // namespace vandrel::server
