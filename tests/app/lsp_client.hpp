// A minimal protocol client for the end-to-end tests: framed JSON over a
// TCP connection or a pipe pair, with reads bounded by a generous deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vandrel::app::test {

// "Content-Length: N\r\n\r\n<body>".
std::string frame_message(const nlohmann::json& message);

class FramedConnection {
 public:
  // Connects to 127.0.0.1:port, retrying until `deadline` passes.
  static std::optional<FramedConnection> connect_loopback(std::uint16_t port,
                                                          std::chrono::milliseconds deadline = std::chrono::seconds(10));
  FramedConnection(FramedConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FramedConnection& operator=(FramedConnection&&) = delete;
  ~FramedConnection();

  bool send(const nlohmann::json& message);
  // The next message; none at end of input, on an error or after the deadline.
  std::optional<nlohmann::json> receive(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Skips notifications and server requests until the response with `id`.
  std::optional<nlohmann::json> response(int id, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // True when the peer closed the connection before `deadline`.
  bool closed_by_peer(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  void close();

 private:
  explicit FramedConnection(int fd) : fd_(fd) {}
  bool fill(std::chrono::steady_clock::time_point until);
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// Holds a loopback port (listening) as another process would.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port that was free a moment ago (bound to 0, read back, released).
std::uint16_t free_loopback_port();

nlohmann::json initialize_request(int id);

} // namespace vandrel::app::test
