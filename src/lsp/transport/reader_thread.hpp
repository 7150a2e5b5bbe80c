// The reader thread: the only place the server blocks on input. It decodes
// one frame at a time and pushes each message into the bounded inbound
// channel, waiting while 64 messages are queued.
#pragma once

#include <memory>
#include <string_view>
#include <thread>

#include "base/channel.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/transport/byte_stream.hpp"

namespace vandrel::lsp {

inline constexpr std::size_t kInboundCapacity = 64;

// The message the reader puts in the inbound channel for a frame it dropped
// for its size; params {"bytes": declared length}. The serving loop answers
// it with one warning to the user.
inline constexpr std::string_view kOversizedFrameMethod = "$/vandrel/oversizedFrame";

// Ends at end of input, on a read error, or when the receiver is gone; its
// sender is then dropped, which closes the channel.
std::thread spawn_reader_thread(std::unique_ptr<ByteSource> input, base::ChannelSender<JsonRpcRequest> tx);

} // namespace vandrel::lsp
