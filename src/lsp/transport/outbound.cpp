// Outbound channel and writer thread.
#include "lsp/transport/outbound.hpp"

#include <spdlog/spdlog.h>

#include "lsp/transport/framing.hpp"

namespace vandrel::lsp {

base::Result<bool, std::string> OutboundSender::push(OutboundMessage message) const {
  if (!tx_.send(std::move(message))) return base::Err(std::string(kOutboundClosed));
  return true;
}

base::Result<bool, std::string> OutboundSender::send_response(JsonRpcResponse response) const {
  return push(std::move(response));
}

base::Result<bool, std::string> OutboundSender::send_notification(std::string method,
                                                                  const nlohmann::json& params) const {
  return push(OutboundNotification{std::move(method), JsonBox(params)});
}

base::Result<bool, std::string> OutboundSender::send_notification(std::string method, nlohmann::json&& params) const {
  return push(OutboundNotification{std::move(method), JsonBox(std::move(params))});
}

base::Result<bool, std::string> OutboundSender::send_request(std::int32_t id, std::string method,
                                                             const nlohmann::json& params) const {
  return push(OutboundRequest{id, std::move(method), JsonBox(params)});
}

base::Result<bool, std::string> OutboundSender::send_notification(std::string method, JsonBox params) const {
  return push(OutboundNotification{std::move(method), std::move(params)});
}

base::Result<bool, std::string> OutboundSender::send_request(std::int32_t id, std::string method, JsonBox params) const {
  return push(OutboundRequest{id, std::move(method), std::move(params)});
}

OutboundSender closed_outbound_sender() {
  auto [tx, rx] = base::unbounded_channel<OutboundMessage>();
  return OutboundSender(std::move(tx)); // rx dropped here
}

std::string serialize_message(const OutboundMessage& message) {
  if (auto* response = std::get_if<JsonRpcResponse>(&message)) return serialize_response(*response);
  if (auto* n = std::get_if<OutboundNotification>(&message)) return serialize_notification(n->method, n->params);
  const auto& r = std::get<OutboundRequest>(message);
  return serialize_request(r.id, r.method, r.params);
}

namespace {
void append_header(std::string& batch, std::size_t body_size, std::size_t reserve) {
  const std::string length = std::to_string(body_size);
  batch.reserve(batch.size() + length.size() + 20 + reserve);
  batch += "Content-Length: ";
  batch += length;
  batch += "\r\n\r\n";
}

// The message framed at the end of `batch`. A notification's or request's
// params text (a large file's diagnostics set) is copied once, straight
// into the frame: framing a body apart and then adding the frame copied it
// three times more.
void append_framed(std::string& batch, const OutboundMessage& message) {
  if (std::holds_alternative<JsonRpcResponse>(message)) {
    const std::string body = serialize_response(std::get<JsonRpcResponse>(message));
    append_header(batch, body.size(), body.size());
    batch += body;
    return;
  }
  const MessageParts parts = [&] {
    if (const auto* n = std::get_if<OutboundNotification>(&message)) return notification_parts(n->method, n->params);
    const auto& r = std::get<OutboundRequest>(message);
    return request_parts(r.id, r.method, r.params);
  }();
  append_header(batch, parts.size(), parts.size());
  batch += parts.head;
  batch += parts.params();
  batch += '}';
}
} // namespace

std::thread spawn_writer(base::ChannelReceiver<OutboundMessage> rx, std::unique_ptr<ByteSink> sink) {
  return std::thread([rx = std::move(rx), sink = std::move(sink)]() mutable {
    std::string batch;
    batch.reserve(4096);
    for (;;) {
      auto first = rx.recv();
      if (!first) return;
      batch.clear();
      append_framed(batch, *first);
      std::optional<OutboundMessage> more;
      while (rx.try_recv(more) == base::RecvStatus::Item) {
        append_framed(batch, *more);
        more.reset();
      }
      if (!sink->write_all(batch) || !sink->flush()) return; // editor gone: later sends fail
    }
  });
}

} // namespace vandrel::lsp
