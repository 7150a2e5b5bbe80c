// End-to-end: dead code in pulled diagnostics. An editor that pulls and
// opens a document while the workspace is still being indexed gets an answer
// without the workspace's dead code; once the index settles it is asked to
// pull again (when it takes `workspace/diagnostic/refresh`), and the next
// pull, even one naming the first answer's result identifier, holds the
// settled hints.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "lsp/diagnostics/dead_code_workspace.hpp"
#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {
// Named apart: the tests of a directory are built as one unit.
namespace pulled {

using nlohmann::json;
using vandrel::test::folder_initialize;
using vandrel::test::index_ready;
using vandrel::test::LspSession;
using vandrel::test::SessionOptions;
using vandrel::test_support::TempDir;

using namespace vandrel::test::dead_code;

// An editor that pulls diagnostics over the workspace folder `dir`, and takes
// `workspace/diagnostic/refresh` when `refresh_support` says so.
SessionOptions pulling_editor(const TempDir& dir, bool refresh_support) {
  json caps = {{"textDocument", {{"diagnostic", {{"dynamicRegistration", false}}}}}};
  if (refresh_support) caps["workspace"] = {{"diagnostics", {{"refreshSupport", true}}}};
  SessionOptions options;
  options.initialize = folder_initialize(dir.uri(), "w");
  (*options.initialize)["capabilities"] = caps;
  options.args = {"--diagnostic-debounce-ms", "0"};
  return options;
}

json pull(LspSession& editor, const std::string& uri, const std::optional<std::string>& previous) {
  json params = {{"textDocument", {{"uri", uri}}}};
  if (previous) params["previousResultId"] = *previous;
  return editor.reply("textDocument/diagnostic", params);
}

const json kRefresh = {{"method", "workspace/diagnostic/refresh"}};

TEST(PulledDeadCodeE2E, OpenedWhileIndexingTheEditorIsAskedToPullTheSettledHints) {
  TempDir dir;
  write_workspace(dir);
  LspSession editor(pulling_editor(dir, true));
  const std::string uri = dir.uri() + "/lib/Alpha.pm";
  editor.open(uri, alpha_text());

  const json first = pull(editor, uri, std::nullopt);
  ASSERT_TRUE(first.contains("result")) << first.dump();
  ASSERT_EQ(first["result"]["kind"], "full");
  EXPECT_NE(dead_subs(first["result"]["items"]), settled_hints()) << "the index settled before the first pull";
  ASSERT_TRUE(editor.wait_for(index_ready()));

  // Asked to pull again; the answer is the settled one, though the text is
  // the first answer's.
  ASSERT_TRUE(editor.wait_for(kRefresh));
  const json second = pull(editor, uri, first["result"]["resultId"].get<std::string>());
  ASSERT_TRUE(second.contains("result")) << second.dump();
  ASSERT_EQ(second["result"]["kind"], "full");
  EXPECT_EQ(dead_subs(second["result"]["items"]), settled_hints());

  // Settled and paid: the same text is unchanged from then on, and no
  // further refresh is asked for.
  const json third = pull(editor, uri, second["result"]["resultId"].get<std::string>());
  EXPECT_EQ(third["result"]["kind"], "unchanged") << third.dump();
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
  EXPECT_EQ(editor.count_seen(kRefresh), 1u);
  // Nothing is pushed to an editor that pulls.
  EXPECT_EQ(editor.count_seen({{"method", "textDocument/publishDiagnostics"}}), 0u);
}

// An editor that does not take the refresh request is never sent one; its
// own next pull still gets the settled hints.
TEST(PulledDeadCodeE2E, WithoutRefreshSupportTheNextPullIsStillSettled) {
  TempDir dir;
  write_workspace(dir);
  LspSession editor(pulling_editor(dir, false));
  const std::string uri = dir.uri() + "/lib/Alpha.pm";
  editor.open(uri, alpha_text());
  const json first = pull(editor, uri, std::nullopt);
  ASSERT_TRUE(first.contains("result")) << first.dump();
  ASSERT_TRUE(editor.wait_for(index_ready()));
  // Whatever the index's threads do once it is ready is done within this.
  (void)editor.wait_for(kRefresh, std::chrono::milliseconds(500));
  const json second = pull(editor, uri, first["result"]["resultId"].get<std::string>());
  ASSERT_TRUE(second.contains("result")) << second.dump();
  // On a loaded machine the index may settle before the first pull is
  // answered: that answer is then the settled one and stays unchanged.
  if (dead_subs(first["result"]["items"]) == settled_hints()) {
    EXPECT_EQ(second["result"]["kind"], "unchanged") << second.dump();
  } else {
    ASSERT_EQ(second["result"]["kind"], "full");
    EXPECT_EQ(dead_subs(second["result"]["items"]), settled_hints());
  }
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
  EXPECT_EQ(editor.count_seen(kRefresh), 0u);
}

} // namespace pulled
} // namespace
