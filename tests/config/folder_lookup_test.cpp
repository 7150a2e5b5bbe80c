// Which workspace folder holds a document.
#include "config/folders/workspace_folder_state.hpp"

#include <gtest/gtest.h>

namespace vandrel::config {
namespace {

// Builds folders from URIs alone, without passing a root path.
std::vector<WorkspaceFolderState> folders(std::initializer_list<const char*> uris) {
  std::vector<WorkspaceFolderState> out;
  for (const char* u : uris) out.push_back(WorkspaceFolderState::make(u));
  return out;
}

// The first two cases swap the folder order to show that depth decides, not position; two equal
// folders give index 1, the later one. A match must end at a path segment, so /a/b does not hold
// /a/bc.pm and untitled:proj does not hold untitled:project. A trailing slash on the folder makes
// no difference.
TEST(FolderLookup, DeepestFolderWinsLaterOnTies) {
  struct Case { std::vector<WorkspaceFolderState> list; const char* doc; std::optional<std::size_t> want; };
  const Case cases[] = {
      {folders({"file:///w", "file:///w/sub"}), "file:///w/sub/lib/A.pm", 1},
      {folders({"file:///w/sub", "file:///w"}), "file:///w/sub/lib/A.pm", 0},
      {folders({"file:///w", "file:///w/sub"}), "file:///w/x.pm", 0},
      {folders({"file:///w", "file:///w/sub"}), "file:///other/x.pm", std::nullopt},
      {folders({"file:///w", "file:///w"}), "file:///w/x.pm", 1},
      {folders({"file:///a/b"}), "file:///a/bc.pm", std::nullopt},
      {folders({"file:///a/b"}), "file:///a/b", 0},
      {folders({"file:///a/b/"}), "file:///a/b/c.pm", 0},
      {folders({"file:///a/b"}), "/a/b/c.pm", 0},
      {folders({"untitled:proj"}), "untitled:proj/a.pl", 0},
      {folders({"untitled:proj/"}), "untitled:proj", 0},
      {folders({"untitled:proj"}), "untitled:project/a.pl", std::nullopt},
      {folders({"untitled:a", "untitled:a/b"}), "untitled:a/b/c.pl", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(best_folder_index(c.list, c.doc), c.want) << c.doc;
}

// Once root_path is set, the folder's URI no longer takes part in the match, so a document below
// /virtual is not found.
TEST(FolderLookup, RecordedRootPathIsPreferredOverTheUri) {
  auto list = folders({"file:///virtual"});
  list[0].root_path = "/real";
  EXPECT_TRUE(workspace_folder_matches_doc_uri(list[0], "file:///real/a.pm"));
  EXPECT_FALSE(workspace_folder_matches_doc_uri(list[0], "file:///virtual/a.pm"));
}

TEST(FolderLookup, CopiesAndUris) {
  auto list = folders({"file:///w", "file:///w/sub"});
  list[1].workspace_config.include_paths = {"src"};
  // The document lies in both folders; the src list proves that the deeper one supplied the
  // configuration.
  EXPECT_EQ(config_for_doc(list, "file:///w/sub/a.pm")->include_paths, std::vector<std::string>{"src"});
  EXPECT_FALSE(config_for_doc(list, "file:///elsewhere/a.pm"));
  EXPECT_EQ(folder_for_doc_uri(list, "file:///w/a.pm")->uri, "file:///w");
  EXPECT_EQ(workspace_folder_uris(list), (std::vector<std::string>{"file:///w", "file:///w/sub"}));
  EXPECT_TRUE(workspace_folder_uris({}).empty());
}

} // namespace
} // namespace vandrel::config
