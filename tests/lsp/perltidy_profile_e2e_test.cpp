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

#include "support/lsp_client.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The order here fixes the order of the values in the expected arrays: `formatting` asks for the
// sections in this sequence, and the answer holds one value per requested item in the same
// sequence.
const char* const kSections[] = {"maximumLineLength", "indentColumns",       "tabs",
                                 "openingBraceOnNewLine", "cuddledElse", "spaceAfterKeyword",
                                 "addTrailingCommas"};

// The defaults of the editor settings, in the order of kSections.
const json kDefaults = json::array({80, 4, false, false, true, true, false});

// A temporary directory for one test, with `root` as the workspace and `home` as the server's
// HOME. The random suffix keeps concurrent runs apart. Declare it before the session that uses it:
// locals are destroyed in reverse order, so the server has ended before its files are removed.
class Tree {
 public:
  Tree() {
    path_ = fs::temp_directory_path() / ("vandrel-tidy-e2e-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_ / "root");
    fs::create_directories(path_ / "home");
  }
  ~Tree() {
    // With an error code passed in, a failed removal is ignored instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((path_ / rel).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a session starts and reads it.
    std::ofstream(path_ / rel, std::ios::binary) << text;
  }
  // The file need not exist; tests use this to point PERLTIDY at a missing profile.
  std::string path(const std::string& rel) const { return (path_ / rel).string(); }
  std::string uri(const std::string& rel) const { return "file://" + path(rel); }

 private:
  fs::path path_;
};

// One server process for the lifetime of the object: the constructor starts it and completes the
// handshake, and the destructor ends it. A profile has to be written before construction, since it
// is taken up at `initialize`.
class TidySession {
 public:
  TidySession(const Tree& tree, const json& init_params, const std::string& perltidy_env) {
    // HOME points into the tree so that a profile in the home directory of whoever runs the tests
    // can't affect the result.
    client_ = vandrel::test::LspClient::start(
        VANDREL_BINARY, {{"VANDREL_QUIET", "1"}, {"HOME", tree.path("home")}, {"PERLTIDY", perltidy_env}});
    json params = init_params;
    params["capabilities"] = json::object(); // no configuration pull to race with
    EXPECT_TRUE(request("initialize", params).contains("result"));
    EXPECT_TRUE(client_->send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}));
  }
  // The protocol's order is a `shutdown` request, its answer, then the `exit` notification.
  // Waiting for the process keeps it from outliving the tree it was started on.
  ~TidySession() {
    request("shutdown", nullptr);
    client_->send({{"jsonrpc", "2.0"}, {"method", "exit"}});
    client_->wait_exit();
  }

  // Returns the current values in the order of `kSections`, or null when the answer has no result,
  // which then fails the caller's comparison.
  json formatting() {
    json items = json::array();
    for (const char* s : kSections) items.push_back({{"section", std::string("perl.formatting.") + s}});
    return request("workspace/configuration", {{"items", items}}).value("result", json());
  }

  void push_settings(const json& settings) {
    EXPECT_TRUE(client_->send({{"jsonrpc", "2.0"},
                               {"method", "workspace/didChangeConfiguration"},
                               {"params", {{"settings", settings}}}}));
  }

 private:
  // Sends a request and reads messages until the answer with its id arrives. Other messages are
  // handled on the way, so the server is not left waiting for an answer of its own. A failed send
  // gives an empty object, which has no `result`.
  json request(const std::string& method, const json& params) {
    const int id = next_id_++;
    if (!client_->send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})) return json::object();
    // The 30 seconds apply to each message, not to the whole exchange.
    while (auto message = client_->next_message(std::chrono::seconds(30))) {
      if (message->contains("method")) {
        // A request from the server gets an editor's empty answer.
        if (message->contains("id")) client_->send({{"jsonrpc", "2.0"}, {"id", (*message)["id"]}, {"result", nullptr}});
        continue;
      }
      if ((*message)["id"] == id) return *message;
    }
    ADD_FAILURE() << "no answer to " << method;
    return json::object();
  }

  std::unique_ptr<vandrel::test::LspClient> client_;
  int next_id_ = 1;
};

json folders(const Tree& tree) { return json::array({{{"uri", tree.uri("root")}, {"name", "root"}}}); }

TEST(PerltidyProfileE2E, TheRootProfileSetsTheFormatterSettingsAndLaterPushesReplaceThem) {
  Tree tree;
  // `-l=100`, `-i=2`, `-bl`, `-nce` and `-atc` give 100, 2, true, false and true. The other
  // switches leave the seven settings alone; `-ci 2` in particular must not be taken for `-i`.
  tree.write("root/.perltidyrc",
             "# house style\n"
             "-l=100 -i=2 -et=4\n"
             "-bl -nce -atc\n"
             "-q -pbp -ci 2\n");
  TidySession session(tree, {{"workspaceFolders", folders(tree)}}, tree.path("no-such-profile"));
  // Tabs and keyword spacing are not in the profile: they keep the defaults.
  EXPECT_EQ(session.formatting(), json::array({100, 2, false, true, false, true, true}));

  // A partial push: the line length goes from 100 to 120, while the other settings keep the
  // profile's values and don't fall back to the defaults.
  session.push_settings({{"perl", {{"formatting", {{"maximumLineLength", 120}}}}}});
  EXPECT_EQ(session.formatting(), json::array({120, 2, false, true, false, true, true}));
}

TEST(PerltidyProfileE2E, AMalformedNumberLeavesItsSettingAlone) {
  Tree tree;
  // `wide` is not a number, so the length stays at its default of 80. Reading goes on after it:
  // `-i 3`, with a space instead of an equals sign, gives 3, and `-t` turns tabs on.
  tree.write("root/.perltidyrc", "-l=wide\n-i 3\n-t\n");
  TidySession session(tree, {{"rootUri", tree.uri("root")}}, tree.path("no-such-profile"));
  EXPECT_EQ(session.formatting(), json::array({80, 3, true, false, true, true, false}));
}

TEST(PerltidyProfileE2E, CandidatesAreTriedInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool perltidy_set; // else PERLTIDY names a file that does not exist
    json line_length;
  };
  // Each of the first four files has its own length, 101 to 104, so the result tells which one was
  // used. From case to case the previous winner is taken away and the next candidate shows.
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
    TidySession session(tree, {{"workspaceFolders", folders(tree)}}, tree.path(c.perltidy_set ? "env.rc" : "missing.rc"));
    json expected = kDefaults;
    // Index 0 is `maximumLineLength`, the one setting these profiles change.
    expected[0] = c.line_length;
    EXPECT_EQ(session.formatting(), expected);
  }
}

// Both profiles exist and would be found with a real root, as the ordering test shows, so getting
// the defaults means that not even PERLTIDY or HOME was consulted.
TEST(PerltidyProfileE2E, ARootWithoutAFilePathAdoptsNoProfile) {
  Tree tree;
  tree.write("env.rc", "-l=103\n");
  tree.write("home/.perltidyrc", "-l=104\n");
  TidySession session(tree, {{"rootUri", "untitled:Untitled-1"}}, tree.path("env.rc"));
  EXPECT_EQ(session.formatting(), kDefaults);
}

} // namespace
