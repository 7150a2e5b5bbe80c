// Re-publication once the index has settled, and the gate that keeps it
// away from teardown.
#include "lsp/diagnostics/settled_publication.hpp"

#include <spdlog/spdlog.h>

#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/diagnostics/pull_diagnostics.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

void SettledPublication::published(const std::string& uri, std::uint32_t generation, bool settled,
                                   std::string dead_code_key, server::DeadCodeFolds folds) {
  std::lock_guard lock(mutex_);
  records_[uri] = Held{generation, settled, std::move(dead_code_key), std::move(folds)};
}

void SettledPublication::owe_pull(const std::string& uri, std::uint32_t generation, std::string dead_code_key) {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(uri);
  if (it == records_.end()) return; // closed meanwhile
  it->second.generation = generation;
  it->second.settled = true;
  it->second.dead_code_key = std::move(dead_code_key);
  it->second.pull_owed = true;
}

bool SettledPublication::pull_owed(const std::string& uri) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(uri);
  return it != records_.end() && it->second.pull_owed;
}

void SettledPublication::pull_paid(const std::string& uri) {
  std::lock_guard lock(mutex_);
  if (const auto it = records_.find(uri); it != records_.end()) it->second.pull_owed = false;
}

void SettledPublication::forget(const std::string& uri) {
  std::shared_ptr<const PublishedFindings> text; // freed after the mutex is released
  std::lock_guard lock(mutex_);
  records_.erase(uri);
  if (const auto it = texts_.find(uri); it != texts_.end()) {
    text = std::move(it->second);
    texts_.erase(it);
  }
}

std::shared_ptr<const PublishedFindings> SettledPublication::published_text(const std::string& uri) const {
  std::lock_guard lock(mutex_);
  const auto it = texts_.find(uri);
  return it == texts_.end() ? nullptr : it->second;
}

void SettledPublication::keep_published_text(const std::string& uri, std::shared_ptr<const PublishedFindings> text) {
  std::lock_guard lock(mutex_);
  if (text) {
    std::swap(texts_[uri], text);
  } else if (const auto it = texts_.find(uri); it != texts_.end()) {
    text = std::move(it->second);
    texts_.erase(it);
  }
}

std::vector<std::string> SettledPublication::published_uris() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(records_.size());
  for (const auto& [uri, record] : records_) out.push_back(uri);
  return out;
}

std::optional<SettledPublication::Held> SettledPublication::held(const std::string& uri) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(uri);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

bool SettledPublication::awaits_settling(const std::string& uri) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(uri);
  return it != records_.end() && !it->second.settled;
}

bool SettledPublication::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++inside_;
  return true;
}

void SettledPublication::leave() {
  std::lock_guard lock(mutex_);
  if (--inside_ == 0) drained_.notify_all();
}

void SettledPublication::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  drained_.wait(lock, [this] { return inside_ == 0; });
}

namespace {

// Publishes `uri` again when the settled index reads its dead code
// otherwise than the set the editor holds; `only_unsettled` leaves sets
// published on a settled index alone.
void republish_if_changed(LspServer& server, const std::string& uri, bool only_unsettled) {
  // Every indexing of an open document asks; a set published settled (as
  // a keystroke's mostly is) has nothing to say again, and a snapshot
  // copies the whole text.
  if (only_unsettled && !server.settled_publication->awaits_settling(uri)) return;
  const documents::SharedSnapshot doc = server.core->snapshot(uri);
  if (!doc || doc->superseded()) return; // a newer change publishes its own
  auto held = server.settled_publication->held(uri);
  if (!held || (only_unsettled && (held->settled || held->generation != doc->generation_at))) return;
  const std::optional<std::string> now = server.core->settled_dead_code_key(uri, *doc, held->folds);
  if (!now) return; // not settled yet: a later event checks again
  if (*now == held->dead_code_key) {
    if (held->generation == doc->generation_at)
      server.settled_publication->published(uri, held->generation, true, *now, std::move(held->folds));
    return;
  }
  if (server.suppress_push_diagnostics->load()) {
    // The editor pulls: its next pull answers anew, and it is asked for one.
    server.settled_publication->owe_pull(uri, doc->generation_at, *now);
    spdlog::debug("[vandrel::runtime::diagnostics] Asking the editor to pull again once the index settled uri={}", uri);
    if (auto error = server.core->refresh_pulled_diagnostics())
      spdlog::warn("[vandrel::runtime::diagnostics] Failed to request a diagnostic refresh error=\"{}\"", *error);
    return;
  }
  spdlog::debug("[vandrel::runtime::diagnostics] Publishing again once the index settled uri={}", uri);
  server.publish_diagnostics(uri);
}

// Runs `body` inside the gate; nothing once teardown has begun.
template <class Body>
void inside_gate(LspServer& server, Body body) {
  if (!server.settled_publication->enter()) return;
  struct Leave {
    SettledPublication& gate;
    ~Leave() { gate.leave(); }
  } leave{*server.settled_publication};
  if (server.exit_status()) return; // the editor is leaving: no more work for it
  body();
}

} // namespace

void republish_when_settled(LspServer& server, const std::string& uri) {
  inside_gate(server, [&] { republish_if_changed(server, uri, true); });
}

void republish_all_when_settled(LspServer& server) {
  inside_gate(server, [&] {
    for (const auto& uri : server.settled_publication->published_uris()) {
      if (server.exit_status()) return;
      republish_if_changed(server, uri, false);
    }
  });
}

} // namespace vandrel::lsp
