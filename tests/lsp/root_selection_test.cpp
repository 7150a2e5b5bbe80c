/*
 * Checks which workspace root is chosen from a client's initialization params, and which perltidy
 * profile is found for a root. The selection tests pass JSON through one helper and compare the
 * source that won, the folders it gave and the resulting root URI. The sources run from
 * workspaceFolders, rootUri and rootPath through initializationOptions to the current directory.
 * The profile test works on real files in a temporary directory and adds them step by step, so the
 * order of its checks matters.
 */
#include "lsp/lifecycle/root_selection.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

namespace vandrel::lsp::lifecycle {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

RootSelection select(const char* text) {
  return select_workspace_root(json::parse(text), [] { return std::optional<fs::path>("/cwd/dir"); });
}

TEST(RootSelection, WorkspaceFoldersWinOverRootUri) {
  const auto s = select(R"({"workspaceFolders":[{"uri":"file:///a","name":"a"},{"uri":"file:///b"}],"rootUri":"file:///c"})");
  EXPECT_EQ(s.source, RootSource::WorkspaceFolders);
  ASSERT_EQ(s.folders.size(), 2u);
  EXPECT_EQ(s.folders[0].uri, "file:///a");
  EXPECT_EQ(s.folders[0].root_path, "/a");
  EXPECT_EQ(s.folders[1].uri, "file:///b");
  EXPECT_EQ(s.root_uri, "file:///a");
}

// An empty array counts as the client's answer and blocks rootUri, unlike a null workspaceFolders,
// which is passed over in the next test.
TEST(RootSelection, AnEmptyFolderArrayEndsTheSearch) {
  const auto s = select(R"({"workspaceFolders":[],"rootUri":"file:///c"})");
  EXPECT_EQ(s.source, RootSource::WorkspaceFolders);
  EXPECT_TRUE(s.folders.empty());
  EXPECT_EQ(s.root_uri, std::nullopt);
}

TEST(RootSelection, SourcesOfTheWrongTypeAreSkipped) {
  struct Case {
    const char* params;
    RootSource source;
    const char* uri;
    // Absent where the selection gives a URI without a path, as for untitled:x, which names no
    // file.
    std::optional<std::string> root_path;
  };
  // A rootUri with blanks around it keeps them in the URI while the path is trimmed: " /srv/app "
  // gives the path /srv/app. A plain rootPath is turned into a file URI instead.
  const Case cases[] = {
      {R"({"workspaceFolders":null,"rootUri":"file:///home/u/proj"})", RootSource::RootUri, "file:///home/u/proj", "/home/u/proj"},
      {R"({"rootUri":" /srv/app "})", RootSource::RootUri, " /srv/app ", "/srv/app"},
      {R"({"rootUri":null,"rootPath":"/srv/app"})", RootSource::RootPath, "file:///srv/app", "/srv/app"},
      {R"({"rootUri":5,"initializationOptions":{"rootUri":"file:///o"}})", RootSource::OptionsRootUri, "file:///o", "/o"},
      {R"({"initializationOptions":{"workspaceFolders":["file:///p"]}})", RootSource::OptionsWorkspaceFolders, "file:///p", "/p"},
      {R"({"initializationOptions":{"rootPath":"/q"}})", RootSource::OptionsRootPath, "file:///q", std::nullopt},
      {R"({"rootUri":"untitled:x"})", RootSource::RootUri, "untitled:x", std::nullopt},
      {R"({})", RootSource::CurrentDirectory, "file:///cwd/dir", std::nullopt},
      {R"([1])", RootSource::CurrentDirectory, "file:///cwd/dir", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = select(c.params);
    EXPECT_EQ(s.source, c.source) << c.params;
    ASSERT_EQ(s.folders.size(), 1u) << c.params;
    EXPECT_EQ(s.folders[0].uri, c.uri) << c.params;
    EXPECT_EQ(s.folders[0].root_path, c.root_path) << c.params;
    EXPECT_EQ(s.root_uri, c.uri) << c.params;
  }
}

// The mere presence of initializationOptions, even as null, stops the fallback to the current
// directory; the empty params {} in the table above do reach it.
TEST(RootSelection, OptionsWithoutRootKeysGiveNoRoot) {
  for (const char* text : {R"({"initializationOptions":{}})", R"({"initializationOptions":null})"}) {
    const auto s = select(text);
    EXPECT_TRUE(s.folders.empty()) << text;
    EXPECT_EQ(s.root_uri, std::nullopt) << text;
  }
}

TEST(RootSelection, FolderUrisFromMixedEntries) {
  const auto uris = extract_workspace_folder_uris(json::parse(
      R"(["file:///a",{"uri":"file:///b"},{"path":"/c"},{"uri":1,"path":"/d"},7,{"name":"x"}])"));
  EXPECT_EQ(uris, (std::vector<std::string>{"file:///a", "file:///b", "file:///c", "file:///d"}));
}

TEST(RootSelection, PerltidyProfileOrder) {
  // The random suffix keeps runs that overlap on one machine out of each other's directory.
  const auto dir = fs::temp_directory_path() / ("vandrel-perltidy-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir / "root");
  fs::create_directories(dir / "home");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the next lookup.
  const auto touch = [](const fs::path& p) { std::ofstream(p) << "-l=100\n"; };
  touch(dir / "home/.perltidyrc");
  touch(dir / "env-profile");
  // The root holds no profile yet, so this compares only the environment's profile with the one in
  // the home directory.
  EXPECT_EQ(find_perltidy_profile(dir / "root", (dir / "env-profile").string(), (dir / "home").string()),
            dir / "env-profile");
  EXPECT_EQ(find_perltidy_profile(dir / "root", std::nullopt, (dir / "home").string()), dir / "home/.perltidyrc");
  // With both names present in the root, the dotted one must win.
  touch(dir / "root/perltidyrc");
  touch(dir / "root/.perltidyrc");
  EXPECT_EQ(find_perltidy_profile(dir / "root", std::nullopt, std::nullopt), dir / "root/.perltidyrc");
  EXPECT_EQ(find_perltidy_profile(dir / "nowhere", std::nullopt, std::nullopt), std::nullopt);
  // The checks above are EXPECT, not ASSERT, so a failed one still lets the test reach this
  // removal.
  fs::remove_all(dir);
}

} // namespace
} // namespace vandrel::lsp::lifecycle
