// Workspace handlers on a server in process (no editor attached): what a
// folder removal forgets and keeps, watched-file changes of open documents,
// and deletions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/core_fixture.hpp"
#include "base/uri_key.hpp"
#include "lsp/server/lsp_server.hpp"
#include "support/temp_dir.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Serves every message in these tests, not only folder changes. Without an id it is a
// notification; with one it is a request that expects an answer.
JsonRpcRequest folders_message(std::optional<JsonRpcId> id, std::string method, json params) {
  JsonRpcRequest r;
  r.id = std::move(id);
  r.method = std::move(method);
  r.params = JsonBox(std::move(params));
  return r;
}

// Each test starts from a server that has two folders, "a" and "ab", fully indexed, and then feeds
// messages straight to handle_request and inspects the index and the document store.
class WorkspaceFolders : public testing::Test {
 protected:
  void SetUp() override {
    write("a/lib/A.pm", "package A;\n1;\n");
    write("ab/x.pm", "package X;\n1;\n"); // "a" is a text prefix of "ab", not a folder of it
    server_ = std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
    json folders = json::array({{{"uri", uri("a")}, {"name", "a"}}, {{"uri", uri("ab")}, {"name", "ab"}}});
    // A failure here ends the set-up and keeps the test body from running on a server that was
    // never initialized.
    ASSERT_TRUE(server_->handle_request(folders_message(JsonRpcId(std::int64_t{1}), "initialize",
                                                {{"capabilities", json::object()}, {"workspaceFolders", folders}})));
    server_->handle_request(folders_message(std::nullopt, "initialized", json::object()));
    // Indexing runs in the background after `initialized`. Waiting here lets tests rely on both
    // files being in the index.
    server_->core->wait_workspace_indexing();
  }
  void TearDown() override {
    // Lets go of the server while the temporary folder still exists; root_ is removed only later,
    // when the fixture is destroyed.
    server_.reset();
  }

  void write(const std::string& rel, const std::string& text) { root_.write(rel, text); }
  // The path is not percent-encoded, so file names in these tests should be ones that need no
  // escaping.
  std::string uri(const std::string& rel) const { return "file://" + (root_ / rel).string(); }
  workspace::WorkspaceIndex& index() { return server_->core->index_coordinator()->index(); }
  // Puts a document into the store directly, without didOpen, at version 3. Tests that expect a
  // later version count from there. The lock is released on return, before the test sends its next
  // message.
  void open(const std::string& rel, const std::string& text) {
    auto access = server::CoreTestAccess::documents(*server_->core).lock();
    access.map().insert_or_assign(base::uri_key(uri(rel)), documents::minimal_state(text, 3));
  }
  void notify(std::string method, json params) { server_->handle_request(folders_message(std::nullopt, std::move(method), std::move(params))); }

  vandrel::test_support::TempDir root_{"vandrel-folders"};
  std::shared_ptr<LspServer> server_;
};

TEST_F(WorkspaceFolders, RemovingAFolderForgetsItsIndexEntriesButNotOpenDocuments) {
  ASSERT_TRUE(index().contains(uri("a/lib/A.pm")));
  ASSERT_TRUE(index().contains(uri("ab/x.pm")));
  open("a/lib/A.pm", "package A; # edited\n1;\n");
  // Neither a name nor an "added" list is given, so a removal must work from the address alone.
  notify("workspace/didChangeWorkspaceFolders", {{"event", {{"removed", json::array({{{"uri", uri("a")}}})}}}});
  server_->core->wait_workspace_indexing();
  EXPECT_FALSE(index().contains(uri("a/lib/A.pm")));
  EXPECT_TRUE(index().contains(uri("ab/x.pm"))) << "a sibling whose name starts the same stays";
  EXPECT_EQ(server_->config->workspace_folder_uris(), std::vector<std::string>{uri("ab")});
  auto access = server::CoreTestAccess::documents(*server_->core).lock();
  EXPECT_NE(access.get_document(uri("a/lib/A.pm")), nullptr) << "the editor still has it open";
}

TEST_F(WorkspaceFolders, AFolderAddedDuringARunIsIndexedByTheNextRun) {
  write("c/lib/C.pm", "package C;\n1;\n");
  // Two hundred extra files make the first run long enough for the second folder change to be
  // likely to arrive during it.
  for (int i = 0; i < 200; ++i) write("ab/many/M" + std::to_string(i) + ".pm", "package M;\n1;\n");
  // A run over the grown folder, then a folder change while it likely still runs.
  notify("workspace/didChangeWorkspaceFolders", {{"event", {{"added", json::array({{{"uri", uri("ab")}}})}}}});
  // The folder that must not be lost: the run already under way may have begun without it, so the
  // wait below has to cover the run that follows too.
  notify("workspace/didChangeWorkspaceFolders", {{"event", {{"added", json::array({{{"uri", uri("c")}}})}}}});
  server_->core->wait_workspace_indexing();
  EXPECT_TRUE(index().contains(uri("c/lib/C.pm")));
  EXPECT_TRUE(index().contains(uri("ab/many/M199.pm")));
}

TEST_F(WorkspaceFolders, AWatchedChangeGivesAnOpenDocumentTheDiskContent) {
  open("a/lib/A.pm", "stale\n");
  write("a/lib/A.pm", "package A;\nsub fresh { 1 }\n1;\n");
  // Not a Perl file, to show that an open document is brought up to date whatever its extension.
  write("a/notes.txt", "disk notes\n");
  open("a/notes.txt", "old notes\n");
  notify("workspace/didChangeWatchedFiles", {{"changes", json::array({{{"uri", uri("a/lib/A.pm")}, {"type", 2}},
                                                                      {{"uri", uri("a/notes.txt")}, {"type", 2}}})}});
  auto access = server::CoreTestAccess::documents(*server_->core).lock();
  for (const char* rel : {"a/lib/A.pm", "a/notes.txt"}) {
    const auto* doc = access.get_document(uri(rel));
    ASSERT_NE(doc, nullptr) << rel;
    std::ifstream in(root_ / std::string(rel));
    EXPECT_EQ(doc->text, std::string(std::istreambuf_iterator<char>(in), {})) << rel;
    // One above the version 3 that open() stored, so the replaced text counts as a new version.
    EXPECT_EQ(doc->version, 4) << rel;
    // A syntax tree kept from before would describe text that is no longer there.
    EXPECT_EQ(doc->ast, nullptr) << rel;
  }
}

// A watched file with no Perl extension is indexed while its first line
// says Perl, and only inside a folder, below no skipped directory, not
// through a link, and never by a name of another language.
TEST_F(WorkspaceFolders, WatchedScriptsWithoutAPerlExtensionFollowTheirFirstLine) {
  // Sends a single change of the given type: 1 for created, 2 for changed, 3 for deleted. The
  // index is checked right after each call without a wait, so the handler has to finish the update
  // before it returns.
  const auto changed = [&](const std::string& rel, int type) {
    notify("workspace/didChangeWatchedFiles", {{"changes", json::array({{{"uri", uri(rel)}, {"type", type}}})}});
  };
  write("a/bin/tool", "#!/usr/bin/env perl\nsub tool_sub { 1 }\n");
  changed("a/bin/tool", 1);
  EXPECT_TRUE(index().contains(uri("a/bin/tool")));
  write("a/bin/tool", "#!/bin/sh\necho tool_sub\n");
  changed("a/bin/tool", 2);
  EXPECT_FALSE(index().contains(uri("a/bin/tool"))) << "no longer Perl";
  write("a/bin/tool", "#!/usr/bin/perl\n1;\n");
  changed("a/bin/tool", 2);
  EXPECT_TRUE(index().contains(uri("a/bin/tool")));
  fs::remove(root_ / "a/bin/tool");
  changed("a/bin/tool", 3);
  EXPECT_FALSE(index().contains(uri("a/bin/tool")));

  const vandrel::test_support::TempDir outside{"vandrel-outside"};
  outside.write("elsewhere", "#!/usr/bin/perl\n1;\n");
  // The target is a regular file with a Perl first line, so only the link itself can keep it out
  // of the index.
  fs::create_symlink(outside / "elsewhere", root_ / "a/bin/linked");
  write("a/bin/run.sh", "#!/usr/bin/perl\n1;\n");
  write("a/node_modules/x/bin/cli", "#!/usr/bin/perl\n1;\n");
  write("c/bin/stray", "#!/usr/bin/perl\n1;\n"); // in no workspace folder
  // All four have a Perl first line. What excludes them is, in turn, the link, the .sh name, the
  // node_modules directory and lying outside both folders.
  for (const char* rel : {"a/bin/linked", "a/bin/run.sh", "a/node_modules/x/bin/cli", "c/bin/stray"}) {
    changed(rel, 1);
    EXPECT_FALSE(index().contains(uri(rel))) << rel;
  }
  // The editor's own file operations take the same test.
  write("ab/script/made", "#!/usr/bin/perl\n1;\n");
  write("ab/script/text", "made by hand\n");
  notify("workspace/didCreateFiles",
         {{"files", json::array({{{"uri", uri("ab/script/made")}}, {{"uri", uri("ab/script/text")}}})}});
  EXPECT_TRUE(index().contains(uri("ab/script/made")));
  EXPECT_FALSE(index().contains(uri("ab/script/text")));
}

TEST_F(WorkspaceFolders, AnUnreadableChangeKeepsTheIndexEntryAndTheOpenText) {
  open("a/lib/A.pm", "kept\n");
  const auto before = index().file(uri("a/lib/A.pm"));
  ASSERT_TRUE(before);
  // The file is moved away but reported as changed, not deleted, so the server tries to read
  // something that is not there. A report of type 3 would rightly drop the entry.
  fs::rename(root_ / "a/lib/A.pm", root_ / "a/lib/A.pm.moved");
  notify("workspace/didChangeWatchedFiles", {{"changes", json::array({{{"uri", uri("a/lib/A.pm")}, {"type", 2}}})}});
  ASSERT_TRUE(index().file(uri("a/lib/A.pm")));
  // The same hash shows that the entry still describes the old content and was not replaced by an
  // empty one.
  EXPECT_EQ(index().file(uri("a/lib/A.pm"))->content_hash, before->content_hash);
  auto access = server::CoreTestAccess::documents(*server_->core).lock();
  EXPECT_EQ(access.get_document(uri("a/lib/A.pm"))->text, "kept\n");
}

TEST_F(WorkspaceFolders, DeletionsLeaveTheIndexAndTheDocumentStore) {
  open("ab/x.pm", "package X;\n");
  // The file is still on disk: the reported type alone decides that the entry and the open
  // document go.
  notify("workspace/didChangeWatchedFiles", {{"changes", json::array({{{"uri", uri("ab/x.pm")}, {"type", 3}}})}});
  EXPECT_FALSE(index().contains(uri("ab/x.pm")));
  {
    // The inner scope gives up the document lock before the next message, whose handler may need
    // the same store.
    auto access = server::CoreTestAccess::documents(*server_->core).lock();
    EXPECT_EQ(access.get_document(uri("ab/x.pm")), nullptr);
  }
  notify("workspace/didDeleteFiles", {{"files", json::array({{{"uri", uri("a/lib/A.pm")}}})}});
  EXPECT_FALSE(index().contains(uri("a/lib/A.pm")));
  // Malformed params change nothing and never fail.
  notify("workspace/didDeleteFiles", {{"files", "x"}});
  notify("workspace/didChangeWatchedFiles", json::array({1, 2}));
}

TEST_F(WorkspaceFolders, CreatedPerlFilesAreIndexedOthersOnlyLogged) {
  // The upper-case extension checks that letter case does not matter when Perl files are
  // recognised.
  write("a/lib/New.PM", "package New;\n1;\n");
  write("a/readme.txt", "text\n");
  notify("workspace/didCreateFiles", {{"files", json::array({{{"uri", uri("a/lib/New.PM")}},
                                                             {{"uri", uri("a/readme.txt")}},
                                                             {{"uri", uri("a/lib/Missing.pm")}}})}});
  // Missing.pm was announced but never written. It must be left out without keeping the others in
  // the same message from being handled.
  EXPECT_TRUE(index().contains(uri("a/lib/New.PM")));
  EXPECT_FALSE(index().contains(uri("a/readme.txt")));
  EXPECT_FALSE(index().contains(uri("a/lib/Missing.pm")));
}

// A refresh held back by the interval is still pending when the server goes
// away: teardown drops it instead of running it against a dying server.
TEST(WorkspaceTeardown, APendingTrailingRefreshDoesNotOutliveTheServer) {
  // There is nothing to compare: the test passes if ten servers can be destroyed without a crash
  // or a hang. Even rounds destroy the server at once, while odd rounds wait until about the
  // moment the held refresh is due.
  for (int round = 0; round < 10; ++round) {
    auto server = std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
    // Without refreshSupport the client could not be sent a refresh, and none would be pending at
    // teardown.
    json caps = {{"workspace", {{"semanticTokens", {{"refreshSupport", true}}}}}};
    server->handle_request(folders_message(JsonRpcId(std::int64_t{1}), "initialize",
                                   {{"capabilities", caps}, {"workspaceFolders", json::array()}}));
    server->handle_request(folders_message(std::nullopt, "workspace/didCreateFiles", {{"files", json::array()}}));
    // The second message follows at once, so its refresh falls within the interval opened by the
    // first and is held back. The empty file lists are enough to ask for one.
    server->handle_request(folders_message(std::nullopt, "workspace/didCreateFiles", {{"files", json::array()}}));
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(345)); // around the trailing send
    server.reset();
  }
}

} // namespace
} // namespace vandrel::lsp
