// Loopback listener and socket streams over POSIX sockets.
#include "lsp/transport/tcp_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vandrel::lsp {

namespace {

// Listens on the IPv4 loopback address and turns accepted connections into SocketHandle objects,
// through which SocketSource reads and SocketSink writes. A descriptor is closed by the object
// that owns it, and a negative value marks one that owns none. Failed calls are reported as the
// system's error text.
std::string error_text(int error) { return std::strerror(error); }

std::string address_text(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  // The port is stored in network byte order, so it is converted before printing.
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

SocketHandle::~SocketHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// Acts on the connection, so descriptors made by duplicate are affected too; fd_ itself stays open
// until the destructor.
void SocketHandle::shutdown_both() const { ::shutdown(fd_, SHUT_RDWR); }

base::Result<std::shared_ptr<SocketHandle>, std::string> SocketHandle::duplicate() const {
  // Sets close-on-exec in the same step, leaving no moment in which a child process could inherit
  // the copy.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return base::Err(error_text(errno));
  return std::make_shared<SocketHandle>(copy);
}

base::Result<std::size_t, std::string> SocketSource::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(socket_->fd(), buffer, size, 0);
    // Zero means the peer has closed its side, which callers read as end of input.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // A peer that reset the connection has simply gone: end of input.
    if (errno == ECONNRESET) return std::size_t{0};
    return base::Err(error_text(errno));
  }
}

bool SocketSink::write_all(std::string_view bytes) {
  return write_fully(bytes, [this](const char* data, std::size_t size) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
    // process by default.
    return ::send(socket_->fd(), data, size, MSG_NOSIGNAL);
  });
}

std::string loopback_address_text(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

base::Result<TcpListener, ListenError> TcpListener::bind_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Err(ListenError{ListenErrorKind::Other, error_text(errno)});
  // Lets a restarted server bind the port while old connections linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return base::Err(ListenError{error == EADDRINUSE ? ListenErrorKind::AddressInUse : ListenErrorKind::Other,
                                 error_text(error)});
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // For port 0 the system picks a free port, so the real one is asked for here.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    const int error = errno;
    ::close(fd);
    return base::Err(ListenError{ListenErrorKind::LocalAddress, error_text(error)});
  }
  return TcpListener(fd, address_text(bound), ntohs(bound.sin_port));
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(other.fd_), local_address_(std::move(other.local_address_)), local_port_(other.local_port_) {
  // The moved-from listener must not close the descriptor it gave away.
  other.fd_ = -1;
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  // Without this test a self-move would close the listener's own descriptor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    local_address_ = std::move(other.local_address_);
    local_port_ = other.local_port_;
  }
  return *this;
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<AcceptedConnection, std::string> TcpListener::accept() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd >= 0) return AcceptedConnection{std::make_shared<SocketHandle>(fd), address_text(peer)};
    // A signal interrupted the wait; no connection was lost, so wait again.
    if (errno == EINTR) continue;
    return base::Err(error_text(errno));
  }
}

} // namespace vandrel::lsp
