// Loopback client sockets and Content-Length framing for the tests.
#include "lsp_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace vandrel::app::test {

// Speaks Content-Length framed JSON over a loopback TCP socket and hands out ports that tests need
// busy or free. connect_loopback yields a connection that owns its descriptor; send writes whole
// frames, while receive, response and closed_by_peer pull bytes in through fill. fill appends to
// buffer_ and sets eof_, so bytes beyond one message wait there for the next receive. Each
// deadline becomes a steady_clock time point once per call, so repeated waits share one budget.
std::string frame_message(const nlohmann::json& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::optional<FramedConnection> FramedConnection::connect_loopback(std::uint16_t port,
                                                                   std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Every attempt gets a new socket, because POSIX leaves the state of a socket unspecified
    // after a failed connect.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return FramedConnection(fd);
    ::close(fd);
    // Checked after the attempt, so even a zero deadline tries to connect once.
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the server may still be starting
  }
}

FramedConnection::~FramedConnection() { close(); }

void FramedConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 lets the destructor run after an explicit close without closing a descriptor
  // number that may since have been reused.
  fd_ = -1;
}

bool FramedConnection::send(const nlohmann::json& message) {
  const std::string bytes = frame_message(message);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
    // peer into an EPIPE error instead of a SIGPIPE that would kill the test binary.
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Does at most one poll and one recv. False means either that nothing arrived in time or that the
// input ended; callers that care look at eof_ to tell the two apart.
bool FramedConnection::fill(std::chrono::steady_clock::time_point until) {
  if (eof_ || fd_ < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  // Less than a millisecond left truncates to 0 and counts as expired. A negative value must not
  // reach poll, which would take it as "wait forever".
  if (left.count() <= 0) return false;
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[8192];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<nlohmann::json> FramedConnection::receive(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The buffer is examined before any read, so a message that came in together with the previous
    // one is returned without touching the socket.
    const auto header_end = buffer_.find("\r\n\r\n");
    if (header_end != std::string::npos) {
      const auto at = buffer_.find("Content-Length: ");
      if (at == std::string::npos || at > header_end) return std::nullopt;
      // 16 is the length of "Content-Length: ". For "Content-Length: 2\r\n\r\n{}", at is 0 and
      // header_end 17, so one character, "2", is converted; the body starts at 21 and 23 bytes
      // complete the message.
      const std::size_t length = std::stoul(buffer_.substr(at + 16, header_end - at - 16));
      if (buffer_.size() >= header_end + 4 + length) {
        // With exceptions off, a malformed body gives a discarded JSON value, not an empty
        // optional, and its bytes are still removed below.
        auto message = nlohmann::json::parse(buffer_.substr(header_end + 4, length), nullptr, false);
        buffer_.erase(0, header_end + 4 + length);
        return message;
      }
    }
    if (!fill(until)) return std::nullopt;
  }
}

std::optional<nlohmann::json> FramedConnection::response(int id, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    auto message = receive(left);
    if (!message) return std::nullopt;
    // A server request has an id of its own that may equal ours, so anything with a method is
    // passed over. Skipped messages are dropped: a response passed over while waiting for another
    // id cannot be fetched later.
    if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return message;
  }
}

bool FramedConnection::closed_by_peer(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!eof_) {
    // Data that arrives while waiting is kept in buffer_ and the wait goes on; only a failed fill
    // without eof_ means the time ran out.
    if (!fill(until) && !eof_) return false;
  }
  return true;
}

HeldPort::HeldPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // sin_port stays 0 from the initializer, so bind lets the kernel pick a port, and getsockname
  // then reads back which one.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(fd_, 1);
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

HeldPort::~HeldPort() { ::close(fd_); }

// The port is no longer reserved once this returns, so bind it soon.
std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

nlohmann::json initialize_request(int id) {
  // Inner lists of two elements that start with a string become object members. The empty
  // capabilities need an explicit object(), since plain empty braces would give null.
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "initialize"},
          {"params", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", nlohmann::json::object()}}}};
}

} // namespace vandrel::app::test
