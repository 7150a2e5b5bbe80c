// Reading a file a checkout may have planted, and telling whether a path
// stays inside a set of directories. A checkout is untrusted: any file in it
// may be a FIFO (an open that never returns), a device (a read that never
// ends), a link to a file elsewhere or far too large. Stateless; reads the
// file system, so each answer is a snapshot.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::base {

// The open-document parse limit; files read on the server's own initiative
// (index, POD, declaring files) are held to it too.
inline constexpr std::size_t kMaxReadFileBytes = 1024 * 1024;

enum class FileReadErrorKind : std::uint8_t {
  NotFound,
  NotRegular, // a directory, FIFO, socket or device
  IsLink,     // only when the caller asked not to follow the last component
  TooLarge,
  OutsideRoots,
  Unreadable, // permission and other system errors
};

struct FileReadError {
  FileReadErrorKind kind;
  std::string message;
  int system_error = 0; // errno when the system refused, else 0
};

struct FileReadOptions {
  std::size_t max_bytes = kMaxReadFileBytes;
  bool no_follow = false; // refuse a last component that is a symbolic link
  bool truncate = false;  // the first `max_bytes` of a larger file, not TooLarge
};

// The whole file, or why not. Opened non-blocking and close-on-exec, checked
// with fstat to be a regular file before the first read, never more than
// `max_bytes` read.
Result<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                     const FileReadOptions& options = {});

// The names in directory `dir` but "." and "..", in the order the system
// lists them; none when it cannot be opened.
std::vector<std::string> directory_entry_names(const std::string& dir);

// Writes all of `bytes` to the open descriptor `fd`, again after an
// interruption; 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// `dir` and `name` joined by one "/" (none added after a final one).
std::string join_path(const std::string& dir, const std::string& name);

// Every component of `path` resolved (links, `.`, `..`); none when some
// component does not exist or cannot be resolved.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// Component-wise: `path` is `root` or lies below it. Both taken as given.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root);

// Directories a file may be read from, each kept resolved. A path is
// inside when its fully resolved form lies under one of them, so a link at
// any depth that leads elsewhere is caught.
class PathRoots {
public:
  PathRoots() = default;
  explicit PathRoots(std::span<const std::filesystem::path> roots);
  void add(const std::filesystem::path& root); // ignored when it does not resolve
  bool empty() const { return roots_.empty(); }
  const std::vector<std::filesystem::path>& roots() const { return roots_; }
  bool contains(const std::filesystem::path& path) const;

private:
  std::vector<std::filesystem::path> roots_;
};

// `read_regular_file` after a check that `path` resolves inside `roots`.
Result<std::string, FileReadError> read_file_inside(const std::filesystem::path& path, const PathRoots& roots,
                                                    const FileReadOptions& options = {});

} // namespace vandrel::base
