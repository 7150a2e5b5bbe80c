// The serving loop of one connection and the stdio entry point. serve_async
// takes messages from the inbound channel one at a time: the two cancel
// notifications act at once on the loop, mutations and reads go to the
// scheduler. At the end of input (or `exit`) it shuts the scheduler and the
// debouncers down; the server's teardown then writes what is queued.
#pragma once

#include <memory>

#include "base/channel.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/server/runtime_tuning.hpp"

namespace vandrel::lsp {

class LspServer;

void serve_async(std::shared_ptr<LspServer> server, base::ChannelReceiver<JsonRpcRequest> inbound);

// Serves LSP on standard input and output until the input ends or `exit`
// arrives; returns the process status (`exit` decides: 0 after `shutdown`,
// else 1; 0 when the input just ends). Every queued answer is written first.
int serve_stdio(const RuntimeTuning& tuning);

} // namespace vandrel::lsp
