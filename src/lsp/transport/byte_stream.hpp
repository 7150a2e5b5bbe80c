// The byte streams the transport reads from and writes to: an interface so
// tests can feed the framing layer in chosen chunks, and file-descriptor
// implementations for standard input and output. A stream is used by one
// thread at a time.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vandrel::lsp {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes; 0 means end of input.
  virtual base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write_all(std::string_view bytes) = 0;
  virtual bool flush() = 0;
};

// Writes all of `bytes` through `write_some`, a write(2)-like call (bytes
// written, or -1 with errno set): interrupted calls are resumed, short
// writes continued. False on any other failure.
template <class WriteSome>
bool write_fully(std::string_view bytes, WriteSome write_some) {
  while (!bytes.empty()) {
    const auto n = write_some(bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class FdSource final : public ByteSource {
 public:
  // A pipe's buffer is widened where the system allows: an editor on full
  // synchronisation writes the whole document on every keystroke, and a
  // pipe of the default 64 KiB takes several rounds of write, wake, read.
  explicit FdSource(int fd);
  base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) override;

 private:
  int fd_;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write_all(std::string_view bytes) override;
  bool flush() override { return true; } // unbuffered

 private:
  int fd_;
};

} // namespace vandrel::lsp
