// End-to-end: definition and references through the real binary on Debian's
// Mojolicious 9.31 `Mojo/DOM.pm`, with its Mojolicious tree indexed around
// it (a copy under the workspace's lib/), and, when VANDREL_LARGE_WS names
// the large workspace, there too. The expected lines were read off the file
// with grep and perl: `_nodes` is called on 17 lines and declared on 271
// (0-based); `$tree` in `attr` is declared on 34 and used twice on 35.
// Skipped when the file is not installed.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/file_text.hpp"
#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path& kMojoDom = vandrel::test::kSystemMojoDom;

std::string mojo_file_uri(const fs::path& path) { return "file://" + path.string(); }

json mojo_at(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

json mojo_range(int sl, int sc, int el, int ec) {
  return {{"start", {{"line", sl}, {"character", sc}}}, {"end", {{"line", el}, {"character", ec}}}};
}

// A session with `root` as its one folder, index ready, settings pushed and
// the DOM module at `dom` open.
class MojoDomSession {
 public:
  MojoDomSession(const fs::path& root, const fs::path& dom, const json& workspace_settings)
      : session_(options()), uri_(mojo_file_uri(dom)) {
    const std::string root_uri = mojo_file_uri(root);
    session_.configuration_answer = json::array({{{"workspace", workspace_settings}}});
    session_.request("initialize", {{"processId", nullptr},
                                    {"rootUri", root_uri},
                                    {"capabilities", json::object()},
                                    {"workspaceFolders", json::array({{{"uri", root_uri}, {"name", "root"}}})}});
    session_.notify("initialized", json::object());
    ready_ = session_.wait_for({{"method", "vandrel/index-ready"}, {"params", {{"ready", true}}}},
                               std::chrono::seconds(120))
                 .has_value();
    session_.push_settings({{"perl", {{"workspace", workspace_settings}}}});
    session_.open(uri_, vandrel::test::read_file(dom));
  }

  bool ready() const { return ready_; }
  const std::string& uri() const { return uri_; }

  json definition(int line, int character) {
    return session_.reply("textDocument/definition", mojo_at(uri_, line, character));
  }
  // The start lines of the locations, all in the DOM module.
  std::vector<int> reference_lines(int line, int character, bool include_declaration) {
    json params = mojo_at(uri_, line, character);
    params["context"] = {{"includeDeclaration", include_declaration}};
    const json answer = session_.reply("textDocument/references", params);
    std::vector<int> lines;
    if (!answer.contains("result") || !answer["result"].is_array()) return {-1};
    for (const auto& l : answer["result"]) {
      if (l["uri"] != uri_) return {-2};
      lines.push_back(l["range"]["start"]["line"].get<int>());
    }
    return lines;
  }
  json references(int line, int character, bool include_declaration) {
    json params = mojo_at(uri_, line, character);
    params["context"] = {{"includeDeclaration", include_declaration}};
    return session_.reply("textDocument/references", params);
  }

 private:
  static vandrel::test::SessionOptions options() {
    vandrel::test::SessionOptions o;
    o.initialize = std::nullopt;
    o.deadline = std::chrono::seconds(120);
    o.log = false;
    return o;
  }

  vandrel::test::LspSession session_;
  std::string uri_;
  bool ready_ = false;
};

json result_of(const json& locations) { return {{"result", locations}}; }

void check_dom_navigation(MojoDomSession& s, const std::string& dir_uri, bool module_files) {
  const std::string& uri = s.uri();
  // `_nodes` at its call in `content`: the private sub's name.
  EXPECT_EQ(s.definition(59, 55), result_of(json::array({{{"uri", uri}, {"range", mojo_range(271, 4, 271, 10)}}})));
  // `$self->tree`: the class's own `sub tree`.
  EXPECT_EQ(s.definition(34, 22), result_of(json::array({{{"uri", uri}, {"range", mojo_range(172, 4, 172, 8)}}})));
  if (module_files) {
    EXPECT_EQ(s.definition(11, 6), result_of(json::array({{{"uri", dir_uri + "/Collection.pm"},
                                                           {"range", mojo_range(0, 0, 0, 0)}}})));
    // `dclone` from Storable is XS (B::svref_2object(\&Storable::dclone)->XSUB):
    // no Perl line defines it, so the answer is its module's `package
    // Storable;` line, in the file on @INC.
    const json dclone = s.definition(289, 15);
    ASSERT_TRUE(dclone.contains("result") && dclone["result"].size() == 1) << dclone.dump();
    const std::string storable = dclone["result"][0]["uri"].get<std::string>();
    EXPECT_TRUE(storable.ends_with("/Storable.pm")) << dclone.dump();
    std::ifstream module(storable.substr(std::string_view("file://").size()));
    int package_line = 0;
    for (std::string line; std::getline(module, line) && !line.starts_with("package Storable;");) ++package_line;
    EXPECT_EQ(dclone["result"][0]["range"], mojo_range(package_line, 8, package_line, 16));
  }
  const std::vector<int> calls = {17, 48, 50, 59, 67, 138, 155, 168, 208, 215, 247, 306, 332, 348, 353, 354, 359};
  EXPECT_EQ(s.reference_lines(59, 55, false), calls);
  std::vector<int> with = calls;
  with.insert(with.begin() + 11, 271);
  EXPECT_EQ(s.reference_lines(59, 55, true), with);
  EXPECT_EQ(s.references(35, 15, false),
            result_of(json::array({{{"uri", uri}, {"range", mojo_range(35, 14, 35, 19)}},
                                   {{"uri", uri}, {"range", mojo_range(35, 41, 35, 46)}}})));
  EXPECT_EQ(s.references(35, 15, true),
            result_of(json::array({{{"uri", uri}, {"range", mojo_range(34, 5, 34, 10)}},
                                   {{"uri", uri}, {"range", mojo_range(35, 14, 35, 19)}},
                                   {{"uri", uri}, {"range", mojo_range(35, 41, 35, 46)}}})));
}

bool mojo_dom_installed() {
  return fs::exists(kMojoDom) && vandrel::test::read_file(kMojoDom).find("sub _nodes") != std::string::npos;
}

TEST(MojoDomNavigationE2E, OverTheMojoliciousTree) {
  if (!mojo_dom_installed()) GTEST_SKIP() << "Debian's Mojolicious is not installed";
  vandrel::test_support::TempDir root("vandrel-mojo");
  const fs::path lib = root.path() / "lib";
  fs::create_directories(lib);
  fs::copy("/usr/share/perl5/Mojo", lib / "Mojo", fs::copy_options::recursive);
  fs::copy_file("/usr/share/perl5/Mojo.pm", lib / "Mojo.pm");
  MojoDomSession s(root.path(), lib / "Mojo" / "DOM.pm", {{"useSystemInc", true}});
  ASSERT_TRUE(s.ready());
  check_dom_navigation(s, mojo_file_uri(lib / "Mojo"), true);
}

TEST(MojoDomNavigationE2E, OverTheLargeWorkspace) {
  const char* large = std::getenv("VANDREL_LARGE_WS");
  if (!large || !*large) GTEST_SKIP() << "set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)";
  const fs::path dom = fs::path(large) / "usr/share/perl5/Mojo/DOM.pm";
  if (!fs::exists(dom) || vandrel::test::read_file(dom) != vandrel::test::read_file(kMojoDom)) GTEST_SKIP() << "no copy of Mojo/DOM.pm there";
  MojoDomSession s(large, dom, {{"includePaths", json::array({"usr/share/perl5"})}, {"useSystemInc", true}});
  ASSERT_TRUE(s.ready());
  check_dom_navigation(s, mojo_file_uri(dom.parent_path()), true);
}

} // namespace
