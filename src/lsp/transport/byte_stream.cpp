// File-descriptor streams: interrupted calls are resumed, short writes continued.
#include "lsp/transport/byte_stream.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vandrel::lsp {

base::Result<std::size_t, std::string> FdSource::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return base::Err(std::string(std::strerror(errno)));
  }
}

bool FdSink::write_all(std::string_view bytes) {
  return write_fully(bytes, [this](const char* data, std::size_t size) { return ::write(fd_, data, size); });
}

} // namespace vandrel::lsp
