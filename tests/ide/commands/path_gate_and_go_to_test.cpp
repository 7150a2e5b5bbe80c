// The command path gate's texts, the project root and the two jumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ide/commands/go_to.hpp"
#include "ide/commands/path_gate.hpp"
#include "ide/commands/workspace_root.hpp"
#include "support/temp_dir.hpp"

namespace vandrel::ide::commands {
namespace {

namespace fs = std::filesystem;

// Each row is one argument resolved against a single root. The texts are compared whole, so a
// change of wording in a refusal fails here.
TEST(CommandPathGate, RefusalsAndAcceptance) {
  test_support::TempDir ws("gate");
  // The expected texts and paths are built from root, while the gate answers with resolved paths.
  // Without canonical() the rows would fail wherever the temporary folder is itself reached
  // through a link.
  const fs::path root = fs::canonical(ws.path());
  ws.write("lib/Foo.pm");
  // This file exists, so the refusal of its row comes from the two dots in its name and not from a
  // missing file.
  ws.write("a..b.pl");
  fs::create_symlink("/etc/hostname", root / "escape.pl");
  const std::vector<fs::path> roots = {root};
  // One slash and 4095 letters make 4096 bytes, exactly the maximum; the row with 4097 letters is
  // the shortest length that is refused.
  const std::string at_limit = "/" + std::string(4095, 'a');
  struct Row {
    std::string argument;
    std::string expected; // the refusal, or "" for acceptance
  } rows[] = {
      {root.string() + "/../etc/passwd", "Path traversal attempt detected: path contains '..' component"},
      {root.string() + "/a..b.pl", "Path traversal attempt detected: path contains '..' component"},
      {std::string(4097, 'a'), "Argument too long (4097 bytes, max 4096)"},
      {root.string() + "/lib", "Path is not a file: " + root.string() + "/lib"},
      {"/etc/hostname", "Path traversal detected: /etc/hostname is outside workspace boundaries"},
      // A link inside the root that leads out is judged by where it leads.
      {root.string() + "/escape.pl", "Path traversal detected: /etc/hostname is outside workspace boundaries"},
      {root.string() + "/nope.pl",
       "Failed to canonicalize path '" + root.string() + "/nope.pl': No such file or directory"},
      {"file://remote-host/x.pl", "Failed to parse file URI: file://remote-host/x.pl"},
      {root.string() + "/lib/Foo.pm", ""},
      {"file://" + root.string() + "/lib/Foo.pm", ""},
  };
  for (const auto& row : rows) {
    const auto got = resolve_command_path(roots, row.argument);
    if (row.expected.empty()) {
      // ASSERT leaves the test here on a refusal, so value() below is read only from a result that
      // holds one.
      ASSERT_TRUE(got) << row.argument << ": " << got.error();
      // Both accepted rows, the plain path and the file URI, name the same file, so one expected
      // path serves them. A new accepted row for another file would need its own.
      EXPECT_EQ(got.value(), root / "lib/Foo.pm");
    } else {
      ASSERT_FALSE(got) << row.argument;
      EXPECT_EQ(got.error(), row.expected) << row.argument;
    }
  }
  // 4096 bytes pass the length check (and fail later, as a path).
  const auto limit = resolve_command_path(roots, at_limit);
  ASSERT_FALSE(limit);
  // Only the reason is checked: the refusal has to be something other than the length, and its
  // exact text is left open.
  EXPECT_EQ(limit.error().find("Argument too long"), std::string::npos);
}

TEST(CommandWorkspaceRoot, MarkersAndFallbacks) {
  test_support::TempDir ws("root");
  const fs::path p = fs::canonical(ws.path());
  ws.write("proj/Makefile.PL");
  ws.write("proj/lib/A/B.pm");
  ws.write("plain/t/x.t");
  ws.write("plain/sub/lib/X.pm");
  // The source file lies under lib/, yet the answer is the folder of Makefile.PL, so a marker goes
  // before the lib/ and t/ fallback.
  EXPECT_EQ(find_workspace_root({}, p / "proj/lib/A/B.pm"), p / "proj");
  // The deepest folder holding lib/ or t/ when no marker is found.
  EXPECT_EQ(find_workspace_root({}, p / "plain/sub/lib/X.pm"), p / "plain/sub");
  // A configured root wins, as configured.
  EXPECT_EQ(find_workspace_root({p / "plain"}, p / "plain/sub/lib/X.pm"), p / "plain");
  // The file is outside the one configured root, and the result is empty. Once roots are
  // configured there is no fallback to the folder search that gave plain/sub above.
  EXPECT_EQ(find_workspace_root({p / "proj"}, p / "plain/sub/lib/X.pm"), std::nullopt);
}

TEST(GoToTest, CandidatesInOrder) {
  test_support::TempDir ws("gotest");
  const fs::path p = fs::canonical(ws.path());
  ws.write("lib/Foo/Bar.pm");
  ws.write("lib/Foo.pm");
  ws.write("t/foo_bar.t");
  auto found = go_to_test({p}, p / "lib/Foo/Bar.pm");
  EXPECT_TRUE(found.found);
  // The module name is the path below lib/ with the slashes turned into double colons; lowercased
  // and joined with an underscore it gives t/foo_bar.t.
  EXPECT_EQ(found.module, "Foo::Bar");
  EXPECT_EQ(found.path, p / "t/foo_bar.t");
  auto missing = go_to_test({p}, p / "lib/Foo.pm");
  EXPECT_FALSE(missing.found);
  // With a module name of one part the first three candidates are the same path, and the list
  // keeps the repeats. The comparison covers order and count, so dropping duplicates would fail
  // here.
  EXPECT_EQ(missing.candidates,
            (std::vector<fs::path>{p / "t/foo.t", p / "t/foo.t", p / "t/foo.t", p / "t/lib/Foo.t"}));
  // A test file has no module part.
  auto test_file = go_to_test({p}, p / "t/foo_bar.t");
  EXPECT_FALSE(test_file.found);
  EXPECT_TRUE(test_file.candidates.empty());
}

TEST(GoToImplementation, FirstUsedWorkspaceModule) {
  test_support::TempDir ws("goimpl");
  const fs::path p = fs::canonical(ws.path());
  ws.write("lib/My/Tool_Box.pm");
  ws.write("lib/My/Tool.pm");
  ws.write("lib/DBIx/Thing.pm");
  // The two version lines name no module, and vars has no file here. DBIx::Thing has a file in the
  // workspace and is still passed over, Test2::V0 has none, so My::Tool_Box is the first that
  // counts.
  const auto text = "use v5.36;\nuse 5.010;\nuse vars qw($x);\nuse DBIx::Thing;\nuse Test2::V0;\nuse My::Tool_Box;\n";
  const auto found = go_to_implementation({p}, p / "lib/My/Tool.pm", text);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->module, "My::Tool_Box");
  EXPECT_EQ(found->path, p / "lib/My/Tool_Box.pm");
  EXPECT_FALSE(go_to_implementation({p}, p / "lib/My/Tool.pm", "use strict;\nuse Nope::Here;\n"));
  // The name runs on through a non-ASCII letter, a digit and an underscore, and stops at the space
  // before the import list.
  EXPECT_EQ(leading_module_name("Foo::Bär_2 qw(x);"), "Foo::Bär_2");
}

} // namespace
} // namespace vandrel::ide::commands
