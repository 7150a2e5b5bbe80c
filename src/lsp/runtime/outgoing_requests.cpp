// The table of awaited answers to the server's requests.
#include "lsp/runtime/outgoing_requests.hpp"

#include "lsp/protocol/router_messages.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace vandrel::lsp {

void OutgoingRequests::expect(std::int32_t id, std::string method, ClientAnswerHandler on_answer) {
  std::lock_guard lock(mu_);
  awaited_[id] = Awaited{std::move(method), std::move(on_answer)};
  order_.push_back(id);
  while (awaited_.size() > kMaxAwaited && !order_.empty()) {
    awaited_.erase(order_.front());
    order_.pop_front();
  }
  // Answered ids linger in `order_` until they reach its front; keep it near
  // the table's size.
  if (order_.size() > 2 * kMaxAwaited) {
    std::erase_if(order_, [&](std::int32_t awaited_id) { return !awaited_.contains(awaited_id); });
  }
}

void OutgoingRequests::forget(std::int32_t id) {
  std::lock_guard lock(mu_);
  awaited_.erase(id);
}

std::optional<OutgoingRequests::Awaited> OutgoingRequests::take(std::int32_t id) {
  std::lock_guard lock(mu_);
  auto it = awaited_.find(id);
  if (it == awaited_.end()) return std::nullopt;
  Awaited out = std::move(it->second);
  awaited_.erase(it);
  return out;
}

std::size_t OutgoingRequests::size() const {
  std::lock_guard lock(mu_);
  return awaited_.size();
}

// The answer to a request that needs nothing back beyond the log line.
ClientAnswerHandler log_client_answer(std::string method) {
  return [method = std::move(method)](const ClientAnswer& answer) {
    if (answer.failed)
      spdlog::debug("[vandrel::runtime::client_answers] {} refused by the client request_id={} error={}", method,
                    answer.id, protocol::value_text(answer.error));
    else
      spdlog::debug("[vandrel::runtime::client_answers] {} answered request_id={}", method, answer.id);
  };
}

} // namespace vandrel::lsp
