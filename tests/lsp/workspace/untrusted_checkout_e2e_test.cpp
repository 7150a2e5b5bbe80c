// End-to-end: opening a checkout that names programs for the server's tools
// to run. A checkout is untrusted, so opening it as a workspace folder (which
// lists its files through git and reads its profiles) runs none of them.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using vandrel::test::folder_initialize;
using vandrel::test::index_ready;
using vandrel::test::LspSession;
using vandrel::test_support::TempDir;

TEST(UntrustedCheckoutE2E, OpeningTheFolderRunsNoProgramItNames) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not installed";
  TempDir ws;
  TempDir elsewhere;
  const fs::path marker = elsewhere / "ran";
  ASSERT_EQ(std::system(("cd '" + ws.str() + "' && git init -q").c_str()), 0);
  ws.write("lib/A.pm", "package A;\nsub f { 1 }\n1;\n");
  ws.script("hook.sh", "touch '" + marker.string() + "'\n");
  ws.script("git", "touch '" + marker.string() + "'\nexit 1\n");
  ws.write(".git/config", "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tfsmonitor = ./hook.sh\n");
  // A PATH with an empty entry (the working directory, where git runs).
  const char* path = std::getenv("PATH");
  const std::string hostile_path = std::string(":") + (path ? path : "/usr/bin:/bin");
  {
    LspSession editor(folder_initialize(ws.uri(), "ws"), {{"PATH", hostile_path}});
    ASSERT_TRUE(editor.wait_for(index_ready()))
        << "the folder was indexed";
  }
  EXPECT_FALSE(fs::exists(marker));
  // The hook is live: git asked plainly runs it.
  ASSERT_EQ(std::system(("cd '" + ws.str() + "' && /usr/bin/env git ls-files >/dev/null 2>&1").c_str()), 0);
  EXPECT_TRUE(fs::exists(marker));
}

} // namespace
