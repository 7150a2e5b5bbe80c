// File-descriptor streams: interrupted calls are resumed, short writes continued.
#include "lsp/transport/byte_stream.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::lsp {

namespace {

// Room for a large document's message in one write (the unprivileged limit
// of a stock system).
constexpr int kPipeBytes = 1 << 20;

} // namespace

FdSource::FdSource(int fd) : fd_(fd) {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode) && ::fcntl(fd_, F_GETPIPE_SZ) < kPipeBytes) {
    (void)::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes); // a refusal leaves the pipe as it was
  }
#endif
}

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
