// The server's own requests to the client that await an answer, by id: each
// answer goes to the code that sent the request, once; an answer whose id is
// not awaited (never sent, already answered, or dropped for room) is logged
// and dropped by the caller.
// Thread-safety: every operation may run on any thread; callbacks run on the
// caller's thread after the table's lock is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

namespace vandrel::lsp {

// The client's answer: `failed` when it carries a non-null error (even with a
// result beside it); `result` and `error` point into the message, or are null.
struct ClientAnswer {
  std::int32_t id = 0;
  bool failed = false;
  const nlohmann::json* result = nullptr;
  const nlohmann::json* error = nullptr;
};

using ClientAnswerHandler = std::function<void(const ClientAnswer&)>;

class OutgoingRequests {
 public:
  // The oldest awaited request is forgotten beyond this many (a client that
  // never answers must not make the table grow without end).
  static constexpr std::size_t kMaxAwaited = 1024;

  // Awaits an answer to `id`, sent as `method`; replaces an older entry.
  void expect(std::int32_t id, std::string method, ClientAnswerHandler on_answer);
  // Stops awaiting `id` (its request could not be sent).
  void forget(std::int32_t id);

  struct Awaited {
    std::string method;
    ClientAnswerHandler on_answer;
  };
  // The entry for `id`, removed from the table; none when not awaited.
  std::optional<Awaited> take(std::int32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::int32_t, Awaited> awaited_;
  std::deque<std::int32_t> order_; // oldest first; may hold ids already answered
};

// For a request whose answer needs nothing done: the answer is logged.
ClientAnswerHandler log_client_answer(std::string method);

} // namespace vandrel::lsp
