// End-to-end: dead code in the pushed set. A subroutine no file of the
// workspace calls is a hint in its own file; once another file calls it,
// it is not.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

} // namespace
