// The serving loop of one connection and the two ways of serving: stdio and
// the loopback socket (one server state per connection, each on threads of
// its own). serve_async takes messages from the inbound channel one at a
// time: the two cancel notifications act at once on the loop, mutations and
// reads go to the scheduler. At the end of input (or `exit`) it shuts the
// scheduler and the debouncers down; the server's teardown then writes what
// is queued. Events go to caller-supplied callbacks, so this layer knows
// nothing of how the front end logs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/server/runtime_tuning.hpp"
#include "lsp/transport/tcp_stream.hpp"

namespace vandrel::lsp {

class LspServer;

void serve_async(std::shared_ptr<LspServer> server, base::ChannelReceiver<JsonRpcRequest> inbound);

// Milestones of one connection's start; either may be empty.
struct ConnectionEvents {
  std::function<void()> constructed; // the server state and the writer exist
  std::function<void()> started;     // the reader runs; the loop starts next
};

// Serves LSP on standard input and output until the input ends or `exit`
// arrives; returns the process status (`exit` decides: 0 after `shutdown`,
// else 1; 0 when the input just ends). Every queued answer is written first.
// A thread that cannot be started: "failed to spawn thread: <error>" on
// standard error and status 1.
int serve_stdio(const RuntimeTuning& tuning, const ConnectionEvents& events = {});

// What socket mode reports; every member may be empty.
struct SocketEvents {
  std::function<void(const std::string& address)> listening;
  std::function<void(const std::string& peer)> accepted;
  std::function<void(const std::string& error)> accept_error;
  // A connection dropped during set-up: the event's message and the error.
  std::function<void(std::string_view message, const std::string& error)> connection_error;
  // Called as each connection's set-up begins; gives that connection's events.
  std::function<ConnectionEvents()> begin_connection;
};

// Serves one accepted connection on the calling thread until its input ends
// or it receives `exit`; then its queued answers are written and the
// connection is closed. Never ends the process.
void serve_connection(std::shared_ptr<SocketHandle> socket, const RuntimeTuning& tuning, const SocketEvents& events);

// Accepts connections for ever, each served by serve_connection on a thread
// of its own; an accept failure is reported and retried after 100 ms.
[[noreturn]] void serve_socket(TcpListener listener, const RuntimeTuning& tuning, SocketEvents events);

} // namespace vandrel::lsp
