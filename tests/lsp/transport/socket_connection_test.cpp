// One socket connection served in-process: a real loopback listener,
// serve_connection on its own thread, and a raw client. Shows that `exit` and
// a vanished peer end the connection's server (the call returns and the
// client sees the close) without touching anything else.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "lsp/runtime/serving.hpp"
#include "lsp/transport/tcp_stream.hpp"

namespace vandrel::lsp {
namespace {

// Drives one accepted connection from the outside: a raw client socket writes framed JSON-RPC to a
// loopback listener while another thread runs serve_connection. Served owns the listener, the
// event hooks and the counters those hooks raise, and its serve_one hands back a future that
// becomes ready when the serving call returns. The tests start serving, connect, send, and then
// wait on that future, on the socket's close, or on both. The last test uses listeners alone and
// checks how a port conflict is reported.
std::string frame_text(const std::string& body) {
  // The length counts the bytes of the body alone, without the header or the blank line. The
  // 33-byte exit message below gets "Content-Length: 33".
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_text(int fd, const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could end
  // the whole test program. A short write fails the assertion too.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Everything the server sends until it closes the connection (or 10 s pass).
std::string read_until_closed(int fd, bool* closed) {
  std::string all;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  *closed = false;
  while (std::chrono::steady_clock::now() < until) {
    pollfd pfd{fd, POLLIN, 0};
    // Polling in slices of 100 ms lets the loop look at the deadline even when the server stays
    // silent.
    if (::poll(&pfd, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as
    // closed. Running out of time leaves the flag false, so callers can tell the two endings
    // apart.
    if (n <= 0) {
      *closed = true;
      break;
    }
    all.append(chunk, static_cast<std::size_t>(n));
  }
  return all;
}

struct Served {
  // Port 0 lets the kernel pick a free port, which the tests read back through local_port().
  TcpListener listener = std::move(TcpListener::bind_loopback(0)).value();
  // Atomic because the hooks count while serving runs on another thread and the test reads from
  // its own.
  std::atomic<int> constructed{0};
  std::atomic<int> started{0};
  SocketEvents events;

  Served() {
    // The hooks capture this, so the object must stay in place and outlive the serving. The atomic
    // members already rule out copying and moving it.
    events.begin_connection = [this] {
      ConnectionEvents connection;
      connection.constructed = [this] { ++constructed; };
      connection.started = [this] { ++started; };
      return connection;
    };
  }

  // Accepts one connection and serves it; the future is ready when it ends.
  std::future<void> serve_one() {
    return std::async(std::launch::async, [this] {
      auto accepted = listener.accept();
      ASSERT_TRUE(accepted.has_value());
      serve_connection(std::move(accepted).value().socket, RuntimeTuning{}, events);
    });
  }
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}})";

TEST(SocketConnection, ExitWritesQueuedAnswersThenClosesTheConnection) {
  Served served;
  // Declared after served, so it is destroyed first: the destructor of a std::async future waits
  // for the thread, which still uses served's members.
  auto done = served.serve_one();
  const int client = connect_to(served.listener.local_port());
  ASSERT_GE(client, 0);
  // All three messages go out in one write, so the server has to split them by their lengths and
  // still answer both requests before it acts on exit.
  send_text(client, frame_text(kInitialize) + frame_text(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
                        frame_text(R"({"jsonrpc":"2.0","method":"exit"})"));
  bool closed = false;
  const std::string received = read_until_closed(client, &closed);
  EXPECT_TRUE(closed);
  EXPECT_NE(received.find(R"("id":1)"), std::string::npos) << received;
  EXPECT_NE(received.find(R"("id":2)"), std::string::npos) << received;
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(served.constructed.load(), 1);
  EXPECT_EQ(served.started.load(), 1);
  ::close(client);
}

TEST(SocketConnection, PeerThatVanishesEndsTheServing) {
  Served served;
  auto done = served.serve_one();
  const int client = connect_to(served.listener.local_port());
  ASSERT_GE(client, 0);
  send_text(client, frame_text(kInitialize));
  ::close(client);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(SocketConnection, ASecondListenerOnTheSamePortIsRefusedAsInUse) {
  auto first = TcpListener::bind_loopback(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->local_address(), loopback_address_text(first->local_port()));
  // The first listener is still alive here and holds the port; that is what makes this bind fail.
  auto second = TcpListener::bind_loopback(first->local_port());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, ListenErrorKind::AddressInUse);
  EXPECT_FALSE(second.error().message.empty());
}

} // namespace
} // namespace vandrel::lsp
