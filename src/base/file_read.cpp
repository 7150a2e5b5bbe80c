// Bounded, non-blocking reads of regular files and path confinement.
#include "base/file_read.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel::base {

std::vector<std::string> directory_entry_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* handle = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(handle)) {
      const std::string_view name = entry->d_name;
      // `name` views the entry's own buffer, which the next readdir may overwrite, so the list
      // takes a copy.
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(handle);
  }
  return names;
}

// After a failure the bytes already accepted stay written, and the result does not say how many.
// Empty `bytes` makes no system call and gives 0.
int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of what it was offered; the next round goes on from there.
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}
namespace fs = std::filesystem;

namespace {

// `err` comes in by value, so building the message cannot change it. ENOTDIR, a non-directory in
// the middle of the path, counts as not found.
FileReadError system_error(const fs::path& path, int err) {
  const auto kind = err == ENOENT || err == ENOTDIR ? FileReadErrorKind::NotFound
                    : err == ELOOP                  ? FileReadErrorKind::IsLink
                                                    : FileReadErrorKind::Unreadable;
  return FileReadError{kind, path.string() + ": " + std::strerror(err), err};
}

// Closes the descriptor on every return path of the read, errors included.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

Result<std::string, FileReadError> read_regular_file(const fs::path& path, const FileReadOptions& options) {
  // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (options.no_follow) flags |= O_NOFOLLOW;
  Fd file{::open(path.c_str(), flags)};
  if (file.fd < 0) return Err(system_error(path, errno));
  struct stat st {};
  // Asked of the open descriptor, not the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
  if (::fstat(file.fd, &st) != 0) return Err(system_error(path, errno));
  if (!S_ISREG(st.st_mode)) {
    return Err(FileReadError{FileReadErrorKind::NotRegular, path.string() + ": not a regular file", 0});
  }
  // Refuses by the stated size before a buffer is allocated. A size of 0 goes on to the read,
  // since files such as those under /proc state 0 and still have content.
  if (!options.truncate && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > options.max_bytes) {
    return Err(FileReadError{FileReadErrorKind::TooLarge,
                             path.string() + ": larger than " + std::to_string(options.max_bytes) + " bytes", 0});
  }
  // One byte more than fstat says: the read that finds the end then has
  // room, rather than doubling the buffer of every file to learn nothing.
  std::string bytes;
  // A file of 100 bytes gets a buffer of 101: one read can take the 100, and the next has a byte
  // of room in which to see the end.
  bytes.resize(st.st_size > 0 ? std::min(static_cast<std::size_t>(st.st_size) + 1, options.max_bytes + 1)
                              : std::min(std::size_t{4096}, options.max_bytes + 1));
  std::size_t got = 0;
  for (;;) {
    // One byte past the cap tells a file that grew after fstat.
    if (got == bytes.size()) {
      // A full buffer of `max_bytes` + 1 already proves the file too large. With a cap of 10000
      // and a stated size of 0, the buffer grows 4096, 8192, 10001 and then stops here.
      if (bytes.size() > options.max_bytes) break;
      bytes.resize(std::min(bytes.size() * 2, options.max_bytes + 1));
    }
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(system_error(path, errno));
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > options.max_bytes) {
    if (options.truncate) {
      bytes.resize(options.max_bytes);
      return bytes;
    }
    return Err(FileReadError{FileReadErrorKind::TooLarge,
                             path.string() + ": larger than " + std::to_string(options.max_bytes) + " bytes", 0});
  }
  // Drops the unused tail, at least the spare byte and more if the file shrank after fstat.
  bytes.resize(got);
  return bytes;
}

std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  auto canon = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canon;
}

// Comparing components keeps `/srv/app2` out of `/srv/app`, which a string prefix test would let
// in. An empty root has no components and so matches every path.
bool lies_under(const fs::path& path, const fs::path& root) {
  auto pi = path.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri) {
    if (ri->empty()) continue; // a trailing separator
    if (pi == path.end() || *pi != *ri) return false;
    ++pi;
  }
  return true;
}

PathRoots::PathRoots(std::span<const fs::path> roots) {
  for (const auto& r : roots) add(r);
}

// Resolved once, here: a link changed later does not move the root, and a folder created later is
// not picked up. Two spellings of one folder are kept once.
void PathRoots::add(const fs::path& root) {
  auto resolved = resolved_path(root);
  if (!resolved) return;
  for (const auto& have : roots_)
    if (have == *resolved) return;
  roots_.push_back(std::move(*resolved));
}

// With no roots the answer is false for every path.
bool PathRoots::contains(const fs::path& path) const {
  const auto resolved = resolved_path(path);
  if (!resolved) return false;
  for (const auto& root : roots_)
    if (lies_under(*resolved, root)) return true;
  return false;
}

Result<std::string, FileReadError> read_file_inside(const fs::path& path, const PathRoots& roots,
                                                    const FileReadOptions& options) {
  // A path that does not resolve fails this test too, so a missing file is reported as
  // OutsideRoots, not NotFound.
  if (!roots.contains(path)) {
    return Err(FileReadError{FileReadErrorKind::OutsideRoots, path.string() + ": outside the allowed folders", 0});
  }
  return read_regular_file(path, options);
}

} // namespace vandrel::base
