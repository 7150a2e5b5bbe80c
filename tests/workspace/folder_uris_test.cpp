#include "workspace/discovery/folder_uris.hpp"

#include <gtest/gtest.h>

namespace vandrel::workspace {
namespace {

TEST(FolderUris, RootPathToFileUri) {
  EXPECT_EQ(root_path_to_file_uri("/home/u/proj"), "file:///home/u/proj");
  EXPECT_EQ(root_path_to_file_uri("/home/u/my proj"), "file:///home/u/my%20proj");
  EXPECT_EQ(root_path_to_file_uri("FILE:///x"), "FILE:///x");
  EXPECT_EQ(root_path_to_file_uri("C:\\proj"), "file:///C:/proj");
  EXPECT_EQ(root_path_to_file_uri("proj/sub"), "file:///proj/sub");
  EXPECT_EQ(root_path_to_file_uri(""), "file:///");
}

TEST(FolderUris, RootPathRule) {
  EXPECT_EQ(folder_root_path(" /srv/app "), "/srv/app");
  EXPECT_EQ(folder_root_path("file:///home/u/proj"), "/home/u/proj");
  EXPECT_EQ(folder_root_path("file:///home/u/my%20proj"), "/home/u/my proj");
  EXPECT_EQ(folder_root_path("untitled:Untitled-1"), std::nullopt);
  EXPECT_EQ(source_path_from_uri_or_path("/srv/app"), std::filesystem::path("/srv/app"));
  EXPECT_EQ(source_path_from_uri_or_path("file:///srv/app"), std::filesystem::path("/srv/app"));
  EXPECT_EQ(source_path_from_uri_or_path("https://example.com/x"), std::nullopt);
}

TEST(FolderUris, FolderContainmentIsByWholeComponents) {
  struct Case {
    const char* folder;
    const char* uri;
    bool inside;
  };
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
  std::vector<std::filesystem::path> expected = {"local/lib/perl5", "vendor/keep"};
  EXPECT_EQ(list.paths, expected);
}


} // namespace
} // namespace vandrel::workspace
