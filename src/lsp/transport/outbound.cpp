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

// Params text from this size on is written from where it is kept rather
// than copied into the batch (a large file's diagnostics set, on every
// keystroke): a write more costs less than the copy.
constexpr std::size_t kWrittenInPlace = 64 * 1024;

// The message framed at the end of `batch`. A notification's or request's
// params text is copied once, straight into the frame (framing a body
// apart and then adding the frame copied it three times more), or, when
// large, written to `sink` in place after the batch so far: the batch then
// holds what follows it. False when a write failed.
bool append_framed(std::string& batch, const OutboundMessage& message, ByteSink& sink) {
  if (std::holds_alternative<JsonRpcResponse>(message)) {
    const std::string body = serialize_response(std::get<JsonRpcResponse>(message));
    append_header(batch, body.size(), body.size());
    batch += body;
    return true;
  }
  const MessageParts parts = [&] {
    if (const auto* n = std::get_if<OutboundNotification>(&message)) return notification_parts(n->method, n->params);
    const auto& r = std::get<OutboundRequest>(message);
    return request_parts(r.id, r.method, r.params);
  }();
  const bool in_place = parts.boxed && parts.boxed->size() >= kWrittenInPlace;
  append_header(batch, parts.size(), in_place ? parts.head.size() : parts.size());
  batch += parts.head;
  if (in_place) {
    if (!sink.write_all(batch) || !sink.write_all(parts.params())) return false;
    batch.clear();
  } else {
    batch += parts.params();
  }
  batch += '}';
  return true;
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
      if (!append_framed(batch, *first, *sink)) return;
      std::optional<OutboundMessage> more;
      while (rx.try_recv(more) == base::RecvStatus::Item) {
        if (!append_framed(batch, *more, *sink)) return;
        more.reset();
      }
      if (!sink->write_all(batch) || !sink->flush()) return; // editor gone: later sends fail
    }
  });
}

} // namespace vandrel::lsp
