// TCP transport of socket mode: the loopback listener and the byte streams
// over one accepted connection. A SocketHandle is shared by the reader and
// the connection's owner; the descriptor closes when the last holder lets
// go, so shutting a connection down never touches a reused descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "lsp/transport/byte_stream.hpp"

namespace vandrel::lsp {

class SocketHandle {
 public:
  explicit SocketHandle(int fd) : fd_(fd) {}
  ~SocketHandle();
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;

  int fd() const { return fd_; }
  // Ends both directions: a read blocked on the socket returns end of input
  // and the peer sees the connection close.
  void shutdown_both() const;
  // A second, close-on-exec descriptor for the same connection.
  base::Result<std::shared_ptr<SocketHandle>, std::string> duplicate() const;

 private:
  int fd_;
};

class SocketSource final : public ByteSource {
 public:
  explicit SocketSource(std::shared_ptr<SocketHandle> socket) : socket_(std::move(socket)) {}
  base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) override;

 private:
  std::shared_ptr<SocketHandle> socket_;
};

// Writes never raise SIGPIPE: a vanished peer is a failed write.
class SocketSink final : public ByteSink {
 public:
  explicit SocketSink(std::shared_ptr<SocketHandle> socket) : socket_(std::move(socket)) {}
  bool write_all(std::string_view bytes) override;
  bool flush() override { return true; } // unbuffered

 private:
  std::shared_ptr<SocketHandle> socket_;
};

// "127.0.0.1:<port>".
std::string loopback_address_text(std::uint16_t port);

enum class ListenErrorKind { AddressInUse, Other, LocalAddress };
struct ListenError {
  ListenErrorKind kind = ListenErrorKind::Other;
  std::string message; // the system's text
};

struct AcceptedConnection {
  std::shared_ptr<SocketHandle> socket;
  std::string peer; // "a.b.c.d:port"
};

// A listening socket on 127.0.0.1 (address reuse on, backlog 128,
// close-on-exec). Accepting blocks the calling thread.
class TcpListener {
 public:
  // Port 0 lets the system choose a free port.
  static base::Result<TcpListener, ListenError> bind_loopback(std::uint16_t port);

  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  const std::string& local_address() const { return local_address_; }
  std::uint16_t local_port() const { return local_port_; }
  base::Result<AcceptedConnection, std::string> accept();

 private:
  TcpListener(int fd, std::string local_address, std::uint16_t port)
      : fd_(fd), local_address_(std::move(local_address)), local_port_(port) {}
  int fd_ = -1;
  std::string local_address_;
  std::uint16_t local_port_ = 0;
};

} // namespace vandrel::lsp
