// The replayed lookup's facts: which names are looked for at all, and the
// candidates each include root yields, probed only inside that root.
#include <gtest/gtest.h>

#include "ide/reports/missing_module_lookup.hpp"
#include "support/temp_dir.hpp"

namespace vandrel::ide::reports {
namespace {

// Pins which strings pass as module names and how a name becomes a relative path, then checks the
// candidate path and flags that include roots give for that path. The first test is pure string
// work, while the second needs real files because it checks `exists`. Results are read by index in
// the order of `context.entries`, so a new entry belongs at the end or the indexes below must move
// with it.
TEST(MissingModuleLookupFacts, ModuleNames) {
  for (const char* good : {"Foo", "Foo::Bar", "Foo::Bar::Baz", "_x", "Foo::123", "A::b_c", "Caf\xc3\xa9::X"})
    EXPECT_TRUE(is_lookup_module_name(good)) << good;
  // Bytes matter as well as punctuation: valid UTF-8 letters pass above, while a stray 0xff is
  // refused. A later segment may start with a digit, as `Foo::123` shows.
  for (const char* bad : {"", "::Foo", "Foo::", "Foo::::Bar", "../../etc/x", "/etc/passwd", "Foo/Bar", "Foo.pm",
                          "Foo Bar", "5.010", "Foo'Bar", "Foo:Bar", "C:\\x", "Foo::\xff"})
    EXPECT_FALSE(is_lookup_module_name(bad)) << bad;
  EXPECT_EQ(expected_relative_path("Foo::Bar"), "Foo/Bar.pm");
  EXPECT_EQ(expected_relative_path("Foo"), "Foo.pm");
}

TEST(MissingModuleLookupFacts, CandidatesStayInTheirRoot) {
  test_support::TempDir outer("vandrel-lookup");
  outer.write("ws/lib/Foo/Bar.pm", "package Foo::Bar;\n1;\n");
  // The file really exists, so the false `exists` expected for `../outside` cannot come from a
  // file that is merely absent.
  outer.write("outside/Foo/Bar.pm", "package Foo::Bar;\n1;\n"); // beside the workspace
  outer.write("abs/Foo/Bar.pm", "package Foo::Bar;\n1;\n");
  const std::filesystem::path ws = outer / "ws";
  config::EffectiveIncContext context;
  context.workspace_root = ws;
  context.entries = {
      {"lib", "workspace-include-paths", 0, perl::IncRootKind::WorkspaceRelative},
      {"../outside", "workspace-include-paths", 1, perl::IncRootKind::WorkspaceRelative},
      {".", "use-lib-lexical", 2, perl::IncRootKind::LexicalRelative},
      {(outer / "abs").string(), "perl5lib-env", 3, perl::IncRootKind::Perl5Lib},
      {"/nowhere", "someone-else", 4, perl::IncRootKind::InterpreterStartup},
  };
  const std::vector<std::filesystem::path> roots = {ws};
  const auto out = lookup_roots(context, "Foo/Bar.pm", roots);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].candidates[0].path, (ws / "lib/Foo/Bar.pm").string());
  EXPECT_TRUE(out[0].candidates[0].exists);
  EXPECT_TRUE(out[0].candidates[0].inside_workspace);
  EXPECT_EQ(out[0].source, "workspace includePaths");
  // A relative root that climbs out of the workspace is listed, not probed.
  EXPECT_EQ(out[1].candidates[0].path, (ws / "../outside/Foo/Bar.pm").string());
  EXPECT_FALSE(out[1].candidates[0].exists);
  // The root `.` adds no segment of its own to the path, whereas the `..` of entry 1 stays in its
  // path as written.
  EXPECT_EQ(out[2].candidates[0].path, (ws / "Foo/Bar.pm").string());
  EXPECT_EQ(out[2].source, "use lib");
  EXPECT_EQ(out[2].kind, "file_local_lexical");
  // An absolute root outside the workspace is still probed; the limit seen for entry 1 concerns
  // relative roots.
  EXPECT_TRUE(out[3].candidates[0].exists);
  EXPECT_FALSE(out[3].candidates[0].inside_workspace);
  EXPECT_EQ(out[3].source, "PERL5LIB");
  // An unrecognised source tag gets a fallback wording, while `kind` still follows the
  // `IncRootKind`.
  EXPECT_EQ(out[4].source, "unknown @INC source");
  EXPECT_EQ(out[4].kind, "interpreter_startup");
  EXPECT_TRUE(dot_or_workspace_root_caveat(context));
  // Index 2 is the `.` entry. Without it no remaining root is the workspace root itself, so the
  // caveat goes away.
  context.entries.erase(context.entries.begin() + 2);
  EXPECT_FALSE(dot_or_workspace_root_caveat(context));
  // The trailing slash makes this differ from `ws` as a string, so the check has to compare paths
  // more loosely than by plain text.
  context.entries.push_back({ws.string() + "/", "workspace-include-paths", 9, perl::IncRootKind::Absolute});
  EXPECT_TRUE(dot_or_workspace_root_caveat(context));
}

} // namespace
} // namespace vandrel::ide::reports
