// The outbound channel: every response, notification and server-to-client
// request goes through an OutboundSender and is written by one writer thread,
// which batches whatever is queued into one write and one flush.
// Thread-safe: senders are cheap to copy and never block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/transport/byte_stream.hpp"

namespace vandrel::lsp {

struct OutboundNotification {
  std::string method;
  JsonBox params;
};
struct OutboundRequest {
  std::int32_t id = 0;
  std::string method;
  JsonBox params;
};
using OutboundMessage = std::variant<JsonRpcResponse, OutboundNotification, OutboundRequest>;

inline constexpr const char* kOutboundClosed = "outbound channel closed";

class OutboundSender {
 public:
  OutboundSender() = default;
  explicit OutboundSender(base::ChannelSender<OutboundMessage> tx) : tx_(std::move(tx)) {}

  // Each fails only once the writer has ended, with "outbound channel closed".
  base::Result<bool, std::string> send_response(JsonRpcResponse response) const;
  base::Result<bool, std::string> send_notification(std::string method, const nlohmann::json& params) const;
  // Takes the params over: a publication of a large file is not copied.
  base::Result<bool, std::string> send_notification(std::string method, nlohmann::json&& params) const;
  base::Result<bool, std::string> send_request(std::int32_t id, std::string method, const nlohmann::json& params) const;
  // The same for params already boxed (absent params are written as null).
  base::Result<bool, std::string> send_notification(std::string method, JsonBox params) const;
  base::Result<bool, std::string> send_request(std::int32_t id, std::string method, JsonBox params) const;

 private:
  base::Result<bool, std::string> push(OutboundMessage message) const;
  base::ChannelSender<OutboundMessage> tx_;
};

// A sender whose channel has no reader: every send fails.
OutboundSender closed_outbound_sender();

std::string serialize_message(const OutboundMessage& message);

// Starts the writer thread over an exclusively owned sink. It ends when every
// sender is gone and the queue is written, or at the first write failure.
std::thread spawn_writer(base::ChannelReceiver<OutboundMessage> rx, std::unique_ptr<ByteSink> sink);

} // namespace vandrel::lsp
