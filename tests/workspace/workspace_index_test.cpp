#include "workspace/index_coordinator.hpp"
#include "workspace/workspace_index.hpp"

#include <gtest/gtest.h>

namespace vandrel::workspace {
namespace {

TEST(WorkspaceIndex, FilesAreAttributedToTheLongestContainingFolder) {
  WorkspaceIndex index;
  index.set_workspace_folders({"file:///w/a", "file:///w/a/sub", "file:///w"});
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a/x.pm", "1;", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a/sub/y.pm", "1;", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/ab/z.pm", "1;", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///elsewhere/q.pm", "1;", 0));
  EXPECT_EQ(index.file("file:///w/a/x.pm")->folder_uri, "file:///w/a");
  EXPECT_EQ(index.file("file:///w/a/sub/y.pm")->folder_uri, "file:///w/a/sub");
  EXPECT_EQ(index.file("file:///w/ab/z.pm")->folder_uri, "file:///w");
  EXPECT_EQ(index.file("file:///elsewhere/q.pm")->folder_uri, std::nullopt);
  EXPECT_EQ(index.files_in_folder("file:///w/a"), std::vector<std::string>{"file:///w/a/x.pm"});
}

TEST(WorkspaceIndex, KeysNormaliseHostTrimAndDriveLetter) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation(" file://localhost/w/a.pm ", "1;", 0));
  EXPECT_TRUE(index.contains("file:///w/a.pm"));
  ASSERT_TRUE(index.index_file_with_generation("file:///C:/w/b.pm", "1;", 0));
  EXPECT_TRUE(index.contains("file:///c:/w/b.pm"));
  index.remove_file("file:///c:/w/b.pm");
  index.remove_file("file:///w/a.pm");
  EXPECT_EQ(index.counts().files, 0u);
  index.remove_file("file:///never/there.pm"); // no failure
}

TEST(WorkspaceIndex, AnEmptyUriIsRefused) {
  WorkspaceIndex index;
  EXPECT_FALSE(index.index_file_with_generation("   ", "1;", 0));
}

struct FakeClock {
  IndexClock::time_point t{std::chrono::seconds(1000)};
  IndexCoordinator::Now fn() {
    return [this] { return t; };
  }
};

TEST(IndexCoordinator, BuildingPhasesThenReady) {
  FakeClock clock;
  IndexCoordinator c({}, clock.fn());
  c.transition_to_scanning();
  c.update_scan_progress(64);
  c.transition_to_indexing(100);
  c.update_index_progress(40);
  auto b = std::get<Building>(c.state());
  EXPECT_EQ(b.phase, IndexPhase::Indexing);
  EXPECT_EQ(b.total, 100u);
  EXPECT_EQ(b.indexed, 40u);
  c.transition_to_ready(100, 7);
  EXPECT_TRUE(c.is_ready());
  // From Ready, a new scan starts a fresh Building with zero counts.
  c.transition_to_indexing(5);
  b = std::get<Building>(c.state());
  EXPECT_EQ(b.indexed, 0u);
  EXPECT_EQ(b.total, 5u);
}

TEST(IndexCoordinator, ProgressPastTheMaximumScanDurationDegrades) {
  FakeClock clock;
  IndexCoordinator c({}, clock.fn());
  c.transition_to_scanning();
  clock.t += std::chrono::milliseconds(30'001);
  c.update_index_progress(3);
  const auto d = std::get<Degraded>(c.state());
  EXPECT_EQ(std::get<ScanTimeout>(d.reason).elapsed_ms, 30'001u);
}

TEST(IndexCoordinator, ParseStormDegradesAndRecoversWhenAllParsesEnd) {
  IndexCoordinator c;
  c.transition_to_ready(0, 0);
  for (int i = 0; i < 10; ++i) c.notify_change();
  EXPECT_TRUE(c.is_ready());
  c.notify_change();
  EXPECT_EQ(std::get<ParseStorm>(std::get<Degraded>(c.state()).reason).pending_parses, 11u);
  for (int i = 0; i < 11; ++i) c.notify_parse_complete();
  EXPECT_EQ(std::get<Building>(c.state()).phase, IndexPhase::Idle);
  c.notify_parse_complete(); // never below zero
  EXPECT_EQ(c.pending_parses(), 0u);
}

TEST(IndexCoordinator, ReadyOverTheFileLimitDegrades) {
  IndexResourceLimits limits;
  limits.max_files = 2;
  IndexCoordinator c(limits);
  for (const char* u : {"file:///a.pm", "file:///b.pm", "file:///c.pm"}) {
    ASSERT_TRUE(c.index().index_file_with_generation(u, "1;", 0));
  }
  c.transition_to_ready(3, 0);
  EXPECT_EQ(std::get<ResourceLimit>(std::get<Degraded>(c.state()).reason).kind, ResourceKind::MaxFiles);
}

TEST(IndexCoordinator, DegradedCarriesTheReadySymbolCount) {
  IndexCoordinator c;
  c.transition_to_ready(1, 42);
  c.transition_to_degraded(IoError{"disk"});
  EXPECT_EQ(std::get<Degraded>(c.state()).symbol_count, 42u);
}

} // namespace
} // namespace vandrel::workspace
