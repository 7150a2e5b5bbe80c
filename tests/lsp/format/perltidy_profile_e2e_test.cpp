// End-to-end: the workspace root's perltidy profile sets the formatter
// settings at `initialize`. The real binary runs with PERLTIDY and HOME set by
// the test; the settings are read back with a `workspace/configuration`
// request to the server, and the candidates are tried in their order.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kSections[] = {"maximumLineLength", "indentColumns",       "tabs",
                                 "openingBraceOnNewLine", "cuddledElse", "spaceAfterKeyword",
                                 "addTrailingCommas"};

// The defaults of the editor settings, in the order of kSections.
const json kDefaults = json::array({80, 4, false, false, true, true, false});

class Tree {
 public:
  Tree() {
    path_ = fs::temp_directory_path() / ("vandrel-tidy-e2e-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_ / "root");
    fs::create_directories(path_ / "home");
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << text;
  }
  std::string path(const std::string& rel) const { return (path_ / rel).string(); }
  std::string uri(const std::string& rel) const { return "file://" + path(rel); }

 private:
  fs::path path_;
};

using vandrel::test::LspSession;

// A session with HOME and PERLTIDY set by the test; the client declares no
// capabilities, so no configuration pull races with the reads.
vandrel::test::SessionOptions tidy_options(const Tree& tree, json init_params, const std::string& perltidy_env) {
  init_params["capabilities"] = json::object();
  vandrel::test::SessionOptions options;
  options.env = {{"HOME", tree.path("home")}, {"PERLTIDY", perltidy_env}};
  options.initialize = std::move(init_params);
  return options;
}

// The formatter settings, in the order of kSections, as the server reads them.
json formatting(LspSession& session) {
  json items = json::array();
  for (const char* s : kSections) items.push_back({{"section", std::string("perl.formatting.") + s}});
  return session.request("workspace/configuration", {{"items", items}}).value("result", json());
}

json folders(const Tree& tree) { return json::array({{{"uri", tree.uri("root")}, {"name", "root"}}}); }

TEST(PerltidyProfileE2E, TheRootProfileSetsTheFormatterSettingsAndLaterPushesReplaceThem) {
  Tree tree;
  tree.write("root/.perltidyrc",
             "# house style\n"
             "-l=100 -i=2 -et=4\n"
             "-bl -nce -atc\n"
             "-q -pbp -ci 2\n");
  LspSession session(tidy_options(tree, {{"workspaceFolders", folders(tree)}}, tree.path("no-such-profile")));
  // Tabs and keyword spacing are not in the profile: they keep the defaults.
  EXPECT_EQ(formatting(session), json::array({100, 2, false, true, false, true, true}));

  session.push_settings({{"perl", {{"formatting", {{"maximumLineLength", 120}}}}}});
  EXPECT_EQ(formatting(session), json::array({120, 2, false, true, false, true, true}));
}

TEST(PerltidyProfileE2E, AMalformedNumberLeavesItsSettingAlone) {
  Tree tree;
  tree.write("root/.perltidyrc", "-l=wide\n-i 3\n-t\n");
  LspSession session(tidy_options(tree, {{"rootUri", tree.uri("root")}}, tree.path("no-such-profile")));
  EXPECT_EQ(formatting(session), json::array({80, 3, true, false, true, true, false}));
}

TEST(PerltidyProfileE2E, CandidatesAreTriedInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool perltidy_set; // else PERLTIDY names a file that does not exist
    json line_length;
  };
  const Case cases[] = {
      {"root .perltidyrc before root perltidyrc",
       {{"root/.perltidyrc", "-l=101"}, {"root/perltidyrc", "-l=102"}, {"env.rc", "-l=103"},
        {"home/.perltidyrc", "-l=104"}},
       true, 101},
      {"root perltidyrc before PERLTIDY",
       {{"root/perltidyrc", "-l=102"}, {"env.rc", "-l=103"}, {"home/.perltidyrc", "-l=104"}}, true, 102},
      {"PERLTIDY before HOME", {{"env.rc", "-l=103"}, {"home/.perltidyrc", "-l=104"}}, true, 103},
      {"HOME when PERLTIDY names nothing", {{"env.rc", "-l=103"}, {"home/.perltidyrc", "-l=104"}}, false, 104},
      {"no profile at all", {}, false, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    for (const auto& [rel, text] : c.files) tree.write(rel, text + "\n");
    LspSession session(tidy_options(tree, {{"workspaceFolders", folders(tree)}}, tree.path(c.perltidy_set ? "env.rc" : "missing.rc")));
    json expected = kDefaults;
    expected[0] = c.line_length;
    EXPECT_EQ(formatting(session), expected);
  }
}

TEST(PerltidyProfileE2E, ARootWithoutAFilePathAdoptsNoProfile) {
  Tree tree;
  tree.write("env.rc", "-l=103\n");
  tree.write("home/.perltidyrc", "-l=104\n");
  LspSession session(tidy_options(tree, {{"rootUri", "untitled:Untitled-1"}}, tree.path("env.rc")));
  EXPECT_EQ(formatting(session), kDefaults);
}

} // namespace
