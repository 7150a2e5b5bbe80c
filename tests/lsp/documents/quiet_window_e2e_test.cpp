// A document's index job and semantics build wait until its typing pauses,
// so a burst of edits pays for them once; a request right after an edit
// never waits for that pause and answers for the new text, the workspace's
// other files included.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

// A namespace of its own: the test binary is built as one unit.
namespace vandrel::test::quiet_window {
namespace {

using nlohmann::json;
using test_support::TempDir;

constexpr std::string_view kFoo = "package Foo;\nsub alpha { 1 }\n1;\n";
constexpr std::string_view kRun = "use Foo;\nFoo::alpha();\n";

json full_text(std::string_view text) { return json::array({{{"text", std::string(text)}}}); }

json at(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// Every (URI, line) a list of locations names.
std::set<std::pair<std::string, int>> lines_of(const json& locations) {
  std::set<std::pair<std::string, int>> out;
  if (!locations.is_array()) return out;
  for (const auto& l : locations)
    out.emplace(l.value("uri", l.value("targetUri", "")),
                l.contains("range") ? l["range"]["start"]["line"].get<int>()
                                    : l["targetSelectionRange"]["start"]["line"].get<int>());
  return out;
}

struct Workspace {
  TempDir root{"vandrel-quiet"};
  std::string foo = root.uri() + "/lib/Foo.pm";
  std::string run = root.uri() + "/bin/run.pl";
  Workspace() {
    root.write("lib/Foo.pm", kFoo);
    root.write("bin/run.pl", kRun);
  }
};

TEST(QuietWindowE2e, RequestsRightAfterAnEditAnswerForTheNewText) {
  Workspace ws;
  LspSession editor(folder_initialize(ws.root.uri(), "ws"));
  ASSERT_TRUE(editor.wait_for(index_ready()));
  editor.open(ws.foo, std::string(kFoo));

  // A new caller of `alpha`: definition, references and completion asked at
  // once see it, and the file on disk that calls it too.
  const std::string v2 = "package Foo;\nsub alpha { 1 }\nsub gamma { alpha() }\nsub brand_new { 2 }\nbran\n1;\n";
  editor.change(ws.foo, 2, full_text(v2));
  EXPECT_EQ(lines_of(editor.reply("textDocument/definition", at(ws.foo, 2, 13))["result"]),
            (std::set<std::pair<std::string, int>>{{ws.foo, 1}}));
  json refs = at(ws.foo, 1, 5);
  refs["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(lines_of(editor.reply("textDocument/references", refs)["result"]),
            (std::set<std::pair<std::string, int>>{{ws.foo, 1}, {ws.foo, 2}, {ws.run, 1}}));
  const json completion = editor.reply("textDocument/completion", at(ws.foo, 4, 4))["result"];
  const json& items = completion.is_object() ? completion["items"] : completion;
  bool offered = false;
  for (const auto& item : items) offered |= item.value("label", "") == "brand_new";
  EXPECT_TRUE(offered) << completion.dump();

  // Renamed right after another edit: every call, the new one and the one
  // in the file on disk, follows.
  const std::string v3 = "package Foo;\nsub alpha { 1 }\nsub gamma { alpha() }\nsub delta { alpha() + 1 }\n1;\n";
  editor.change(ws.foo, 3, full_text(v3));
  json rename = at(ws.foo, 1, 5);
  rename["newName"] = "omega";
  const json edit = editor.reply("textDocument/rename", rename)["result"];
  ASSERT_TRUE(edit.is_object()) << edit.dump();
  std::map<std::string, json> by_uri;
  if (edit.contains("changes"))
    for (const auto& [uri, edits] : edit["changes"].items()) by_uri[uri] = edits;
  for (const auto& change : edit.value("documentChanges", json::array()))
    if (change.contains("textDocument")) by_uri[change["textDocument"]["uri"]] = change["edits"];
  EXPECT_EQ(apply_text_edits(v3, by_uri[ws.foo]),
            "package Foo;\nsub omega { 1 }\nsub gamma { omega() }\nsub delta { omega() + 1 }\n1;\n");
  EXPECT_EQ(apply_text_edits(std::string(kRun), by_uri[ws.run]), "use Foo;\nFoo::omega();\n");
}

// Counted from the server's own log: each index job and each semantics
// build says so, with the document's URI.
std::size_t count_lines(const std::filesystem::path& logs, const std::string& needle) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
  }
  return count;
}

TEST(QuietWindowE2e, ABurstOfEditsIsIndexedAndBuiltOnce) {
  Workspace ws;
  TempDir logs("vandrel-quiet-logs");
  SessionOptions options;
  options.initialize = folder_initialize(ws.root.uri(), "ws");
  options.env = {{"VANDREL_LOG", "debug"}, {"VANDREL_LOG_FILE", (logs / "server.log").string()}};
  json refs = at(ws.foo, 1, 5);
  refs["context"] = {{"includeDeclaration", true}};
  const std::set<std::pair<std::string, int>> expected{{ws.foo, 1}, {ws.run, 1}};
  {
    LspSession editor(options);
    ASSERT_TRUE(editor.wait_for(index_ready()));
    // Opened with a text the file on disk does not have: its job changes the
    // index. References need both for the open's version, and ask for them.
    editor.open(ws.foo, "package Foo;\nsub alpha { 1 }\n#\n1;\n");
    EXPECT_EQ(lines_of(editor.reply("textDocument/references", refs)["result"]), expected);
    // Ten keystrokes in a comment, sent as an editor flushes them.
    for (int version = 2; version <= 11; ++version)
      editor.change(ws.foo, version,
                    full_text("package Foo;\nsub alpha { 1 }\n# " + std::string(version - 1, 'x') + "\n1;\n"));
    EXPECT_EQ(lines_of(editor.reply("textDocument/references", refs)["result"]), expected);
    EXPECT_EQ(editor.shutdown_and_exit(), 0);
  }
  EXPECT_EQ(count_lines(logs.path(), "index job ran uri=" + ws.foo + " "), 2u) << "the open's and the burst's";
  EXPECT_EQ(count_lines(logs.path(), "semantics built uri=" + ws.foo + " "), 2u) << "the open's and the burst's";
}

} // namespace
} // namespace vandrel::test::quiet_window
