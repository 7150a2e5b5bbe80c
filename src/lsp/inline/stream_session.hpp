// Streamed inline completions of one connection. Each stream runs as a
// session registered under (URI as sent, document version, line,
// character); a new session for an equal key, an edit of the document,
// closing or deleting it cancels the older ones, and the running stream
// sees the flag at its next chunk. `StreamProgress` is one request's
// channel for the core's stream: its session and its progress values.
// Thread-safety: the manager's map is behind its mutex, taken alone and
// never held while a back end runs or a message is sent; a session's
// cancelled flag and sequence are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/features/inline_completion.hpp"

namespace vandrel::lsp {

struct StreamSessionKey {
  std::string uri; // exactly as the request sent it
  std::int64_t version = 0;
  std::uint64_t line = 0;
  std::uint64_t character = 0;

  friend bool operator==(const StreamSessionKey&, const StreamSessionKey&) = default;
};

struct StreamSessionKeyHash {
  std::size_t operator()(const StreamSessionKey& key) const noexcept;
};

class StreamSession {
 public:
  StreamSession(std::string id, std::uint64_t line, std::uint64_t character)
      : id(std::move(id)), line(line), character(character) {}

  const std::string id; // "sess-" and a lower-case hex number
  const std::uint64_t line;
  const std::uint64_t character;

  // The sequence number of the next progress value; each call takes one.
  std::uint64_t take_sequence() { return sequence_.fetch_add(1); }
  bool cancelled() const { return cancelled_.load(); }
  // One-way.
  void cancel() { cancelled_.store(true); }

 private:
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<bool> cancelled_{false};
};

class StreamSessionManager {
 public:
  // Registers a new session under `key`; a session already there is
  // cancelled and replaced.
  std::shared_ptr<StreamSession> start_session(StreamSessionKey key);
  // Cancels and drops every session of exactly this URI, whatever the
  // version and position.
  void cancel_for_uri(std::string_view uri);
  // Cancels and drops the sessions of exactly this URI started at a version
  // lower than `version`; those at the same or a newer version stay.
  void cancel_before_version(std::string_view uri, std::int64_t version);
  // Drops every cancelled session.
  void cleanup();
  // The request that ran `session` has ended (finished, refused, fallen
  // back or failed): its entry goes, unless a newer session took the key.
  void finish(const StreamSessionKey& key, const std::shared_ptr<StreamSession>& session);

  std::size_t size() const;
  // The session registered under `key`, if any.
  std::shared_ptr<StreamSession> find(const StreamSessionKey& key) const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<StreamSessionKey, std::shared_ptr<StreamSession>, StreamSessionKeyHash> sessions_;
  std::atomic<std::uint64_t> next_id_{0};
};

class OutboundSender;

// A streaming request's channel: its session is registered when the core
// opens the stream and leaves the manager when the request ends, however it
// ends; each value goes out as `$/progress` of the request's token.
class StreamProgress final : public server::InlineStreamChannel {
 public:
  StreamProgress(StreamSessionManager& manager, const OutboundSender& outbound, StreamSessionKey key,
                 std::string token);
  ~StreamProgress() override;
  StreamProgress(const StreamProgress&) = delete;
  StreamProgress& operator=(const StreamProgress&) = delete;

  void open() override;
  bool cancelled() const override;
  std::optional<std::string> send(const std::optional<std::string>& text, bool final) override;

 private:
  StreamSessionManager& manager_;
  const OutboundSender& outbound_;
  const StreamSessionKey key_;
  const std::string token_;
  std::shared_ptr<StreamSession> session_; // from `open` on
};

// "sess-" followed by `value` in lower-case hexadecimal without leading zeros.
std::string stream_session_id(std::uint64_t value);

} // namespace vandrel::lsp
