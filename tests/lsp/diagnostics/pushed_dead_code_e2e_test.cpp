// End-to-end: dead code in the pushed set. A subroutine no file of the
// workspace calls is a hint in its own file; once another file calls it,
// it is not. A document opened while the workspace is still being indexed
// ends with the same hints on every run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "lsp/diagnostics/dead_code_workspace.hpp"
#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using vandrel::test::folder_initialize;
using vandrel::test::index_ready;
using vandrel::test::LspSession;
using vandrel::test::SessionOptions;
using vandrel::test_support::TempDir;

const std::string kFoo = "package Foo;\nuse strict;\nuse warnings;\nsub unused_sub { 1 }\n1;\n";

// The pushed set of lib/Foo.pm, opened once the workspace is indexed.
json foo_diagnostics(const TempDir& dir) {
  SessionOptions options;
  options.initialize = folder_initialize(dir.uri(), "w");
  options.args = {"--diagnostic-debounce-ms", "0"};
  LspSession editor(options);
  EXPECT_TRUE(editor.wait_for(index_ready()));
  const std::string uri = dir.uri() + "/lib/Foo.pm";
  editor.open(uri, kFoo);
  const auto pub = editor.next_publication(uri);
  EXPECT_TRUE(pub);
  return pub ? (*pub)["diagnostics"] : json::array();
}

const json* dead_sub(const json& diagnostics) {
  for (const auto& d : diagnostics)
    if (d["code"] == "dead-code-subroutine") return &d;
  return nullptr;
}

TEST(DiagnosticsDeadCodeE2E, UnusedSubroutineIsAHintUntilAnotherFileCallsIt) {
  {
    TempDir dir;
    dir.write("lib/Foo.pm", kFoo);
    const json diagnostics = foo_diagnostics(dir);
    const json* d = dead_sub(diagnostics);
    ASSERT_NE(d, nullptr) << diagnostics.dump();
    EXPECT_EQ((*d)["message"], "Unused subroutine: 'unused_sub'");
    EXPECT_EQ((*d)["severity"], 4);
    EXPECT_EQ((*d)["tags"], json::array({1}));
    EXPECT_EQ((*d)["range"]["start"]["line"], 3);
  }
  {
    TempDir dir;
    dir.write("lib/Foo.pm", kFoo);
    dir.write("bin/run.pl", "use strict;\nuse warnings;\nuse lib 'lib';\nuse Foo;\nFoo::unused_sub();\n");
    const json diagnostics = foo_diagnostics(dir);
    EXPECT_EQ(dead_sub(diagnostics), nullptr) << diagnostics.dump();
  }
}

using namespace vandrel::test::dead_code;

// The dead-code hints the editor holds for lib/Alpha.pm at the end of a
// session that opened it right after initialize, while the workspace was
// still being indexed.
std::set<std::string> alpha_hints_opened_early(const std::set<std::string>& settled) {
  TempDir dir;
  const std::string alpha = alpha_text();
  write_workspace(dir);
  SessionOptions options;
  options.initialize = folder_initialize(dir.uri(), "w");
  options.args = {"--diagnostic-debounce-ms", "0"};
  LspSession editor(options);
  const std::string uri = dir.uri() + "/lib/Alpha.pm";
  editor.open(uri, alpha);
  EXPECT_TRUE(editor.wait_for(index_ready()));
  // The settled set arrives, whenever the first one was computed.
  while (true) {
    const auto pub = editor.next_publication(uri);
    if (!pub) break;
    if (dead_subs((*pub)["diagnostics"]) == settled) break;
  }
  EXPECT_EQ(editor.shutdown_and_exit(), 0);
  // Nothing published later says otherwise.
  std::optional<std::set<std::string>> last;
  for (const auto& m : editor.seen())
    if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri)
      last = dead_subs(m["params"]["diagnostics"]);
  return last.value_or(std::set<std::string>{"(nothing published)"});
}

TEST(DiagnosticsDeadCodeE2E, OpenedWhileIndexingEndsWithTheSameHintsOnEveryRun) {
  const std::set<std::string> settled = settled_hints();
  for (int run = 0; run < 3; ++run) EXPECT_EQ(alpha_hints_opened_early(settled), settled) << "run " << run;
}

// The server leaves cleanly (status 0, and under the sanitizers no report)
// when the editor leaves while the index is still being filled and the
// open document's set is still to be published again.
TEST(DiagnosticsDeadCodeE2E, LeavingWhileIndexingEndsCleanly) {
  TempDir dir;
  const std::string alpha = alpha_text();
  write_workspace(dir);
  for (int run = 0; run < 3; ++run) {
    SessionOptions options;
    options.initialize = folder_initialize(dir.uri(), "w");
    options.args = {"--diagnostic-debounce-ms", "0"};
    LspSession editor(options);
    editor.open(dir.uri() + "/lib/Alpha.pm", alpha);
    EXPECT_EQ(editor.shutdown_and_exit(), 0) << "run " << run;
  }
}

} // namespace
