/*
 * Checks how the params of workspace notifications and file operations are read, and the edits
 * built from changed lines. The readers return an optional that is empty when the outer shape is
 * wrong. They differ in how they treat a bad entry inside a list: some drop it, while the
 * watched-file reader refuses the whole message.
 */
#include "lsp/protocol/lifecycle/workspace_params.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {
namespace {
using nlohmann::json;

TEST(WorkspaceParams, FolderChanges) {
  auto c = read_workspace_folder_change(json::parse(
      R"({"event":{"added":[{"uri":"file:///a","name":"a"}],"removed":[{"path":"/b"},5]}})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->added, std::vector<std::string>{"file:///a"});
  EXPECT_EQ(c->removed, std::vector<std::string>{"file:///b"});
  // Inside an event, a list that is missing or of the wrong type counts as empty. Only a missing
  // event gives no result.
  c = read_workspace_folder_change(json::parse(R"({"event":{"added":{}}})"));
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->added.empty() && c->removed.empty());
  EXPECT_FALSE(read_workspace_folder_change(json::parse(R"({"other":1})")));
  EXPECT_FALSE(read_workspace_folder_change(json::parse(R"([])")));
}

TEST(WorkspaceParams, WatchedFileChanges) {
  auto e = read_watched_file_changes(json::parse(R"({"changes":[{"uri":"file:///a.pm","type":2},{"uri":"file:///b","type":4}]})"));
  ASSERT_TRUE(e);
  ASSERT_EQ(e->size(), 2u);
  EXPECT_EQ((*e)[0].uri, "file:///a.pm");
  // The protocol defines the types 1 to 3; a 4 is handed on unchanged, so callers must expect
  // other values.
  EXPECT_EQ((*e)[1].type, 4);
  // Params wrapped in a one-element array are accepted too.
  EXPECT_TRUE(read_watched_file_changes(json::parse(R"([{"changes":[]}])")));
  for (const char* bad : {R"({})", R"({"changes":{}})", R"({"changes":[{"uri":1,"type":1}]})", R"({"changes":[{"uri":"x"}]})"}) {
    EXPECT_FALSE(read_watched_file_changes(json::parse(bad))) << bad;
  }
}

TEST(WorkspaceParams, FileOperationUris) {
  auto u = read_file_operation_uris(json::parse(R"({"files":[{"uri":"file:///a.pm"},{"uri":3},"x",{"oldUri":"y"}]})"));
  ASSERT_TRUE(u);
  // Entries without a string uri are skipped and the rest is kept.
  EXPECT_EQ(*u, std::vector<std::string>{"file:///a.pm"});
  EXPECT_TRUE(read_file_operation_uris(json::parse(R"({"files":[]})"))->empty());
  EXPECT_FALSE(read_file_operation_uris(json::parse(R"({"files":{}})")));
  EXPECT_EQ(*empty_workspace_edit(), json::parse(R"({"changes":{}})"));
}

TEST(WorkspaceParams, ChangedLineEdits) {
  EXPECT_EQ(changed_line_text_edits("a\nb\nc", "a\nB\nc"), json::parse(R"([{"range":{"start":{"line":1,"character":0},
      "end":{"line":1,"character":1}},"newText":"B"}])"));
  // Lines are compared by position, and lines beyond the end of the old text give no edit.
  EXPECT_TRUE(changed_line_text_edits("a\n", "a\n\nextra\n").empty());
  // The old line's length is counted in UTF-16 units; "\r" stays part of the line.
  const auto e = changed_line_text_edits("\xF0\x9F\x98\x80x\r\n", "y\r\n");
  // The emoji takes two units, x one and the carriage return one, which makes 4.
  EXPECT_EQ(e[0]["range"]["end"]["character"], 4);
  EXPECT_EQ(e[0]["newText"], "y\r");
}

} // namespace
} // namespace vandrel::lsp::lifecycle
