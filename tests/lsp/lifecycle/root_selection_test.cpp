/*
 * Checks how the workspace root is chosen from the initialize params and how a perltidy profile is
 * then found, read and applied to the settings. The root tests work on JSON text alone. The
 * profile tests need real files, links and directories, which they build under a randomly named
 * temporary directory. A root URI leads to a root path, that path to the first usable profile, and
 * the profile to a suggestion that overwrites only the settings it names.
 */
#include "lsp/protocol/lifecycle/root_selection.hpp"

#include "config/settings/server_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

namespace vandrel::lsp::lifecycle {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

// The current directory is passed in as a function, so the fallback gives /cwd/dir wherever the
// tests run.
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
  // The root is the first folder of the list, and rootUri is not looked at.
  EXPECT_EQ(s.root_uri, "file:///a");
}

TEST(RootSelection, AnEmptyFolderArrayEndsTheSearch) {
  const auto s = select(R"({"workspaceFolders":[],"rootUri":"file:///c"})");
  EXPECT_EQ(s.source, RootSource::WorkspaceFolders);
  EXPECT_TRUE(s.folders.empty());
  // An empty array has the right type and so counts as an answer: no folder and no root. Only a
  // source of the wrong type, such as null, lets the search go on to rootUri.
  EXPECT_EQ(s.root_uri, std::nullopt);
}

TEST(RootSelection, SourcesOfTheWrongTypeAreSkipped) {
  struct Case {
    const char* params;
    RootSource source;
    const char* uri;
    std::optional<std::string> root_path;
  };
  // The rows follow the order of the search. A source of the wrong type, like the number 5, is
  // passed over, but an unusable value of the right type is kept: untitled:x becomes the root URI
  // without a path. A rootUri stays as sent, spaces included, and only the path derived from it is
  // trimmed. A rootPath in the options and the current directory give a file URI but no root path.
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
    // With a single folder, its URI and the root URI must be the same text.
    EXPECT_EQ(s.root_uri, c.uri) << c.params;
  }
}

TEST(RootSelection, OptionsWithoutRootKeysGiveNoRoot) {
  // The key being present is what counts: with empty or null options there is no root at all,
  // while params without the key fall back to the current directory.
  for (const char* text : {R"({"initializationOptions":{}})", R"({"initializationOptions":null})"}) {
    const auto s = select(text);
    EXPECT_TRUE(s.folders.empty()) << text;
    EXPECT_EQ(s.root_uri, std::nullopt) << text;
  }
}

TEST(RootSelection, FolderUrisFromMixedEntries) {
  // Entries keep their order. A string is taken as it is, an object gives its uri, and a path is
  // used, turned into a file URI, when uri is absent or not a string. The number 7 and the object
  // with neither key are dropped.
  const auto uris = extract_workspace_folder_uris(json::parse(
      R"(["file:///a",{"uri":"file:///b"},{"path":"/c"},{"uri":1,"path":"/d"},7,{"name":"x"}])"));
  EXPECT_EQ(uris, (std::vector<std::string>{"file:///a", "file:///b", "file:///c", "file:///d"}));
}

TEST(RootSelection, PerltidyProfileOrder) {
  const auto dir = fs::temp_directory_path() / ("vandrel-perltidy-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir / "root");
  fs::create_directories(dir / "home");
  const auto touch = [](const fs::path& p) { std::ofstream(p) << "-l=100\n"; };
  touch(dir / "home/.perltidyrc");
  touch(dir / "env-profile");
  // The root directory holds no profile yet, so this and the next check compare only the
  // environment's file with the one in the home directory.
  EXPECT_EQ(find_perltidy_profile(dir / "root", (dir / "env-profile").string(), (dir / "home").string()),
            dir / "env-profile");
  EXPECT_EQ(find_perltidy_profile(dir / "root", std::nullopt, (dir / "home").string()), dir / "home/.perltidyrc");
  touch(dir / "root/perltidyrc");
  touch(dir / "root/.perltidyrc");
  // Both names now exist in the root; the dotted one wins although it was written last.
  EXPECT_EQ(find_perltidy_profile(dir / "root", std::nullopt, std::nullopt), dir / "root/.perltidyrc");
  EXPECT_EQ(find_perltidy_profile(dir / "nowhere", std::nullopt, std::nullopt), std::nullopt);
  fs::remove_all(dir);
}

TEST(RootSelection, RootPathRuleTrimsUnicodeWhiteSpace) {
  // Trimming covers Unicode white space such as U+00A0, U+3000 and U+2003 as well as tabs and line
  // ends. It comes before the URI is read, and percent escapes are decoded after it, so %20 inside
  // the path survives as a space. Other schemes and blank text have no path.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {" /srv/app ", "/srv/app"},
      {"\u00a0\t/srv/app\n\u3000", "/srv/app"},
      {"file:///home/u/proj", "/home/u/proj"},
      {" file:///home/u/my%20proj\r\n", "/home/u/my proj"},
      {"untitled:x", std::nullopt},
      {"", std::nullopt},
      {"\u2003", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(root_path_of_uri(uri), path) << uri;
}

// Gives each test its own directory with an empty root and home inside it. GoogleTest builds a new
// fixture object for each test and runs TearDown even after a failed ASSERT, so no files carry
// over to the next test.
class RootProfileProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vandrel-root-profile-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "root");
    fs::create_directories(dir_ / "home");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode writes the bytes unchanged, which the tests with invalid UTF-8 rely on. The parent
  // directory must already exist, as the stream won't create it.
  void write(const std::string& rel, const std::string& text) const { std::ofstream(dir_ / rel, std::ios::binary) << text; }
  std::string path(const std::string& rel) const { return (dir_ / rel).string(); }
  std::string root_uri() const { return "file://" + path("root"); }

  fs::path dir_;
};

TEST_F(RootProfileProbe, TheFirstRegularFileIsReadAndClassified) {
  write("home/.perltidyrc", "-l=104\n");
  fs::create_directories(dir_ / "root/.perltidyrc"); // a directory is no profile
  write("root/perltidyrc", "-l=102 -nt -gnu\n");
  // The candidates in turn: the environment's path is missing, root/.perltidyrc is a directory,
  // and root/perltidyrc is a regular file and is read. The home profile would have given 104
  // instead of 102.
  const auto probe = probe_root_profile(root_uri(), path("missing"), path("home"));
  EXPECT_EQ(probe.root_path, path("root"));
  EXPECT_EQ(probe.profile_path, path("root/perltidyrc"));
  ASSERT_TRUE(probe.suggestion);
  EXPECT_EQ(probe.suggestion->maximum_line_length, 102u);
  // The field is optional, and an empty one would not equal false. So this shows that -nt was
  // recognised, not merely that tabs were left unset.
  EXPECT_EQ(probe.suggestion->tabs, false);

  // A symbolic link to a regular file inside the root counts, under the
  // path it resolves to.
  write("root/real.rc", "-i=3\n");
  // The old file has to go first, because create_symlink fails when the name is taken. The link's
  // relative target is resolved from the directory holding the link.
  fs::remove(dir_ / "root/perltidyrc");
  fs::create_symlink("real.rc", dir_ / "root/perltidyrc");
  const auto linked = probe_root_profile(root_uri(), std::nullopt, path("home"));
  EXPECT_EQ(linked.profile_path, path("root/real.rc"));
  ASSERT_TRUE(linked.suggestion);
  EXPECT_EQ(linked.suggestion->indent_columns, 3u);
}

TEST_F(RootProfileProbe, ARootProfileLeadingOutsideTheRootIsNotRead) {
  write("outside.rc", "-i=7\n");
  write("home/.perltidyrc", "-l=104\n");
  fs::create_symlink(dir_ / "outside.rc", dir_ / "root/.perltidyrc");
  // Both root names lead to the same file one level above the root, one by an absolute target and
  // one by a relative target. The check thus has to look at where a link ends up, not at how it is
  // written.
  fs::create_symlink("../outside.rc", dir_ / "root/perltidyrc");
  const auto probe = probe_root_profile(root_uri(), std::nullopt, path("home"));
  EXPECT_EQ(probe.profile_path, path("home/.perltidyrc")) << "the next candidate is the user's own";
  ASSERT_TRUE(probe.suggestion);
  // Only outside.rc sets the indent, so an empty value shows that it was not read.
  EXPECT_EQ(probe.suggestion->indent_columns, std::nullopt);
  EXPECT_EQ(find_perltidy_profile(dir_ / "root", std::nullopt, std::nullopt), std::nullopt);
  // The user's own profile may live anywhere, also behind a link.
  fs::create_symlink(dir_ / "outside.rc", dir_ / "env.rc");
  EXPECT_EQ(find_perltidy_profile(dir_ / "root", path("env.rc"), std::nullopt), dir_ / "env.rc");
}

TEST_F(RootProfileProbe, AnUnreadableProfileKeepsItsPathButSuggestsNothing) {
  // The byte E9 starts a three-byte sequence in UTF-8, but a line end follows, so the text is
  // invalid. The valid -l=90 before it is lost too, since the file is refused as a whole.
  write("root/.perltidyrc", "-l=90 # caf\xe9\n");
  write("home/.perltidyrc", "-l=104\n");
  const auto probe = probe_root_profile(root_uri(), std::nullopt, path("home"));
  EXPECT_EQ(probe.profile_path, path("root/.perltidyrc"));
  EXPECT_FALSE(probe.suggestion) << "the later candidates are not tried";
}

TEST_F(RootProfileProbe, AProfilePathThatIsNotUtf8EndsTheSearch) {
  // The byte FF never occurs in UTF-8. The file exists and is found, but its path can't be
  // reported as text, so the search stops there and the home profile is not tried.
  write("env\xff.rc", "-l=103\n");
  write("home/.perltidyrc", "-l=104\n");
  const auto probe = probe_root_profile(root_uri(), path("env\xff.rc"), path("home"));
  EXPECT_EQ(probe.root_path, path("root"));
  EXPECT_EQ(probe.profile_path, std::nullopt);
  EXPECT_FALSE(probe.suggestion);
}

TEST_F(RootProfileProbe, ARootWithoutAPathLooksForNothing) {
  write("home/.perltidyrc", "-l=104\n");
  // Without a root path even the home profile, which doesn't depend on the root, is left alone.
  const auto probe = probe_root_profile("untitled:Untitled-1", std::nullopt, path("home"));
  EXPECT_EQ(probe.root_path, std::nullopt);
  EXPECT_EQ(probe.profile_path, std::nullopt);
  EXPECT_FALSE(probe.suggestion);
}

TEST(RootSelection, ASuggestionOverwritesOnlyTheSettingsItHolds) {
  config::ServerConfig settings;
  settings.formatting_maximum_line_length = 120;
  settings.formatting_indent_columns = 8;
  settings.formatting_tabs = true;
  settings.formatting_opening_brace_on_new_line = true;
  settings.formatting_cuddled_else = false;
  settings.formatting_space_after_keyword = false;
  settings.formatting_add_trailing_commas = true;
  // The copy is updated by hand beside each call, so comparing whole configs also catches a
  // setting that changed without being named.
  config::ServerConfig expected = settings;

  // A malformed number and the options the server does not adopt change nothing.
  apply_perltidy_suggestion(ide::compat::classify_perltidy_profile("-l=wide -i= -q -pbp -ci 2 -val").suggestion, settings);
  EXPECT_EQ(settings, expected);

  apply_perltidy_suggestion(ide::compat::classify_perltidy_profile("-l=100 -nt -ce").suggestion, settings);
  expected.formatting_maximum_line_length = 100;
  expected.formatting_tabs = false;
  expected.formatting_cuddled_else = true;
  EXPECT_EQ(settings, expected);

  // This works on the result of the previous call: -nce turns cuddled else off again, while the
  // line length of 100 stays because no -l is given.
  apply_perltidy_suggestion(ide::compat::classify_perltidy_profile("-i=2 -t -bar -nce -sok -natc").suggestion, settings);
  expected.formatting_indent_columns = 2;
  expected.formatting_tabs = true;
  expected.formatting_opening_brace_on_new_line = false;
  expected.formatting_cuddled_else = false;
  expected.formatting_space_after_keyword = true;
  expected.formatting_add_trailing_commas = false;
  EXPECT_EQ(settings, expected);
}

} // namespace
} // namespace vandrel::lsp::lifecycle
