// End-to-end: the real binary driven like an editor through initialize,
// initialized, indexing progress, folder changes, watched files, file
// operations and the configuration exchange, over a temporary workspace.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/conversation.hpp"
#include "support/lsp_client.hpp"
#include "support/lsp_session.hpp"
#include "support/served_features.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using vandrel::test_support::TempDir;

// Full capabilities for an editor that can take progress, watcher registration, pulled settings
// and refreshes. Tests that pass an empty object instead expect the server to send no registration
// and no progress.
json client_capabilities() {
  return {{"window", {{"workDoneProgress", true}}},
          {"workspace",
           {{"workspaceFolders", true},
            {"configuration", true},
            {"didChangeWatchedFiles", {{"dynamicRegistration", true}, {"relativePatternSupport", true}}},
            {"semanticTokens", {{"refreshSupport", true}}}}}};
}

using vandrel::test::index_ready;
using vandrel::test::LspSession;

// An editor that sends its own initialize. Server requests are answered as
// an editor would: null, or the configured settings (by default none) for
// `workspace/configuration`.
class Editor : public LspSession {
 public:
  // Starts with an empty array, so no settings are supplied. A test that wants some must replace
  // configuration_answer before the step that makes the server ask for them.
  explicit Editor(vandrel::test::LspClient::Env env = {}) : LspSession(options(std::move(env))) {
    configuration_answer = json::array();
  }

  // Waits for the answer before sending `initialized`, which is the order the protocol asks for.
  // The whole response comes back, so callers look under "result" themselves.
  json initialize(const json& params) {
    json answer = request("initialize", params);
    notify("initialized", json::object());
    return answer;
  }

 private:
  // Static because it runs while the base class is being constructed, before any Editor member
  // exists. In the list only the first entry spells out std::pair; the braces after it can be read
  // as pairs because that one fixes the element type.
  static vandrel::test::SessionOptions options(vandrel::test::LspClient::Env env) {
    vandrel::test::SessionOptions o;
    // The end-to-end runtime mode serves the test routes; the rest of its
    // tuning is set back to the normal mode's.
    for (auto [name, value] : {std::pair{"VANDREL_E2E", "1"}, {"VANDREL_DIAGNOSTIC_MODE", "normal"},
                               {"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "250"}, {"VANDREL_EAGER_WORKSPACE_INDEXING", "1"},
                               {"VANDREL_FILE_WATCHERS", "1"}})
      env.emplace_back(name, value);
    o.env = std::move(env);
    o.initialize = std::nullopt;
    return o;
  }
};

// A workspace folder as the protocol shapes it. The same object serves for the initial folders and
// for the added and removed lists of a folder change.
json folder(const TempDir& dir, const std::string& name = "ws") { return {{"uri", dir.uri()}, {"name", name}}; }

// Follows the startup conversation in order: the answer with its capabilities, the watcher
// registration, the settings pull, then progress from begin to end and the ready message.
TEST(WorkspaceE2E, InitializeWithFoldersRegistersWatchersAndIndexesWithProgress) {
  TempDir ws;
  // Sixty modules and one test script make 61 Perl files, enough to pass the 50 at which a
  // progress report is expected. The README must stay out of that total.
  for (int i = 0; i < 60; ++i) ws.write("lib/M" + std::to_string(i) + ".pm", "package M" + std::to_string(i) + ";\nsub f { 1 }\n1;\n");
  ws.write("t/basic.t", "use strict;\nuse M1;\nprint 1;\n");
  ws.write("README", "not perl\n");
  Editor editor;
  auto answer = editor.initialize({{"capabilities", client_capabilities()},
                                   {"workspaceFolders", json::array({folder(ws)})},
                                   {"clientInfo", {{"name", "test-editor"}}}});
  const json& caps = answer["result"]["capabilities"];
  EXPECT_EQ(answer["result"]["serverInfo"]["name"], "vandrel");
  EXPECT_EQ(answer["result"]["serverInfo"]["version"], VANDREL_VERSION);
  EXPECT_EQ(caps["positionEncoding"], "utf-16");
  EXPECT_EQ(caps["workspace"]["workspaceFolders"], json({{"supported", true}, {"changeNotifications", true}}));
  // The elements are objects, not name and value pairs, so nlohmann builds an array from the outer
  // braces. The comparison is exact: a changed order of the globs fails too.
  const json globs = {{{"pattern", {{"glob", "**/*.pl"}}}}, {{"pattern", {{"glob", "**/*.pm"}}}},
                      {{"pattern", {{"glob", "**/*.t"}}}}, {{"pattern", {{"glob", "**/*.psgi"}}}}};
  EXPECT_EQ(caps["workspace"]["fileOperations"]["didCreate"]["filters"], globs);
  EXPECT_EQ(caps["workspace"]["fileOperations"]["willDelete"]["filters"], globs);
  EXPECT_EQ(caps["hoverProvider"], true);
  // Ties the advertised capabilities to the shared feature table: an entry whose capability is
  // absent from the answer fails here, with its id in the message.
  for (const auto& feature : vandrel::test::kServedFeatures)
    EXPECT_TRUE(caps.contains(std::string(feature.capability))) << feature.id << " is served, so advertised";
  EXPECT_EQ(caps["workspace"]["textDocumentContent"], json({{"schemes", {"perldoc"}}}));

  auto registration = editor.wait_for_next({{"method", "client/registerCapability"}});
  ASSERT_TRUE(registration);
  const json& reg = (*registration)["params"]["registrations"][0];
  EXPECT_EQ(reg["id"], "perl-didChangeWatchedFiles");
  // Must be an ASSERT, because the next check indexes into the list. Only the first of the seven
  // watchers is compared in full.
  ASSERT_EQ(reg["registerOptions"]["watchers"].size(), 7u);
  // The pattern is relative to the folder because the client declared relativePatternSupport. Kind
  // 7 is the sum of the protocol's create (1), change (2) and delete (4) flags.
  EXPECT_EQ(reg["registerOptions"]["watchers"][0],
            json({{"globPattern", {{"baseUri", ws.uri()}, {"pattern", "**/*.pl"}}}, {"kind", 7}}));

  auto config_request = editor.wait_for_next({{"method", "workspace/configuration"}});
  ASSERT_TRUE(config_request);
  // One item without a scope comes first, then one for the folder. The editor's answer is matched
  // to the items by position, so configuration_answer has to keep this order.
  EXPECT_EQ((*config_request)["params"]["items"],
            json::array({{{"section", "perl"}}, {{"scopeUri", ws.uri()}, {"section", "perl"}}}));

  // The protocol wants the token created before progress is reported on it, so this request is
  // awaited ahead of the begin message.
  ASSERT_TRUE(editor.wait_for_next({{"method", "window/workDoneProgress/create"}, {"params", {{"token", "workspace-index"}}}}));
  ASSERT_TRUE(editor.wait_for_next({{"method", "$/progress"},
                               {"params", {{"token", "workspace-index"},
                                           {"value", {{"kind", "begin"}, {"title", "Indexing workspace"}, {"percentage", 0}}}}}}));
  auto report = editor.wait_for_next({{"method", "$/progress"}, {"params", {{"value", {{"kind", "report"}}}}}});
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["params"]["value"]["message"], "Indexed 50 of 61 files");
  // The percentage is rounded down: 50 * 100 / 61 is 81.97, shown as 81.
  EXPECT_EQ((*report)["params"]["value"]["percentage"], 81);
  ASSERT_TRUE(editor.wait_for_next({{"method", "$/progress"},
                               {"params", {{"value", {{"kind", "end"}, {"message", "Indexing complete"}}}}}}));
  ASSERT_TRUE(editor.wait_for_next(index_ready()));
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

TEST(WorkspaceE2E, WithoutFoldersTheIndexIsDeclaredAtOnceAndNothingIsRegisteredForAPlainClient) {
  Editor editor;
  auto answer = editor.initialize({{"capabilities", json::object()}, {"rootUri", nullptr}, {"workspaceFolders", json::array()}});
  EXPECT_EQ(answer["result"]["capabilities"]["workspace"]["workspaceFolders"]["supported"], false);
  // Matched by method alone, so that the whole of params can be compared below. With no folder to
  // index, ready is false.
  auto ready = editor.wait_for_next({{"method", "vandrel/index-ready"}});
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["params"], json({{"ready", false}}));
  // Nothing else came before the shutdown answer: no registration, no progress.
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
  EXPECT_EQ(editor.count_seen({{"method", "client/registerCapability"}}), 0u);
  EXPECT_EQ(editor.count_seen({{"method", "$/progress"}}), 0u);
}

// Asks the `$/test/documentConfig` route which folder owns a document, before and after the second
// folder leaves. The result is null once no folder contains the document.
TEST(WorkspaceE2E, FoldersAddedAndRemovedChangeWhichFolderADocumentBelongsTo) {
  TempDir a, b;
  a.write("lib/A.pm", "package A;\n1;\n");
  b.write("lib/B.pm", "package B;\n1;\n");
  Editor editor;
  // Only the first folder is known at the start; the second already has its file on disk but is no
  // part of the workspace yet.
  editor.initialize({{"capabilities", client_capabilities()}, {"workspaceFolders", json::array({folder(a, "a")})}});
  ASSERT_TRUE(editor.wait_for_next(index_ready()));

  editor.notify("workspace/didChangeWorkspaceFolders",
                {{"event", {{"added", json::array({folder(b, "b")})}, {"removed", json::array()}}}});
  // The change refreshes the editor's views and indexes again.
  ASSERT_TRUE(editor.wait_for_next({{"method", "workspace/semanticTokens/refresh"}, {"params", nullptr}}));
  ASSERT_TRUE(editor.wait_for_next(index_ready()));
  // Answers are picked out by id alone, so each request sent by hand in this session takes an id
  // of its own.
  editor.send_request("$/test/documentConfig", {{"uri", b.uri() + "/lib/B.pm"}}, 2);
  auto in_b = editor.wait_for_next({{"id", 2}});
  ASSERT_TRUE(in_b);
  EXPECT_EQ((*in_b)["result"]["folder"], b.uri());

  // No wait follows this notification: the next request must already see the folder gone, so the
  // server has to apply messages in the order they arrive.
  editor.notify("workspace/didChangeWorkspaceFolders",
                {{"event", {{"added", json::array()}, {"removed", json::array({folder(b, "b")})}}}});
  editor.send_request("$/test/documentConfig", {{"uri", b.uri() + "/lib/B.pm"}}, 3);
  auto gone = editor.wait_for_next({{"id", 3}});
  ASSERT_TRUE(gone);
  // The file is still on disk. Ownership depends on the folder list, not on whether the document
  // exists.
  EXPECT_TRUE((*gone)["result"].is_null());
  // The other half of the removal: the folder that was not named keeps its documents.
  editor.send_request("$/test/documentConfig", {{"uri", a.uri() + "/lib/A.pm"}}, 4);
  auto kept = editor.wait_for_next({{"id", 4}});
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["result"]["folder"], a.uri());
  // Malformed changes are ignored.
  editor.notify("workspace/didChangeWorkspaceFolders", {{"event", "nonsense"}});
  // Params that are an array instead of an object. The clean exit below shows that neither
  // malformed message stopped the server.
  editor.notify("workspace/didChangeWorkspaceFolders", json::array());
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

TEST(WorkspaceE2E, WatchedFilesAndFileOperations) {
  TempDir ws;
  ws.write("lib/Foo/Bar.pm", "package Foo::Bar;\n1;\n");
  Editor editor;
  editor.initialize({{"capabilities", client_capabilities()}, {"workspaceFolders", json::array({folder(ws)})}});
  ASSERT_TRUE(editor.wait_for_next({{"method", "vandrel/index-ready"}}));

  // Written before the messages that name it, so the server finds a real file when it handles the
  // creation.
  ws.write("lib/New.pm", "package New;\n1;\n");
  editor.send_request("workspace/willCreateFiles", {{"files", json::array({{{"uri", ws.uri() + "/lib/New.pm"}}})}}, 2);
  auto will_create = editor.wait_for_next({{"id", 2}});
  ASSERT_TRUE(will_create);
  // An edit with no changes, not null: the server takes part in the file operation but asks the
  // editor to alter nothing.
  EXPECT_EQ((*will_create)["result"], json({{"changes", json::object()}}));
  editor.notify("workspace/didCreateFiles", {{"files", json::array({{{"uri", ws.uri() + "/lib/New.pm"}}})}});
  // This refresh comes because the client declared refreshSupport. It also opens the interval that
  // holds back the refresh of the deletion further down.
  ASSERT_TRUE(editor.wait_for_next({{"method", "workspace/semanticTokens/refresh"}}));

  // The batch mixes a changed file (type 2), a deletion (type 3) of a file that never existed, and
  // type 4, which the protocol does not define. The requests after it must still be answered.
  editor.notify("workspace/didChangeWatchedFiles",
                {{"changes", json::array({{{"uri", ws.uri() + "/lib/New.pm"}, {"type", 2}},
                                          {{"uri", ws.uri() + "/lib/Gone.pm"}, {"type", 3}},
                                          {{"uri", ws.uri() + "/notes.txt"}, {"type", 4}}})}});
  // An object without the "changes" key, which must be passed over without disturbing what
  // follows.
  editor.notify("workspace/didChangeWatchedFiles", {{"nochanges", true}});

  editor.send_request("workspace/willDeleteFiles", {{"files", json::array({{{"uri", ws.uri() + "/lib/New.pm"}}})}}, 3);
  auto will_delete = editor.wait_for_next({{"id", 3}});
  ASSERT_TRUE(will_delete);
  EXPECT_EQ((*will_delete)["result"], json({{"changes", json::object()}}));
  // Sent as a raw message so that params can be an explicit null. Even then the answer is the
  // empty edit and not an error, so an editor waiting on it can go ahead with its deletion.
  editor.send({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "workspace/willDeleteFiles"}, {"params", nullptr}});
  auto malformed = editor.wait_for_next({{"id", 4}});
  ASSERT_TRUE(malformed);
  EXPECT_EQ((*malformed)["result"], json({{"changes", json::object()}}));

  // A deletion right after the creation's refresh: the refresh held back by
  // the interval still reaches the editor when the interval ends.
  const std::size_t refreshes = editor.count_seen({{"method", "workspace/semanticTokens/refresh"}});
  // The file leaves the disk first, since didDeleteFiles reports something that has already
  // happened.
  fs::remove(ws.path() / "lib/New.pm");
  editor.notify("workspace/didDeleteFiles", {{"files", json::array({{{"uri", ws.uri() + "/lib/New.pm"}}})}});
  ASSERT_TRUE(editor.wait_for_next({{"method", "workspace/semanticTokens/refresh"}}));
  // At least: the watched-file batch above may add its own refresh when the
  // watcher's window ends, on either side of the deletion's.
  EXPECT_GE(editor.count_seen({{"method", "workspace/semanticTokens/refresh"}}), refreshes + 1);
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

// Params for the file operation messages. For example, "lib/Util.pm" becomes {"files": [{"uri":
// "<folder uri>/lib/Util.pm"}]}. Starting from json::array() keeps an empty list as [] and not
// null.
json file_list(const TempDir& dir, std::initializer_list<const char*> rels) {
  json files = json::array();
  for (const char* rel : rels) files.push_back({{"uri", dir.uri() + "/" + rel}});
  return {{"files", files}};
}

// Answers carry no method, so value() with a default lets them through as a mismatch. That test
// has to come first: it keeps messages without params from reaching the lookup of params, which on
// a const json needs the key to exist.
bool is_delete_warning(const json& message) {
  return message.value("method", "") == "window/showMessage" &&
         message["params"].value("message", "").starts_with("Safe delete warning");
}

// Files that use a module, or a name, of a file about to be deleted are
// named in one warning per request, found through the index built at start.
TEST(WorkspaceE2E, DeletingFilesWarnsAboutTheirDependents) {
  // Each group covers one case: Bar.pm has a single user, Foo.pm has a user that is deleted along
  // with it, Five.pm has more users than a warning names, and Util.pm is called without being
  // loaded.
  TempDir ws;
  ws.write("lib/Foo/Bar.pm", "package Foo::Bar;\nsub helper { 1 }\n1;\n");
  ws.write("t/bar.t", "use Foo::Bar;\nprint 1;\n");
  ws.write("lib/Foo.pm", "package Foo;\n1;\n");
  ws.write("t/foo.t", "use Foo;\n1;\n");
  ws.write("lib/Five.pm", "package Five;\n1;\n");
  // Written out of order on purpose. The expected warning counts all five but names a.t, b.t and
  // c.t, so the examples are sorted and stop at three.
  for (const char* name : {"e", "c", "a", "d", "b"}) ws.write(std::string("t/") + name + ".t", "use Five;\n");
  ws.write("bin/tool.pl", "Util::shout();\n");
  ws.write("lib/Util.pm", "package Util;\nsub shout { 1 }\n1;\n");
  Editor editor;
  editor.initialize({{"capabilities", client_capabilities()}, {"workspaceFolders", json::array({folder(ws)})}});
  // Dependents are looked up in the index, so a deletion asked about before it is built could miss
  // them.
  ASSERT_TRUE(editor.wait_for_next(index_ready()));

  // Sends one deletion request and returns the texts of the warnings that arrived with it, so that
  // a test line can compare the full list: an empty one means no warning, and a second warning
  // would fail as well.
  const auto will_delete = [&](int id, std::initializer_list<const char*> rels) -> std::vector<std::string> {
    // Marks where the conversation stood before the request. Without it, warnings from earlier
    // calls would be counted again.
    const std::size_t before = editor.seen().size();
    editor.send_request("workspace/willDeleteFiles", file_list(ws, rels), id);
    auto answer = editor.wait_for_next({{"id", id}});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must return a
    // vector. The check below then guards the use of the answer.
    EXPECT_TRUE(answer);
    if (answer) {
      EXPECT_EQ((*answer)["result"], json({{"changes", json::object()}}));
    }
    // The warning is queued before the answer, so it has been read by now.
    std::vector<std::string> warnings;
    for (std::size_t i = before; i < editor.seen().size(); ++i) {
      if (!is_delete_warning(editor.seen()[i])) continue;
      // Type 2 is the protocol's warning level.
      EXPECT_EQ(editor.seen()[i]["params"]["type"], 2);
      warnings.push_back(editor.seen()[i]["params"]["message"]);
    }
    return warnings;
  };
  using Messages = std::vector<std::string>;
  EXPECT_EQ(will_delete(10, {"lib/Foo/Bar.pm"}),
            Messages{"Safe delete warning: 'Bar.pm' has 1 dependent workspace file(s). Delete may break callers. "
                     "Example dependents: bar.t."});
  EXPECT_EQ(will_delete(11, {"lib/Foo.pm", "t/foo.t"}), Messages{}) << "the only user goes with it";
  EXPECT_EQ(will_delete(12, {"lib/Five.pm"}),
            Messages{"Safe delete warning: 'Five.pm' has 5 dependent workspace file(s). Delete may break callers. "
                     "Example dependents: a.t, b.t, c.t."});
  // With more than one affected file the message only counts them: Bar.pm and Five.pm give "2
  // files", with neither file names nor example dependents.
  EXPECT_EQ(will_delete(13, {"lib/Foo/Bar.pm", "lib/Five.pm"}),
            Messages{"Safe delete warning: 2 files have dependent workspace files. Delete may break callers."});
  // A caller of a subroutine the file declares depends on it without loading it.
  EXPECT_EQ(will_delete(14, {"lib/Util.pm"}),
            Messages{"Safe delete warning: 'Util.pm' has 1 dependent workspace file(s). Delete may break callers. "
                     "Example dependents: tool.pl."});
  EXPECT_EQ(will_delete(15, {"t/bar.t"}), Messages{}) << "nothing depends on a test file";

  // After the deletion the file's records are gone: nothing warns about it.
  fs::remove(ws.path() / "lib/Util.pm");
  // bin/tool.pl still calls Util::shout, so the silence that follows comes from the forgotten
  // declaration and not from a missing caller.
  editor.notify("workspace/didDeleteFiles", file_list(ws, {"lib/Util.pm"}));
  EXPECT_EQ(will_delete(16, {"lib/Util.pm"}), Messages{});
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

TEST(ConfigE2E, PulledAnswersAndPushedSettingsChangeWhatLaterRequestsSee) {
  TempDir ws;
  ws.write("lib/A.pm", "package A;\n1;\n");
  Editor editor;
  // Lined up with the items the server asks for: the first entry answers the item without a scope,
  // the second the one for the folder, so the include paths arrive as folder settings.
  editor.configuration_answer = json::array({{{"inlayHints", {{"enabled", true}}}},
                                             {{"workspace", {{"includePaths", json::array({"src", "vendor/lib"})}}}}});
  editor.initialize({{"capabilities", client_capabilities()}, {"workspaceFolders", json::array({folder(ws)})}});
  ASSERT_TRUE(editor.wait_for_next({{"method", "vandrel/index-ready"}}));
  // The editor's answer is read concurrently with later reads: ask until it
  // shows (an editor sees the same once the answer is applied).
  json include_paths;
  // Up to 200 attempts, each with a fresh id from 100 to 299, which leaves the low ids free for
  // the requests below. With 50 ms after each miss, the sleeps add up to at most 10 seconds before
  // the check after the loop fails.
  for (int id = 100; id < 300 && include_paths != json::array({"src", "vendor/lib"}); ++id) {
    editor.send_request("$/test/documentConfig", {{"uri", ws.uri() + "/lib/A.pm"}}, id);
    auto pulled = editor.wait_for_next({{"id", id}});
    ASSERT_TRUE(pulled);
    include_paths = (*pulled)["result"]["includePaths"];
    if (include_paths != json::array({"src", "vendor/lib"})) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(include_paths, json::array({"src", "vendor/lib"}));

  // Here the editor sends the request to the server, the reverse of the protocol's usual
  // direction, to read a single setting by its dotted name.
  editor.send_request("workspace/configuration", {{"items", json::array({{{"section", "perl.inlayHints.enabled"}}})}}, 3);
  auto before = editor.wait_for_next({{"id", 3}});
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["result"], json::array({true})) << "the default";

  // Must be replaced before the push. The pull that follows would otherwise bring the first
  // settings back, and inlay hints would read as enabled again.
  editor.configuration_answer = json::array({json::object(), json::object()});
  editor.notify("workspace/didChangeConfiguration",
                {{"settings", {{"perl", {{"inlayHints", {{"enabled", false}}},
                                         {"workspace", {{"includePaths", json::array({"pushed"})}}}}}}}});
  // The push is followed by a fresh pull of the folders' settings.
  ASSERT_TRUE(editor.wait_for_next({{"method", "workspace/configuration"}}));
  editor.send_request("workspace/configuration", {{"items", json::array({{{"section", "perl.inlayHints.enabled"}}})}}, 4);
  auto after = editor.wait_for_next({{"id", 4}});
  ASSERT_TRUE(after);
  // The pull returned empty objects, so the value false can only come from the pushed settings.
  EXPECT_EQ((*after)["result"], json::array({false}));
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

// Two folders in one session, with a project file in the first. The second must show the defaults,
// so nothing may leak from one folder's settings into the other's.
TEST(ConfigE2E, AProjectFileAppliesToItsFolderOnly) {
  TempDir a, b;
  a.write(".vandrel.toml", "[perl]\ninclude_paths = [\"vendor/lib\"]\n");
  a.write("lib/A.pm", "package A;\n1;\n");
  b.write("lib/B.pm", "package B;\n1;\n");
  Editor editor;
  json caps = client_capabilities();
  caps["workspace"]["configuration"] = false; // no pulled settings on top
  editor.initialize({{"capabilities", caps}, {"workspaceFolders", json::array({folder(a, "a"), folder(b, "b")})}});
  ASSERT_TRUE(editor.wait_for_next({{"method", "vandrel/index-ready"}}));
  editor.send_request("$/test/documentConfig", {{"uri", a.uri() + "/lib/A.pm"}}, 2);
  auto in_a = editor.wait_for_next({{"id", 2}});
  ASSERT_TRUE(in_a);
  // The project's list replaces the default one and is not added to it: none of the three default
  // paths expected for the other folder appear here.
  EXPECT_EQ((*in_a)["result"]["includePaths"], json::array({"vendor/lib"}));
  EXPECT_EQ((*in_a)["result"]["hasProjectFile"], true);
  editor.send_request("$/test/documentConfig", {{"uri", b.uri() + "/lib/B.pm"}}, 3);
  auto in_b = editor.wait_for_next({{"id", 3}});
  ASSERT_TRUE(in_b);
  EXPECT_EQ((*in_b)["result"]["includePaths"], json::array({"lib", ".", "local/lib/perl5"}));
  EXPECT_EQ((*in_b)["result"]["hasProjectFile"], false);
  // Counted at the end of the exchange: a client that declares no configuration support must not
  // be asked for settings.
  EXPECT_EQ(editor.count_seen({{"method", "workspace/configuration"}}), 0u);
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

TEST(ConfigE2E, AMalformedProjectFileIsReportedAndChangesNothing) {
  TempDir ws;
  // Neither the table header nor the array is closed, so this is not valid TOML.
  ws.write(".vandrel.toml", "[perl\ninclude_paths = [\n");
  Editor editor;
  editor.initialize({{"capabilities", json::object()}, {"workspaceFolders", json::array({folder(ws)})}});
  // Shown during initialize, before its answer.
  auto warning = editor.seen_or_wait_for_next({{"method", "window/showMessage"}, {"params", {{"type", 2}}}});
  ASSERT_TRUE(warning);
  const std::string text = (*warning)["params"]["message"];
  // Only the prefix and the advice are checked. The text between them is left open, so a different
  // description of the parse error does not break the test.
  EXPECT_TRUE(text.starts_with("vandrel: ")) << text;
  EXPECT_NE(text.find("Fix the error in .vandrel.toml and reload the window"), std::string::npos) << text;
  // No x.pl was written. The settings follow from the folder that the address lies in, so the
  // document need not exist.
  editor.send_request("$/test/documentConfig", {{"uri", ws.uri() + "/x.pl"}}, 2);
  auto config = editor.wait_for_next({{"id", 2}});
  ASSERT_TRUE(config);
  // The same list as for a folder without a project file: nothing from the broken file is applied.
  EXPECT_EQ((*config)["result"]["includePaths"], json::array({"lib", ".", "local/lib/perl5"}));
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

TEST(LifecycleE2E, APerlOutsidePathIsNamedInTheEditorsLog) {
  // The expected message names this path as the Perl in use, so a machine without it cannot
  // produce the message.
  if (!fs::is_regular_file("/usr/bin/perl")) GTEST_SKIP() << "no /usr/bin/perl";
  Editor editor({{"PATH", "/nonexistent-vandrel-dir"}, {"PERLBREW_PERL", ""}, {"PLENV_VERSION", ""}});
  editor.initialize({{"workspaceFolders", json::array()}});
  // Type 3 is the protocol's info level. The message may already have been read when this line
  // runs, so earlier messages are searched as well.
  auto log = editor.seen_or_wait_for_next({{"method", "window/logMessage"}, {"params", {{"type", 3}}}});
  ASSERT_TRUE(log);
  EXPECT_EQ((*log)["params"]["message"],
            "vandrel: Perl not found on PATH; using system Perl at /usr/bin/perl. Add Perl to PATH or set "
            "`vandrel.perl.path` to suppress this message.");
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
}

// The interpreter search walks PATH: the editor has the initialize answer
// before it, and its message follows `initialized`.
TEST(LifecycleE2E, ThePerlSearchFollowsTheInitializeAnswer) {
  if (!fs::is_regular_file("/usr/bin/perl")) GTEST_SKIP() << "no /usr/bin/perl";
  vandrel::test::LspClient::Env env = {
      {"PATH", "/nonexistent-vandrel-dir"}, {"PERLBREW_PERL", ""}, {"PLENV_VERSION", ""}, {"VANDREL_QUIET", "1"}};
  // Talks to the bare client and not through Editor, because the test is about the exact order in
  // which messages arrive.
  auto client = vandrel::test::LspClient::start(VANDREL_BINARY, env);
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"},
                            {"id", 1},
                            {"method", "initialize"},
                            {"params", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", json::object()}}}}));
  auto first = client->next_message();
  ASSERT_TRUE(first);
  // Whatever the server sends first must be the answer to request 1. A log message ahead of it
  // fails here, and the dump shows what came instead.
  EXPECT_EQ((*first)["id"], 1) << first->dump();
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}}));
  bool named = false;
  // Passes over unrelated messages until the wanted one turns up, or until next_message() has none
  // to give, in which case the check below fails.
  for (auto m = client->next_message(); m && !named; m = client->next_message()) {
    named = m->value("method", "") == "window/logMessage" &&
            (*m)["params"]["message"].get<std::string>().find("Perl not found on PATH") != std::string::npos;
  }
  EXPECT_TRUE(named);
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}}));
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"}, {"method", "exit"}}));
  EXPECT_EQ(client->wait_exit(), 0);
}

// The protocol ties the exit status to the shutdown request: 1 when `exit` comes without it, 0
// when it came before. Both cases run here, each against its own server process.
TEST(LifecycleE2E, ExitStatusFollowsShutdown) {
  {
    Editor editor;
    editor.initialize({{"workspaceFolders", json::array()}});
    editor.notify("exit", nullptr); // no shutdown came first
    EXPECT_EQ(editor.wait_exit(), 1);
  }
  vandrel::test::LspClient::Env env = {{"VANDREL_QUIET", "1"}};
  auto client = vandrel::test::LspClient::start(VANDREL_BINARY, env);
  // No initialize is sent in this session: shutdown must be accepted even so. All three messages
  // go out before an answer is read, and the two answers are then expected in request order.
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "shutdown"}}));
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}}));
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"}, {"method", "exit"}}));
  auto first = client->next_message();
  auto second = client->next_message();
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["result"], nullptr);
  // -32600 is JSON-RPC's code for an invalid request.
  EXPECT_EQ((*second)["error"]["code"], -32600);
  EXPECT_EQ((*second)["error"]["message"], "shutdown request may only be sent once");
  // The refused second shutdown does not undo the first, so the process still ends with status 0.
  EXPECT_EQ(client->wait_exit(), 0);
}

} // namespace
