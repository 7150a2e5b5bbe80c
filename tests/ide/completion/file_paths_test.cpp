// Paths in strings, listed relative to the document's folder.
#include "ide/completion/sources/files/file_paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vandrel::ide::completion {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Checks which paths are offered for text typed in a string, against a small tree written to a
// temporary folder. SetUp writes the tree before a FilePaths test runs; the tests then pass typed
// text and the folder to complete_file_path_candidates, or a request with an edit range to
// complete_file_paths_in_folder. labels reduces candidates to their paths and keeps their order,
// so the comparisons check sorting as well as content.
std::vector<std::string> labels(const std::vector<FilePathCandidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.path);
  return out;
}

// GoogleTest builds a new fixture object for each test, so dir is a fresh folder and nothing
// written in one test reaches the next.
class FilePaths : public ::testing::Test {
protected:
  void SetUp() override {
    dir.write("lib/Foo.pm");
    dir.write("lib/Foo/Bar.pm");
    // A device name stays refused with an extension, so typing "con" gives only console.log. COM10
    // below has two digits and counts as an ordinary name.
    dir.write("con.txt");
    dir.write("Aux");
    dir.write("console.log");
    dir.write("COM10");
    dir.write(".hidden");
    dir.write("node_modules/x.js");
    dir.write(".github/ci.yml");
    dir.write("README");
    dir.write("notes.MD");
    dir.write("Makefile.PL");
    dir.write("t/basic.t");
    fs::create_directories(dir / "docs");
    // Listed as "linked", without the slash a directory gets, yet typing "linked/" lists what is
    // behind it.
    fs::create_directory_symlink(dir / "lib", dir / "linked");
  }
  TempDir dir{"vandrel-paths"};
};

TEST_F(FilePaths, ListsTheTypedDirectoryOfTheDocumentsFolder) {
  // The server's working directory plays no part.
  const auto here = fs::current_path();
  fs::current_path("/");
  // The text is six bytes long and the range 7 to 13 covers it; the items must carry that range
  // unchanged.
  const FilePathRequest request{"lib/Fo", 7, 13};
  const auto items = complete_file_paths_in_folder(request, dir.path(), CompletionCancelProbe{});
  // Restored before the first ASSERT, which would leave the test early and keep the whole process
  // in "/".
  fs::current_path(here);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, "lib/Foo.pm");
  EXPECT_EQ(items[0].sort_text, "1_lib/Foo.pm");
  EXPECT_EQ(items[0].detail, "Perl file");
  EXPECT_EQ(items[0].documentation, std::nullopt);
  EXPECT_EQ(items[0].kind, CompletionKind::File);
  EXPECT_EQ(items[0].text_edit_range, (std::pair<std::size_t, std::size_t>{7, 13}));
  EXPECT_EQ(items[1].label, "lib/Foo/");
  EXPECT_EQ(items[1].detail, "directory");
  EXPECT_EQ(items[1].documentation, "Directory");
}

TEST_F(FilePaths, RefusalsAndFilters) {
  // Parent steps and absolute paths give nothing. A backslash counts as a separator, and a leading
  // "./" or a doubled slash is dropped from the labels.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"con", {"console.log"}},
      {"../", {}},
      {"/etc/", {}},
      {"\\etc\\pa", {}},
      {"a/../b", {}},
      {"/", {}},
      {"lib\\Fo", {"lib/Foo.pm", "lib/Foo/"}},
      {"./li", {"lib/", "linked"}},
      {"lib//", {"lib/Foo.pm", "lib/Foo/"}},
      {"A", {"Aux"}}, // a device name with nothing after it
      {"CO", {"COM10"}},
      {".github/", {}},
      {"node_modules/", {}},
      {".h", {}},
      {"linked/", {"linked/Foo.pm", "linked/Foo/"}},
      {"nope/", {}},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    auto got = labels(complete_file_path_candidates(typed, dir.path()));
    if (typed == "A") {
      EXPECT_TRUE(got.empty()); // "Aux" is AUX
      continue;
    }
    EXPECT_EQ(got, expected);
  }
  EXPECT_TRUE(complete_file_path_candidates(std::string(1025, 'a'), dir.path()).empty());
  EXPECT_TRUE(complete_file_path_candidates("lib", fs::path()).empty());
}

TEST_F(FilePaths, EmptyTextListsTheFolderSorted) {
  const auto got = labels(complete_file_path_candidates("", dir.path()));
  // Byte order puts capitals before small letters. Left out are con.txt, Aux, the two dot entries
  // and node_modules.
  const std::vector<std::string> expected{"COM10",  "Makefile.PL", "README", "console.log", "docs/",
                                          "lib/",   "linked",      "notes.MD", "t/"};
  EXPECT_EQ(got, expected);
}

TEST_F(FilePaths, MetadataByTypeExtensionAndName) {
  const auto all = complete_file_path_candidates("", dir.path());
  auto detail_of = [&](std::string_view label) {
    for (const auto& c : all)
      if (c.path == label) return c.detail;
    // A label that was not listed fails the comparison with a readable value.
    return std::string("<missing>");
  };
  EXPECT_EQ(detail_of("README"), "Project documentation file");
  // The extension is matched without regard to case: MD counts as md.
  EXPECT_EQ(detail_of("notes.MD"), "Documentation file");
  EXPECT_EQ(detail_of("Makefile.PL"), "Perl file");
  EXPECT_EQ(detail_of("docs/"), "documentation directory");
  EXPECT_EQ(detail_of("linked"), "file"); // a link to a directory, not followed
  EXPECT_EQ(detail_of("console.log"), "file");
}

TEST(FilePathsLimits, AtMostFiftyFromTheFirstEntries) {
  TempDir dir("vandrel-paths");
  // Starting at 1000 keeps the numbers at four digits, so name order is also number order.
  for (int i = 0; i < 300; ++i) dir.write("f" + std::to_string(1000 + i));
  const auto got = complete_file_path_candidates("f", dir.path());
  EXPECT_EQ(got.size(), 50u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](auto& a, auto& b) { return a.path < b.path; }));
  // A probe that reports a stop at once gives an empty list, although 300 names match.
  EXPECT_TRUE(complete_file_path_candidates("f", dir.path(), [] { return true; }).empty());
}

} // namespace
} // namespace vandrel::ide::completion
