// A server with no client attached, for calling handlers directly as the
// router would: what it sends is queued on a channel the test may read.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/channel.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/route_table.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::test {

// The handler the route table runs for `method`.
inline lsp::Handler route_handler(std::string_view method) { return lsp::find_route(method)->handler; }

struct QueuedServer {
  std::optional<base::ChannelReceiver<lsp::OutboundMessage>> rx;
  std::shared_ptr<lsp::LspServer> server;

  explicit QueuedServer(lsp::RuntimeTuning tuning = {}) {
    auto [tx, receiver] = base::unbounded_channel<lsp::OutboundMessage>();
    rx.emplace(std::move(receiver));
    server = std::make_shared<lsp::LspServer>(tuning, lsp::OutboundSender(std::move(tx)), std::nullopt);
  }

  // Null params stand for a message without params.
  lsp::HandlerOutcome run(lsp::Handler handler, const nlohmann::json& params) {
    lsp::HandlerArgs args;
    if (!params.is_null()) args.params = lsp::JsonBox(params);
    return lsp::run_handler(*server, handler, std::move(args));
  }
};

} // namespace vandrel::test
