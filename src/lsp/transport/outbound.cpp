// Outbound channel and writer thread.
#include "lsp/transport/outbound.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/transport/framing.hpp"

namespace vandrel::lsp {

using nlohmann::json;

base::Result<bool, std::string> OutboundSender::push(OutboundMessage message) const {
  if (!tx_.send(std::move(message))) return base::Err(std::string(kOutboundClosed));
  return true;
}

base::Result<bool, std::string> OutboundSender::send_response(JsonRpcResponse response) const {
  return push(std::move(response));
}

base::Result<bool, std::string> OutboundSender::send_notification(std::string method, const json& params) const {
  return push(OutboundNotification{std::move(method), JsonBox(params)});
}

base::Result<bool, std::string> OutboundSender::send_request(std::int32_t id, std::string method,
                                                             const json& params) const {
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

namespace {
std::string dump(const JsonBox& value) {
  return value ? value->dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
}
} // namespace

std::string serialize_message(const OutboundMessage& message) {
  if (auto* response = std::get_if<JsonRpcResponse>(&message)) return serialize_response(*response);
  if (auto* n = std::get_if<OutboundNotification>(&message)) {
    return "{\"jsonrpc\":\"2.0\",\"method\":" + json(n->method).dump(-1, ' ', false, json::error_handler_t::replace) +
           ",\"params\":" + dump(n->params) + "}";
  }
  const auto& r = std::get<OutboundRequest>(message);
  return "{\"id\":" + std::to_string(r.id) + ",\"jsonrpc\":\"2.0\",\"method\":" +
         json(r.method).dump(-1, ' ', false, json::error_handler_t::replace) + ",\"params\":" + dump(r.params) + "}";
}

std::thread spawn_writer(base::ChannelReceiver<OutboundMessage> rx, std::unique_ptr<ByteSink> sink) {
  return std::thread([rx = std::move(rx), sink = std::move(sink)]() mutable {
    std::string batch;
    batch.reserve(4096);
    for (;;) {
      auto first = rx.recv();
      if (!first) return;
      batch.clear();
      batch += frame(serialize_message(*first));
      std::optional<OutboundMessage> more;
      while (rx.try_recv(more) == base::RecvStatus::Item) {
        batch += frame(serialize_message(*more));
        more.reset();
      }
      if (!sink->write_all(batch) || !sink->flush()) return; // editor gone: later sends fail
    }
  });
}

} // namespace vandrel::lsp
