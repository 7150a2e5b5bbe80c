// Include-path resolution over a temporary workspace tree: search order,
// confinement, symbolic links, the time budget and the plain resolver.
#include "perl/modules/include_path_resolution.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vandrel::perl {
namespace {
namespace fs = std::filesystem;
using Status = ModuleUriResolution::Status;
using namespace std::chrono_literals;

// An hour is far more than these lookups take, so time cannot decide the result of a test that
// uses this budget.
constexpr auto kBudget = std::chrono::nanoseconds(std::chrono::hours(1));

// Gives each test its own directory tree. The workspace is a subdirectory of the base, which
// leaves room beside it for directories that lie outside the workspace yet are still removed with
// the base.
class IncludePath : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run at the same time out of each
    // other's trees.
    base_ = fs::temp_directory_path() / ("vandrel-inc-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a tree left by a run that was cut short is cleared
    // first; old files would change which candidate wins.
    fs::remove_all(base_);
    fs::create_directories(base_);
    // The resolver answers canonical paths, and the temporary directory may itself be reached
    // through a link. Without this step the expected URLs could differ from the answers. The
    // directory must exist by now, because canonical fails on a missing path.
    base_ = fs::canonical(base_);
    ws_ = base_ / "ws";
    fs::create_directories(ws_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // The stream is a temporary that is closed at the end of its statement, so the file is on disk
  // when the method returns.
  void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "1;\n";
  }
  // Does no percent-encoding. A test whose path needs it must pass the encoded spelling, as
  // WorkspaceRootForms does with "my%20ws".
  std::string url(const fs::path& p) const { return "file://" + p.string(); }

  ModuleUriResolution resolve(std::string_view module, const std::vector<IncRoot>& roots,
                              std::vector<std::string> ws_roots = {}, std::vector<std::string> held = {}) {
    // An empty list stands for the fixture's workspace. A test that wants no workspace root at all
    // therefore has to call the resolver directly.
    if (ws_roots.empty()) ws_roots.push_back(url(ws_));
    return resolve_module_uri_with_effective_inc(module, held, ws_roots, roots, kBudget);
  }

  fs::path base_, ws_;
};

TEST_F(IncludePath, HeldDocumentsMatchByTextAlone) {
  const std::vector<std::string> held = {"file:///w/lib/MyFoo/Bar.pm", "file:///w/lib/Foo/Bar.pm",
                                         "file:///C:/w/lib/Foo\\Bar.pm"};
  // Found with no roots at all and a zero budget: this step has no time check.
  auto r = resolve_module_uri_with_effective_inc("Foo::Bar", held, {}, {}, 0ns);
  // The first entry ends in "Foo/Bar.pm" too, but the match would start in the middle of "MyFoo",
  // so it is skipped. The second and third both fit, and the earlier one is the answer.
  EXPECT_EQ(r, ModuleUriResolution::found("file:///w/lib/Foo/Bar.pm"));

  // The Windows-style URI comes back exactly as given.
  const std::vector<std::string> windows = {"file:///C:/w/lib/Foo\\Bar.pm"};
  r = resolve_module_uri_with_effective_inc("Foo'Bar", windows, {}, {}, 0ns);
  EXPECT_EQ(r, ModuleUriResolution::found("file:///C:/w/lib/Foo\\Bar.pm"));

  // The near miss on its own, to show that it is refused and not merely outranked by a better
  // entry.
  const std::vector<std::string> glued = {"file:///w/lib/MyFoo/Bar.pm"};
  r = resolve_module_uri_with_effective_inc("Foo::Bar", glued, {}, {}, 0ns);
  EXPECT_EQ(r.status, Status::NotFound);

  // A document that equals the relative path as a whole needs no separator in front of the match.
  const std::vector<std::string> exact = {"Foo/Bar.pm"};
  r = resolve_module_uri_with_effective_inc("Foo::Bar", exact, {}, {}, 0ns);
  EXPECT_EQ(r, ModuleUriResolution::found("Foo/Bar.pm"));
}

// Roots are searched in two groups, with relative roots first and order used only inside a group.
// The interpreter's startup directories belong to the absolute group here.
TEST_F(IncludePath, RelativeRootsComeBeforeAbsoluteOnesWhateverTheirOrder) {
  const fs::path system = base_ / "system";
  const fs::path vendor = base_ / "vendor";
  touch(system / "Foo" / "Bar.pm");
  touch(vendor / "Foo" / "Bar.pm");
  const std::vector<IncRoot> roots = {
      {vendor.string(), "use-lib-lexical", 0, IncRootKind::Absolute},
      {system.string(), "interpreter-startup-inc", 1, IncRootKind::InterpreterStartup},
      {"lib", "workspace-include-paths", 5, IncRootKind::WorkspaceRelative},
  };
  // Only absolute roots have the file: the lowest order among them wins.
  EXPECT_EQ(resolve("Foo::Bar", roots), ModuleUriResolution::found(url(vendor / "Foo" / "Bar.pm")));

  // The workspace copy wins once it exists, although its order is highest.
  touch(ws_ / "lib" / "Foo" / "Bar.pm");
  EXPECT_EQ(resolve("Foo::Bar", roots), ModuleUriResolution::found(url(ws_ / "lib" / "Foo" / "Bar.pm")));
}

TEST_F(IncludePath, RelativeRootsFollowOrderThenGivenOrder) {
  touch(ws_ / "a" / "M.pm");
  touch(ws_ / "b" / "M.pm");
  touch(ws_ / "M.pm");
  std::vector<IncRoot> roots = {
      {"a", "x", 2, IncRootKind::WorkspaceRelative},
      {"b", "x", 1, IncRootKind::LexicalRelative},
  };
  // b has order 1 and a has order 2, so b is tried first although it is listed second.
  EXPECT_EQ(resolve("M", roots), ModuleUriResolution::found(url(ws_ / "b" / "M.pm")));
  roots[1].order = 2; // equal orders keep their given order
  EXPECT_EQ(resolve("M", roots), ModuleUriResolution::found(url(ws_ / "a" / "M.pm")));
  // "./" names the workspace directory itself, and the answer shows no trace of the dot.
  const std::vector<IncRoot> dot = {{"./", "x", 0, IncRootKind::WorkspaceRelative}};
  EXPECT_EQ(resolve("M", dot), ModuleUriResolution::found(url(ws_ / "M.pm")));
}

TEST_F(IncludePath, ConfinesRelativeRootsToTheWorkspace) {
  touch(base_ / "outside" / "Foo" / "Bar.pm");
  // Seen from the workspace this leads to the file just created, so NotFound comes from the
  // confinement rule and not from a missing file.
  const std::vector<IncRoot> escaping = {{"../outside", "x", 0, IncRootKind::WorkspaceRelative}};
  EXPECT_EQ(resolve("Foo::Bar", escaping).status, Status::NotFound);

  // The very same directory is accepted as an absolute root, since only relative roots are held to
  // the workspace.
  const std::vector<IncRoot> absolute = {{(base_ / "outside").string(), "x", 0, IncRootKind::Absolute}};
  EXPECT_EQ(resolve("Foo::Bar", absolute), ModuleUriResolution::found(url(base_ / "outside" / "Foo" / "Bar.pm")));

  // A link inside the workspace to a directory outside it is refused too.
  fs::create_directory_symlink(base_ / "outside", ws_ / "out");
  // The path "ws/out" looks as if it were inside the workspace, so comparing the text would not be
  // enough; what counts is where the link leads.
  const std::vector<IncRoot> linked_out = {{"out", "x", 0, IncRootKind::WorkspaceRelative}};
  EXPECT_EQ(resolve("Foo::Bar", linked_out).status, Status::NotFound);
}

TEST_F(IncludePath, SymlinkedRootInsideTheWorkspaceAnswersTheCanonicalTarget) {
  touch(ws_ / "real" / "Foo" / "Bar.pm");
  fs::create_directory_symlink(ws_ / "real", ws_ / "lib");
  const std::vector<IncRoot> roots = {{"lib", "x", 0, IncRootKind::WorkspaceRelative}};
  // The answer names "real" and not "lib": the link is resolved, so a file reached through
  // different links has one URI.
  EXPECT_EQ(resolve("Foo::Bar", roots), ModuleUriResolution::found(url(ws_ / "real" / "Foo" / "Bar.pm")));
}

TEST_F(IncludePath, DirectoriesAreNoModuleFiles) {
  // Makes a directory whose name is that of the module file, so a mere test for existence would
  // accept it.
  fs::create_directories(ws_ / "lib" / "Foo" / "Bar.pm");
  const std::vector<IncRoot> roots = {{"lib", "x", 0, IncRootKind::WorkspaceRelative}};
  EXPECT_EQ(resolve("Foo::Bar", roots).status, Status::NotFound);
  // The plain resolver accepts anything that exists.
  const std::vector<std::string> paths = {"lib"};
  EXPECT_EQ(resolve_module_path(ws_, "Foo::Bar", paths), ws_ / "lib" / "Foo/Bar.pm");
}

TEST_F(IncludePath, WorkspaceRootForms) {
  touch(ws_ / "lib" / "Foo" / "Bar.pm");
  const std::vector<IncRoot> roots = {{"lib", "x", 0, IncRootKind::WorkspaceRelative}};
  const auto expected = ModuleUriResolution::found(url(ws_ / "lib" / "Foo" / "Bar.pm"));
  // All of these name the same local directory: loopback hosts count as no host, the scheme
  // ignores case, and white space around the text is trimmed.
  const std::vector<std::string> found_forms = {
      url(ws_),
      "file://localhost" + ws_.string(),
      "file://127.0.0.1" + ws_.string(),
      "file://[::1]" + ws_.string(),
      "  " + url(ws_) + "\n",
      ws_.string(), // a plain path
      "FILE://" + ws_.string(),
  };
  for (const auto& root : found_forms) EXPECT_EQ(resolve("Foo::Bar", roots, {root}), expected) << root;

  // A foreign host is not mapped to the local path. The blank roots reach the resolver as lists
  // with one element, so the default in resolve does not replace them.
  const std::vector<std::string> missing_forms = {"file://server" + ws_.string(), "", "   "};
  for (const auto& root : missing_forms) EXPECT_EQ(resolve("Foo::Bar", roots, {root}).status, Status::NotFound) << root;

  // Percent-encoded directory names are decoded.
  fs::create_directories(base_ / "my ws");
  touch(base_ / "my ws" / "lib" / "Foo" / "Bar.pm");
  // The root is decoded to find "my ws" on disk, and the answer is encoded again, which is why the
  // expected path is spelled with %20.
  EXPECT_EQ(resolve("Foo::Bar", roots, {"file://" + (base_ / "my%20ws").string()}),
            ModuleUriResolution::found(url(base_ / "my%20ws" / "lib" / "Foo" / "Bar.pm")));
}

// A clock that moves one millisecond per reading.
std::chrono::steady_clock::time_point ticking_clock() {
  // The time is kept between calls and is not reset for the next lookup. Only differences between
  // readings matter, so later lookups still see 1 ms, 2 ms and so on after their own start.
  static std::chrono::steady_clock::time_point t{};
  t += 1ms;
  return t;
}
std::chrono::steady_clock::time_point frozen_clock() { return std::chrono::steady_clock::time_point{}; }

TEST_F(IncludePath, TimeBudgetIsCheckedBetweenCandidates) {
  // Only the last root has the file, so the search has to pass the checks for a and b first.
  touch(ws_ / "c" / "M.pm");
  const std::vector<IncRoot> roots = {
      {"a", "x", 0, IncRootKind::WorkspaceRelative},
      {"b", "x", 1, IncRootKind::WorkspaceRelative},
      {"c", "x", 2, IncRootKind::WorkspaceRelative},
  };
  // The cases below need their own budget and clock, which resolve does not offer, so the
  // workspace list is built by hand.
  const std::vector<std::string> ws = {url(ws_)};
  // Readings: start, before the root, before a, b, c -> 4 ms elapsed at c.
  auto r = resolve_module_uri_with_effective_inc("M", {}, ws, roots, 4ms, &ticking_clock);
  // Exactly 4 ms have passed at c, and a budget that is just used up is still good; only more than
  // the budget times out.
  EXPECT_EQ(r.status, Status::Found);
  r = resolve_module_uri_with_effective_inc("M", {}, ws, roots, 3ms, &ticking_clock);
  // At c the elapsed 4 ms exceed 3 ms, so the search stops just before the candidate that exists.
  EXPECT_EQ(r.status, Status::TimedOut);

  // Zero budget: times out at the first check unless no time passed at all.
  r = resolve_module_uri_with_effective_inc("M", {}, ws, roots, 0ns, &ticking_clock);
  EXPECT_EQ(r.status, Status::TimedOut);
  r = resolve_module_uri_with_effective_inc("M", {}, ws, roots, 0ns, &frozen_clock);
  // With the frozen clock the elapsed time stays 0, which does not exceed a budget of 0, so the
  // search runs to its end.
  EXPECT_EQ(r.status, Status::Found);

  // No roots at all: no time check, so never TimedOut.
  r = resolve_module_uri_with_effective_inc("M", {}, {}, {}, 0ns, &ticking_clock);
  EXPECT_EQ(r.status, Status::NotFound);

  EXPECT_EQ(resolution_budget_from_millis(50), 50ms);
  // This many milliseconds do not fit in the nanosecond count, so the result is clamped to the
  // maximum and does not wrap to a small or negative budget.
  EXPECT_EQ(resolution_budget_from_millis(UINT64_MAX), std::chrono::nanoseconds::max());
}

TEST_F(IncludePath, ResolveModulePathSearchesThenFallsBack) {
  const std::vector<std::string> paths = {".", "lib"};
  EXPECT_EQ(resolve_module_path(ws_, "Foo::Bar", paths), ws_ / "lib" / "Foo/Bar.pm"); // fallback, missing

  touch(ws_ / "lib" / "Foo" / "Bar.pm");
  EXPECT_EQ(resolve_module_path(ws_, "Foo::Bar", paths), ws_ / "lib" / "Foo/Bar.pm");
  touch(ws_ / "Foo" / "Bar.pm");
  // Both files exist now, and "." stands before "lib" in the list, so the list order decides.
  EXPECT_EQ(resolve_module_path(ws_, "Foo::Bar", paths), ws_ / "Foo/Bar.pm");

  touch(base_ / "outside" / "X.pm");
  const std::vector<std::string> escaping = {"../outside"};
  // The refused path leaves nothing to search, yet "lib" is answered although the list does not
  // name it: the fallback is fixed and the file need not exist.
  EXPECT_EQ(resolve_module_path(ws_, "X", escaping), ws_ / "lib" / "X.pm");
  const std::vector<std::string> absolute = {(base_ / "outside").string()};
  EXPECT_EQ(resolve_module_path(ws_, "X", absolute), base_ / "outside" / "X.pm");
}

// The key is made from the text alone. Dot segments, inner double slashes and letter case stay, so
// "./a/../b" and "./b" are different keys for one directory. A byte that is not valid UTF-8
// becomes the three bytes of U+FFFD.
TEST(NormalizedIncKey, KeepsEverythingButSeparatorsAndTrailingSlashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\perl\\lib\\", "C:/perl/lib"}, {"/usr/lib//", "/usr/lib"}, {"/", "/"},
      {"//", ""},                          {"./a/../b", "./a/../b"},  {"/A//b/", "/A//b"},
      {"/bad\xFF", "/bad\xEF\xBF\xBD"},
  };
  for (const auto& [in, key] : cases) EXPECT_EQ(normalized_inc_key(in), key) << in;
}

} // namespace
} // namespace vandrel::perl
