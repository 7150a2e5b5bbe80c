// The notice the reader thread queues for a frame it dropped for its size
// (params {"bytes": declared length}), built and read here so the transport
// and the serving loop never handle JSON.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp::protocol {

JsonRpcRequest oversized_frame_notice(std::string_view method, std::uint64_t declared);
// The declared length a notice carries; none when its params are not as built.
std::optional<std::uint64_t> oversized_frame_bytes(const JsonRpcRequest& notice);

} // namespace vandrel::lsp::protocol
