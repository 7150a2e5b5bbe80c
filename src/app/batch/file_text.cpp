// POSIX reads so that a directory fails with its own reason instead of
// reading as empty.
#include "app/batch/file_text.hpp"

#include "base/utf8.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vandrel::app {

// Reads a whole file in chunks and returns its text or a printable reason; report_on_profile
// builds on that to print either a rendered report or one error line.
base::Result<std::string, std::string> read_utf8_file(const std::string& path) {
  using Err = base::Err<std::string>;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{std::string(std::strerror(errno))};
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is repeated, not reported.
      if (errno == EINTR) continue;
      // Copied before close, which may overwrite errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return Err{reason};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the complete text, because a multi-byte character may straddle two chunks.
  if (!base::is_valid_utf8(text)) return Err{std::string("file is not valid UTF-8")};
  return text;
}

int report_on_profile(const std::string& path, std::string_view tool,
                      const std::function<std::string(const std::string& text)>& render, std::ostream& out,
                      std::ostream& err) {
  auto text = read_utf8_file(path);
  if (!text) {
    err << path << ": error reading " << tool << " profile: " << text.error() << '\n';
    err.flush();
    return 1;
  }
  // render runs only on text that was read and found valid.
  out << render(text.value());
  out.flush();
  return 0;
}

} // namespace vandrel::app
