// File URI reading: loopback hosts, percent-encoding, legacy Windows forms,
// non-file schemes, and the path -> URI direction.
#include "base/uri.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vandrel::base {
namespace {

// An empty path means that the URI must be refused, not that it maps to an empty path.
struct PathCase {
  std::string uri;
  std::optional<std::string> path;
};

TEST(UriToFsPath, ConvertsLocalFileUrisAndRefusesEverythingElse) {
  const PathCase cases[] = {
      {"file:///home/u/x.pl", "/home/u/x.pl"},
      {"file:///home/u/My%20File.pm", "/home/u/My File.pm"},
      {"file:///home/u/caf%C3%A9.pm", "/home/u/caf\xC3\xA9.pm"},
      {"FILE:///home/x", "/home/x"},
      {"file:/home/x", "/home/x"},
      {"file:///", "/"},
      {"file:///a/./b/../c", "/a/c"},
      {"file:///a/%2e%2E/b", "/b"},
      {"file:///a/b/..", "/a/"},
      {"file:///a?query#frag", "/a"},
      {"file:///a/%zz", "/a/%zz"},               // a broken escape stays as written
      {"  file:///home/u/x.pl\n", "/home/u/x.pl"}, // surrounding controls are dropped
      // Loopback hosts are local.
      {"file://localhost/home/u/x.pl", "/home/u/x.pl"},
      {"file://LOCALHOST/home/u/x.pl", "/home/u/x.pl"},
      {"file://127.0.0.1/home/u/x.pl", "/home/u/x.pl"},
      {"file://127.1/home/u/x.pl", "/home/u/x.pl"}, // canonical IPv4 is 127.0.0.1
      {"file://[::1]/home/u/x.pl", "/home/u/x.pl"},
      {"file://[0:0:0:0:0:0:0:1]/home/u/x.pl", "/home/u/x.pl"},
      // Legacy Windows spellings are repaired first.
      {"file://C:/Work/App.pm", "/c:/Work/App.pm"},
      {"file:///C|/Work/App.pm", "/C:/Work/App.pm"},
      {"C:\\My Docs\\a#b.pm", "/c:/My Docs/a#b.pm"},
      // Nothing else has a local path.
      {"file://server/share/x.pm", std::nullopt},
      {"file://127.0.0.2/x", std::nullopt},
      {"file://[::2]/x", std::nullopt},
      {"file://[::1/x", std::nullopt},
      {"file://user@host/x", std::nullopt},
      {"file://host:80/x", std::nullopt},
      {"\\\\server\\share\\lib\\A.pm", std::nullopt},
      {"untitled:Untitled-1", std::nullopt},
      {"https://example.com/x.pm", std::nullopt},
      {"perldoc://Foo::Bar", std::nullopt},
      {"/home/u/x.pl", std::nullopt},
      {"lib/Foo.pm", std::nullopt},
      {"", std::nullopt},
      {"file:///etc/passwd%00.pm", std::nullopt}, // NUL would cut the path short
  };
  for (const auto& c : cases) {
    const auto got = uri_to_fs_path(c.uri);
    if (!c.path) {
      // The message is evaluated only when the check fails, which is when got holds a path, so
      // reading it there is valid.
      EXPECT_FALSE(got) << c.uri << " -> " << got->native();
    } else {
      ASSERT_TRUE(got) << c.uri;
      EXPECT_EQ(got->native(), *c.path) << c.uri;
    }
  }
}

TEST(UriToFsPath, RepairsUtf8ThatWasDecodedAsLatin1) {
  // "é" encoded twice: C3 A9 read as Latin-1 and encoded again.
  const auto repaired = uri_to_fs_path("file:///home/u/caf%C3%83%C2%A9.pm");
  ASSERT_TRUE(repaired);
  // The escapes decode to U+00C3 and U+00A9; taken as single bytes, C3 A9 is the UTF-8 form of é.
  EXPECT_EQ(repaired->native(), "/home/u/caf\xC3\xA9.pm");
  // A path whose markers stay after repacking is left alone.
  const auto kept = uri_to_fs_path("file:///x/%C3%83");
  ASSERT_TRUE(kept);
  // U+00C3 alone would pack into the single byte C3, which is not a complete UTF-8 character, so
  // the decoded path stays as it was.
  EXPECT_EQ(kept->native(), "/x/\xC3\x83");
}

TEST(IsLocalFileHost, AcceptsOnlyLoopbackSpellings) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},           {"localhost", true},  {"LocalHost", true}, {"localhost.", true},
      {"localhost..", true}, {"127.0.0.1", true}, {"127.0.0.1.", true}, {"::1", true},
      {"[::1]", true},      {"[::1].", true},     {"[localhost]", true}, {"server", false},
      {"127.0.0.2", false}, {"::2", false},       {"[::1", false},     {"localhost:80", false},
      {"example.com", false},
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(is_local_file_host(host), local) << host;
}

TEST(ParseFileUrl, SerialisesHostAndPath) {
  auto url = parse_file_url("file://SERVER/share/My File.pm");
  ASSERT_TRUE(url);
  // The host is lowered while the path keeps its case and gets its space escaped.
  EXPECT_EQ(url->host, "server");
  EXPECT_EQ(url->path, "/share/My%20File.pm");

  url = parse_file_url("file://0x7f.1/x");
  ASSERT_TRUE(url);
  // Parts may be hexadecimal, and the last one fills all remaining bytes: 0x7f gives 127 and the 1
  // becomes 0.0.1.
  EXPECT_EQ(url->host, "127.0.0.1");

  url = parse_file_url("file://[0:0::1]/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "[::1]");

  url = parse_file_url("file://[2001:db8:0:0:1:0:0:1]/x");
  ASSERT_TRUE(url);
  // Two runs of zeros are equally long here; the first is shortened to "::" and the second is
  // written out.
  EXPECT_EQ(url->host, "[2001:db8::1:0:0:1]");

  url = parse_file_url("file:///C:/a/../..");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path, "/C:/"); // a drive letter is never popped

  // 256 does not fit in one byte of an address. The next two fail on the scheme: one is not file,
  // the other starts with a digit.
  EXPECT_FALSE(parse_file_url("file://256.0.0.1/x"));
  EXPECT_FALSE(parse_file_url("http://localhost/x"));
  EXPECT_FALSE(parse_file_url("1file:///x"));
}

TEST(NormalizeLegacyWindowsUri, RepairsDriveAndUncForms) {
  // An empty result means there was nothing to repair, so well-formed URIs and plain Unix paths
  // give it as well. A UNC path needs a share after the server, and a drive needs something after
  // its colon; "C:foo" is read as starting at the drive's root.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"C:\\Work\\App.pm", "file:///c:/Work/App.pm"},
      {"file://C:/Work/App.pm", "file:///c:/Work/App.pm"},
      {"file://localhost/C:/Work/App.pm", "file:///c:/Work/App.pm"},
      {"/C:/Work/App.pm", "file:///c:/Work/App.pm"},
      {"C:foo", "file:///c:/foo"},
      {"C:\\My Docs\\a#b.pm", "file:///c:/My%20Docs/a%23b.pm"},
      {"\\\\server\\share\\lib\\A.pm", "file://server/share/lib/A.pm"},
      {"//server/share", "file://server/share"},
      {"\\\\server", std::nullopt},
      {"C:", std::nullopt},
      {"file:///C:/x", std::nullopt},
      {"file://server/share/x.pm", std::nullopt},
      {"/home/u/x.pl", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_legacy_windows_uri(in), out) << in;
}

TEST(AbsolutePathToFileUrl, EscapesComponentsAndRefusesRelativePaths) {
  EXPECT_EQ(absolute_path_to_file_url("/home/u/My File#1.pm"), "file:///home/u/My%20File%231.pm");
  EXPECT_EQ(absolute_path_to_file_url("/"), "file:///");
  // Empty and "." components vanish together with the closing slash, though the root alone keeps
  // its own.
  EXPECT_EQ(absolute_path_to_file_url("/a//./b/"), "file:///a/b");
  EXPECT_EQ(absolute_path_to_file_url("/caf\xC3\xA9"), "file:///caf%C3%A9");
  EXPECT_EQ(absolute_path_to_file_url("lib/Foo.pm"), std::nullopt);
  EXPECT_EQ(absolute_path_to_file_url(""), std::nullopt);

  // What goes out comes back in.
  const std::string odd = "/tmp/a b/%41/{x}?.pm";
  // The name holds a literal "%41" and a '?'. Unless both are escaped, reading the URL back would
  // give 'A' for the first and cut the path at the second.
  const auto url = absolute_path_to_file_url(odd);
  ASSERT_TRUE(url);
  const auto back = uri_to_fs_path(*url);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->native(), odd);
}

// No result is compared, because the point is that each call returns at all for long, broken or
// oversized input.
TEST(UriToFsPath, SurvivesHostileInput) {
  std::string junk = "file://[";
  // Runs through all 256 byte values 16 times, NUL and non-ASCII bytes included, after an opened
  // address bracket.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>(i % 256);
  (void)uri_to_fs_path(junk);
  (void)uri_to_fs_path(std::string(100000, '%'));
  (void)uri_to_fs_path("file://" + std::string(100000, '/'));
  (void)uri_to_fs_path("file:///" + std::string(50000, '.') + "/..");
  (void)parse_file_url("file://[:::]/x");
  (void)parse_file_url("file://[1:2:3:4:5:6:7:8:9]/x");
  (void)parse_file_url("file://[::1.2.3.4.5]/x");
  SUCCEED();
}

} // namespace
} // namespace vandrel::base
