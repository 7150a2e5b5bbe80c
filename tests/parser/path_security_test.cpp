/*
 * Checks validate_workspace_path against real folders and links on disk: which paths it accepts,
 * and which error kind it gives for the rest. The fixture builds a new tree for each test, with a
 * workspace, two folders beside it and a link inside it that leads out. Calls pass the root as
 * built, while accepted results are compared with its canonical form, so the function must return
 * resolved paths.
 */
#include "parser/support/path_security.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace vandrel::parser {
namespace {
namespace fs = std::filesystem;
using PathKind = WorkspacePathError::Kind;

class PathSecurity : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's folders.
    base_ = fs::temp_directory_path() / ("vandrel-path-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "ws" / "lib");
    fs::create_directories(base_ / "outside");
    // The name begins with "ws", so a plain text prefix test would wrongly count it as inside the
    // workspace.
    fs::create_directories(base_ / "ws-sibling");
    std::ofstream(base_ / "ws" / "lib" / "Foo.pm") << "1;\n";
    std::ofstream(base_ / "outside" / "Secret.pm") << "1;\n";
    std::ofstream(base_ / "ws-sibling" / "X.pm") << "1;\n";
    fs::create_directory_symlink(base_ / "outside", base_ / "ws" / "link_out");
    // The temporary folder may itself lie behind a link. canonical() needs an existing path, so
    // this comes after the folders are made.
    root_ = fs::canonical(base_ / "ws");
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_, root_;
};

TEST_F(PathSecurity, AcceptsPathsInsideTheRoot) {
  auto existing = validate_workspace_path("lib/Foo.pm", base_ / "ws");
  ASSERT_TRUE(existing) << existing.error().display();
  EXPECT_EQ(*existing, root_ / "lib" / "Foo.pm");

  // New.pm does not exist, and the ".." stays within the root, so the path is accepted and
  // returned without it.
  auto missing = validate_workspace_path("lib/../lib/New.pm", base_ / "ws");
  ASSERT_TRUE(missing) << missing.error().display();
  EXPECT_EQ(*missing, root_ / "lib" / "New.pm");
}

TEST_F(PathSecurity, RefusesEscapes) {
  auto climb = validate_workspace_path("../outside/Nope.pm", base_ / "ws");
  ASSERT_FALSE(climb);
  EXPECT_EQ(climb.error().kind, PathKind::TraversalAttempt);
  EXPECT_EQ(climb.error().message, "Path attempts to escape workspace: ../outside/Nope.pm");

  auto via_link = validate_workspace_path("link_out/Secret.pm", base_ / "ws");
  ASSERT_FALSE(via_link);
  EXPECT_EQ(via_link.error().kind, PathKind::SymlinkOutsideWorkspace);

  // A file that does not exist yet behind the same link is refused too.
  auto new_via_link = validate_workspace_path("link_out/new.pm", base_ / "ws");
  ASSERT_FALSE(new_via_link);
  EXPECT_EQ(new_via_link.error().kind, PathKind::SymlinkOutsideWorkspace);

  auto abs_outside = validate_workspace_path(base_ / "outside" / "Secret.pm", base_ / "ws");
  ASSERT_FALSE(abs_outside);
  EXPECT_EQ(abs_outside.error().kind, PathKind::OutsideWorkspace);

  auto sibling = validate_workspace_path(base_ / "ws-sibling" / "X.pm", base_ / "ws");
  ASSERT_FALSE(sibling);
  EXPECT_EQ(sibling.error().kind, PathKind::OutsideWorkspace);

  // Also absolute and outside, but nothing exists there, so the kind is TraversalAttempt instead
  // of OutsideWorkspace.
  auto abs_missing = validate_workspace_path(base_ / "nowhere" / "X.pm", base_ / "ws");
  ASSERT_FALSE(abs_missing);
  EXPECT_EQ(abs_missing.error().kind, PathKind::TraversalAttempt);
  EXPECT_TRUE(abs_missing.error().message.starts_with("Invalid component in relative path: "));
}

TEST_F(PathSecurity, RejectsControlCharactersAndMissingRoots) {
  // Both the path and the root are bad; expecting InvalidCharacters fixes that the characters are
  // checked before the root.
  auto lf = validate_workspace_path("lib/a\nb.pm", base_ / "no-such-root");
  ASSERT_FALSE(lf);
  EXPECT_EQ(lf.error().kind, PathKind::InvalidCharacters);

  auto no_root = validate_workspace_path("lib/Foo.pm", base_ / "no-such-root");
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error().kind, PathKind::OutsideWorkspace);
  EXPECT_TRUE(no_root.error().message.starts_with("Workspace root not accessible: " + (base_ / "no-such-root").string() + " ("));
}

} // namespace
} // namespace vandrel::parser
