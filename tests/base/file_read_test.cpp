/*
 * Exercises the file helpers against a real temporary directory: listing and joining names,
 * writing a whole buffer to a descriptor, and reading files under limits. The read tests build
 * awkward paths such as a fifo, a device behind a link, a socket and links leaving a root, then
 * check that the result holds either the contents or the expected error kind. Confinement is
 * tested first through PathRoots alone and then through the read that relies on it.
 */
#include "base/file_read.hpp"

#include "../support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vandrel::base {
namespace {
namespace fs = std::filesystem;
using test_support::TempDir;

TEST(DirectoryEntries, NamesWithoutDotsAndJoinedPaths) {
  TempDir dir("dir-entries");
  dir.write("a.pm", "1;\n");
  fs::create_directories(dir / "sub");
  // Joining with an empty name leaves a trailing slash on the directory, so that form is covered
  // too. The names are sorted because directory order is unspecified.
  auto names = directory_entry_names((dir / "").string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.pm", "sub"}));
  // A directory that cannot be listed gives an empty list, so callers cannot tell it from an empty
  // one.
  EXPECT_TRUE(directory_entry_names((dir / "missing").string()).empty());
  EXPECT_EQ(join_path("lib", "A.pm"), "lib/A.pm");
  EXPECT_EQ(join_path("lib/", "A.pm"), "lib/A.pm");
}

TEST(WriteAll, WritesEveryByteOrReportsTheError) {
  TempDir dir("write-all");
  const std::string bytes(100000, 'x');
  const fs::path path = dir / "out.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write_all(fd, bytes), 0);
  ::close(fd);
  EXPECT_EQ(fs::file_size(path), bytes.size());
  // No open descriptor is ever -1, so the write fails at once and the errno value comes back as
  // the result, where 0 means success.
  EXPECT_EQ(write_all(-1, "x"), EBADF);
}

TEST(FileRead, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir("file-read");
  dir.write("plain.pm", "package Plain; 1;\n");
  // Nothing ever opens the write end, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo((dir / "fifo.pm").c_str(), 0600), 0);
  fs::create_symlink(dir / "plain.pm", dir / "link.pm");
  fs::create_symlink("/dev/zero", dir / "zero.pm");
  fs::create_directories(dir / "dir.pm");
  dir.write("big.pm", std::string(64, 'x'));

  struct Case {
    const char* name;
    fs::path path;
    FileReadOptions options;
    std::optional<FileReadErrorKind> error; // none: read succeeds
  };
  // The cap is inclusive: the 64-byte file passes at 64 and fails at 63, while truncating at 10
  // succeeds with the first 10 bytes. Truncation does not excuse a device, which is refused for
  // its type. Files under /proc report a size of 0, so the cap must also hold for the bytes
  // actually read.
  const Case cases[] = {
      {"regular file", dir / "plain.pm", {}, std::nullopt},
      {"link followed by default", dir / "link.pm", {}, std::nullopt},
      {"link refused when asked", dir / "link.pm", {.no_follow = true}, FileReadErrorKind::IsLink},
      {"fifo (would block a plain open)", dir / "fifo.pm", {}, FileReadErrorKind::NotRegular},
      {"device behind a link (never ends)", dir / "zero.pm", {}, FileReadErrorKind::NotRegular},
      {"directory", dir / "dir.pm", {}, FileReadErrorKind::NotRegular},
      {"missing", dir / "none.pm", {}, FileReadErrorKind::NotFound},
      {"over the cap", dir / "big.pm", {.max_bytes = 63}, FileReadErrorKind::TooLarge},
      {"at the cap", dir / "big.pm", {.max_bytes = 64}, std::nullopt},
      {"over the cap, truncating", dir / "big.pm", {.max_bytes = 10, .truncate = true}, std::nullopt},
      {"device behind a link, truncating", dir / "zero.pm", {.truncate = true}, FileReadErrorKind::NotRegular},
      {"proc file of unknown size is capped", "/proc/self/maps", {.max_bytes = 8}, FileReadErrorKind::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_regular_file(c.path, c.options);
    if (!c.error) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that holds a value.
      EXPECT_TRUE(got.has_value()) << got.error().message;
    } else {
      // This must be an ASSERT, because the next line reads error(), which is valid only when
      // there is no value.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, *c.error) << got.error().message;
    }
  }
  EXPECT_EQ(read_regular_file(dir / "plain.pm").value(), "package Plain; 1;\n");
  EXPECT_EQ(read_regular_file(dir / "big.pm", {.max_bytes = 10, .truncate = true}).value(), std::string(10, 'x'));
}

TEST(FileRead, RefusesASocket) {
  TempDir dir("file-read");
  const auto path = dir / "sock.pm";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The socket path has to fit a small fixed array with its terminator. A long temporary directory
  // stops the test here instead of binding a cut-off name.
  ASSERT_LT(path.string().size(), sizeof addr.sun_path);
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // Binding creates the socket's entry in the file system, which gives the read below something to
  // find at that path.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto got = read_regular_file(path);
  ::close(fd);
  ASSERT_FALSE(got.has_value());
  // A socket cannot be opened at all; either way it is not read.
  EXPECT_NE(got.error().kind, FileReadErrorKind::TooLarge);
}

TEST(FileRead, ConfinementResolvesEveryComponent) {
  TempDir outside("file-read-outside");
  outside.write("secret/Thing.pm", "secret");
  TempDir work("file-read-work");
  work.write("lib/Own.pm");
  fs::create_symlink(outside / "secret", work / "lib/escape");         // a directory link leaving
  fs::create_symlink(work / "lib/Own.pm", work / "lib/Alias.pm");      // a link staying inside
  fs::create_symlink(outside / "secret/Thing.pm", work / "Thing.pm");  // a file link leaving
  const PathRoots roots(std::vector<fs::path>{work.path()});

  struct Case {
    const char* name;
    fs::path path;
    bool inside;
  };
  // Paths are judged by where they lead, so a link inside the root passes or fails by its target.
  // The sibling case appends x to the root's own name, which a bare string prefix test would
  // accept. A missing file counts as outside even though its parent directory is inside.
  const Case cases[] = {
      {"plain file", work / "lib/Own.pm", true},
      {"the root itself", work.path(), true},
      {"link inside to inside", work / "lib/Alias.pm", true},
      {"through a directory link", work / "lib/escape/Thing.pm", false},
      {"file link leaving", work / "Thing.pm", false},
      {"dot-dot out of the root", work / "lib/../../" / outside.path().filename() / "secret/Thing.pm", false},
      {"sibling sharing a prefix", fs::path(work.str() + "x/file.pm"), false},
      {"missing file", work / "lib/None.pm", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(roots.contains(c.path), c.inside);
  }
  auto refused = read_file_inside(work / "lib/escape/Thing.pm", roots);
  ASSERT_FALSE(refused.has_value());
  // The target exists with known contents, so this kind shows that the roots caused the refusal
  // and not a failed lookup.
  EXPECT_EQ(refused.error().kind, FileReadErrorKind::OutsideRoots);
  EXPECT_TRUE(PathRoots().empty());
  // An empty set of roots contains nothing; it does not mean unrestricted access.
  EXPECT_FALSE(PathRoots().contains(work / "lib/Own.pm"));
}

} // namespace
} // namespace vandrel::base
