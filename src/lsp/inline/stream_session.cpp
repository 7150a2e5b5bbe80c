// Session registration and cancellation. Every path that cancels a session
// also removes it, and a request removes its own when it ends, so the map
// holds running sessions only.
#include "lsp/inline/stream_session.hpp"

#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "lsp/protocol/inline_json.hpp"
#include "lsp/transport/outbound.hpp"

namespace vandrel::lsp {

// Sessions live in a hash map under one mutex, and the running request shares ownership of its
// own. Cancelling sets the session's flag and drops the map's reference, while the request keeps
// the object and finds the flag when it polls. The progress channel ties the two together: it
// registers on open, numbers each value it sends and deregisters on destruction.
std::size_t StreamSessionKeyHash::operator()(const StreamSessionKey& key) const noexcept {
  std::size_t h = std::hash<std::string>{}(key.uri);
  auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(static_cast<std::uint64_t>(key.version));
  mix(key.line);
  mix(key.character);
  return h;
}

std::string stream_session_id(std::uint64_t value) {
  // Sixteen hex digits and the terminator need 17 bytes, so any 64-bit value fits. 255 gives
  // "sess-ff" and 0 gives "sess-0".
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  return std::string("sess-") + buf;
}

std::shared_ptr<StreamSession> StreamSessionManager::start_session(StreamSessionKey key) {
  const std::uint64_t value = next_id_.fetch_add(1);
  auto session = std::make_shared<StreamSession>(stream_session_id(value), key.line, key.character);
  // Declared outside the locked block so that, if this is the last reference, the old session is
  // destroyed after the mutex is released.
  std::shared_ptr<StreamSession> replaced;
  {
    std::lock_guard lock(mu_);
    auto [it, inserted] = sessions_.try_emplace(std::move(key), session);
    if (!inserted) {
      // On a taken key try_emplace leaves the old session in place, so it is moved out and
      // cancelled before the new one goes in.
      replaced = std::move(it->second);
      replaced->cancel();
      it->second = session;
    }
  }
  return session;
}

void StreamSessionManager::cancel_for_uri(std::string_view uri) {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [uri](const auto& entry) {
    if (entry.first.uri != uri) return false;
    entry.second->cancel();
    return true;
  });
}

void StreamSessionManager::cancel_before_version(std::string_view uri, std::int64_t version) {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [uri, version](const auto& entry) {
    // With `version` 5, a session started at 4 is cancelled and one started at 5 stays.
    if (entry.first.uri != uri || entry.first.version >= version) return false;
    entry.second->cancel();
    return true;
  });
}

void StreamSessionManager::cleanup() {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [](const auto& entry) { return entry.second->cancelled(); });
}

void StreamSessionManager::finish(const StreamSessionKey& key, const std::shared_ptr<StreamSession>& session) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(key);
  // Compares the pointer as well as the key: a request that was replaced must not remove its
  // successor's entry.
  if (it != sessions_.end() && it->second == session) sessions_.erase(it);
}

std::size_t StreamSessionManager::size() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

std::shared_ptr<StreamSession> StreamSessionManager::find(const StreamSessionKey& key) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(key);
  return it == sessions_.end() ? nullptr : it->second;
}

StreamProgress::StreamProgress(StreamSessionManager& manager, const OutboundSender& outbound, StreamSessionKey key,
                               std::string token)
    : manager_(manager), outbound_(outbound), key_(std::move(key)), token_(std::move(token)) {}

StreamProgress::~StreamProgress() {
  if (session_) manager_.finish(key_, session_);
}

void StreamProgress::open() {
  // A second open must do nothing: registering the same key again would cancel this request's own
  // session.
  if (!session_) session_ = manager_.start_session(key_);
}

bool StreamProgress::cancelled() const { return session_ && session_->cancelled(); }

std::optional<std::string> StreamProgress::send(const std::optional<std::string>& text, bool final) {
  // The returned string is the error; nullopt means the value was sent.
  if (!session_) return std::string("stream not open");
  const base::WirePosition at{static_cast<std::uint32_t>(session_->line),
                              static_cast<std::uint32_t>(session_->character)};
  // The sequence number starts at 0 and is used up even when sending fails. The position stays the
  // one where the stream started.
  auto sent = outbound_.send_notification(
      "$/progress",
      protocol::inline_stream_progress_json(token_, session_->id, session_->take_sequence(), final, text, at));
  if (!sent) return std::move(sent.error());
  return std::nullopt;
}

} // namespace vandrel::lsp
