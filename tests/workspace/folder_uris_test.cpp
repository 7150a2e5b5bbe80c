/*
 * Checks how workspace folders and paths translate between file URIs and filesystem paths, and
 * which files count as inside a folder. Most tests walk a table of inputs and expected results,
 * printing the input on failure so the failing row can be found.
 */
#include "workspace/discovery/folder_uris.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace vandrel::workspace {
namespace {

TEST(FolderUris, RootPathToFileUri) {
  // Input that already has a file scheme in any letter case passes through unchanged. A drive path
  // gains a leading slash, and a relative path is anchored at the root.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/proj", "file:///home/u/proj"},
      {"/home/u/my proj", "file:///home/u/my%20proj"},
      {"FILE:///x", "FILE:///x"},
      {"C:\\proj", "file:///C:/proj"},
      {"proj/sub", "file:///proj/sub"},
      {"", "file:///"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(root_path_to_file_uri(path), uri) << path;
}

TEST(FolderUris, RootPathRule) {
  const std::pair<const char*, std::optional<std::string>> roots[] = {
      {" /srv/app ", "/srv/app"},
      {"file:///home/u/proj", "/home/u/proj"},
      {"file:///home/u/my%20proj", "/home/u/my proj"},
      {"untitled:Untitled-1", std::nullopt},
  };
  for (const auto& [uri, root] : roots) EXPECT_EQ(folder_root_path(uri), root) << uri;
  const std::pair<const char*, std::optional<std::filesystem::path>> sources[] = {
      {"/srv/app", "/srv/app"},
      {"file:///srv/app", "/srv/app"},
      {"https://example.com/x", std::nullopt},
  };
  for (const auto& [text, path] : sources) EXPECT_EQ(source_path_from_uri_or_path(text), path) << text;
}

TEST(FolderUris, FolderContainmentIsByWholeComponents) {
  struct Case {
    const char* folder;
    const char* uri;
    bool inside;
  };
  // /w/ab/x.pm starts with the text /w/a, but the next byte is b rather than a slash, so it is
  // outside. An empty folder contains nothing.
  const Case cases[] = {
      {"file:///w/a", "file:///w/a/x.pm", true},
      {"file:///w/a", "file:///w/a", true},
      {"file:///w/a/", "file:///w/a/lib/X.pm", true},
      {"file:///w/a", "file:///w/ab/x.pm", false},
      {"file:///w/a", "file:///w/a.pm", false},
      {"file:///w/a", "file:///w", false},
      {"file:///", "file:///w/a.pm", true},
      {"", "file:///w/a.pm", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uri_is_under_folder(c.folder, c.uri), c.inside) << c.folder << " vs " << c.uri;
  }
}

TEST(FolderUris, IncludePathAllowlistKeepsOnlyPathsBelowSkippedNames) {
  const auto list = include_path_allowlist(
      "/w", {"lib", ".", "local/lib/perl5", "./local/lib/perl5", "../local/x", "/w/vendor/keep", "/elsewhere/local",
             "/", "vendor/../local"});
  // Both spellings of local/lib/perl5 become one entry, and /w/vendor/keep is made relative to /w.
  // vendor/../local collapses to local itself, which is not below a skipped name.
  std::vector<std::filesystem::path> expected = {"local/lib/perl5", "vendor/keep"};
  EXPECT_EQ(list.paths, expected);
}


} // namespace
} // namespace vandrel::workspace
