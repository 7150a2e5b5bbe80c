// Reader thread body.
#include "lsp/transport/reader_thread.hpp"

#include <spdlog/spdlog.h>

#include "lsp/protocol/oversized_frame.hpp"
#include "lsp/transport/framing.hpp"

namespace vandrel::lsp {

// Runs a thread that owns the input and passes on what read_next yields, in the order it was read.
// The notice for a dropped oversized frame travels through the same channel, so it keeps its place
// among the messages.
std::thread spawn_reader_thread(std::unique_ptr<ByteSource> input, base::ChannelSender<JsonRpcRequest> tx) {
  return std::thread([input = std::move(input), tx = std::move(tx)]() mutable {
    ContentLengthMessageReader reader(*input);
    for (;;) {
      auto outcome = reader.read_next();
      if (auto* message = std::get_if<JsonRpcRequest>(&outcome)) {
        if (!tx.send(std::move(*message))) break;
        continue;
      }
      if (const auto* dropped = std::get_if<OversizedFrame>(&outcome)) {
        if (!tx.send(protocol::oversized_frame_notice(kOversizedFrameMethod, dropped->declared))) break;
        continue;
      }
      if (auto* failure = std::get_if<ReadFailure>(&outcome))
        spdlog::debug("[vandrel::cli] Stopping reader thread after transport read failure error=\"{}\"", failure->error);
      // End of input and a read failure both stop here; only the failure is logged.
      break;
    }
    tx.reset();
  });
}

} // namespace vandrel::lsp
