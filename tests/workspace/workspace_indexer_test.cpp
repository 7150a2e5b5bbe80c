/*
 * Runs the workspace indexer over files in a temporary tree, then checks what it reported and what
 * ended up in the index. Harness connects a coordinator and an indexer through callbacks that read
 * its fields and write to a Recorder, so a test shapes a run by setting folders, limits, denied
 * names, open buffers or the clock. The usual order is add_folder(), files(), make(), start(); in
 * a synchronous run the results can be checked as soon as start() returns. Two tests put their own
 * indexer on the harness's coordinator to use options or callbacks that make() does not offer.
 */
#include "workspace/coordinator/workspace_indexer.hpp"

#include "base/uri.hpp"
#include "temp_tree.hpp"
#include "workspace/discovery/text_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace vandrel::workspace {
namespace {
namespace fs = std::filesystem;
using testing::TempTree;

// Everything the run reported, in order.
struct Recorder {
  // Taken by add() and by the index_ready callback, because a run started with synchronous = false
  // can report from another thread.
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<bool> ready;
  std::vector<std::string> published;
  std::vector<std::string> cleared;
  int warnings = 0;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
};

// The callbacks capture `this`, so a Harness has to stay where it was built. They look up folders,
// denied, open and between_slices when called, which lets a test change these after make() and
// before the next start().
struct Harness {
  TempTree tree;
  std::vector<IndexingFolder> folders;
  bool progress = true;
  std::set<std::string> denied; // file names that fail with permission denied
  IndexResourceLimits limits;
  IndexClock::time_point now{std::chrono::seconds(100)};
  // Zero freezes time, so a time budget measured on this clock cannot run out unless a test sets a
  // tick.
  IndexClock::duration tick{0}; // how far the clock moves per reading
  Recorder rec;
  std::function<void()> between_slices;
  std::map<std::string, OpenBuffer> open; // editor buffers by URI
  std::shared_ptr<IndexCoordinator> coordinator;
  // Declared last and so destroyed first, while the recorder, buffers and coordinator its
  // callbacks use still exist.
  std::unique_ptr<WorkspaceIndexer> indexer;

  // Builds a new coordinator, and with it an empty index, then a new indexer on top. Set limits
  // before calling this, as they are handed to the coordinator here.
  void make(bool synchronous = true) {
    // The coordinator and the indexer get copies of this lambda but share `now`, so a reading by
    // either one moves time for both. The tick is added first: with a 60 ms tick the first reading
    // is 100.06 s.
    auto clock = [this] {
      now += tick;
      return now;
    };
    coordinator = std::make_shared<IndexCoordinator>(limits, clock);
    IndexingCallbacks cb;
    cb.folders = [this] { return folders; };
    cb.open_buffer = [this](std::string_view uri) -> std::optional<OpenBuffer> {
      const auto it = open.find(std::string(uri));
      if (it == open.end()) return std::nullopt;
      return it->second;
    };
    cb.progress_supported = [this] { return progress; };
    // A fixed id, which the tests see again as "create 7".
    cb.next_request_id = [] { return 7; };
    cb.progress_create = [this](std::int32_t id) { rec.add("create " + std::to_string(id)); };
    cb.progress_begin = [this] { rec.add("begin"); };
    cb.progress_report = [this](std::size_t i, std::size_t n) {
      rec.add("report " + std::to_string(i) + "/" + std::to_string(n));
    };
    cb.progress_end = [this](std::string_view m) { rec.add("end " + std::string(m)); };
    cb.index_ready = [this](bool r) {
      std::lock_guard lock(rec.mutex);
      rec.ready.push_back(r);
    };
    cb.permission_warning = [this] { ++rec.warnings; };
    cb.publish_unreadable = [this](std::string_view uri, std::string_view) { rec.published.emplace_back(uri); };
    cb.clear_unreadable = [this](std::string_view uri) { rec.cleared.emplace_back(uri); };
    IndexingOptions opts;
    opts.now = clock;
    opts.synchronous = synchronous;
    // Wrapped rather than copied, so a test may set between_slices after make(). The check is
    // needed because calling an empty std::function throws.
    opts.between_slices = [this] {
      if (between_slices) between_slices();
    };
    opts.read_file = [this](const fs::path& p) -> base::Result<std::string, std::error_code> {
      // Matches the bare file name, so a denied name fails in whichever folder it appears. The
      // file on disk keeps its real permissions.
      if (denied.count(p.filename().string())) return base::Err(std::make_error_code(std::errc::permission_denied));
      return read_text_with_encoding_fallback(p);
    };
    indexer = std::make_unique<WorkspaceIndexer>(coordinator, std::move(cb), std::move(opts));
  }

  void add_folder(const std::string& sub) {
    fs::create_directories(tree.root() / sub);
    folders.push_back({*base::absolute_path_to_file_url(tree.root() / sub), std::nullopt, {}});
  }
  // Counting from 1000 keeps the names equally long, so they sort in numeric order: n = 130 gives
  // F1000.pm to F1129.pm.
  void files(const std::string& sub, int n) {
    for (int i = 0; i < n; ++i) tree.write(sub + "/F" + std::to_string(1000 + i) + ".pm");
  }
  // Uses the same conversion as add_folder(), so the result can serve as a key in `open` and be
  // compared with URIs the indexer reports.
  std::string uri_of(const std::string& rel) { return *base::absolute_path_to_file_url(tree.root() / rel); }
};

TEST(WorkspaceIndexer, ReportsEveryFiftyIndexedFilesAndEndsReady) {
  Harness h;
  h.add_folder("w");
  h.files("w", 130);
  for (int i = 0; i < 10; ++i) h.denied.insert("F" + std::to_string(1000 + i) + ".pm");
  h.make();
  EXPECT_TRUE(h.indexer->start());
  // The total of 130 includes the ten denied files, while file_count below is 120 because only
  // files that were read get indexed. The next multiple of fifty, 150, is never reached.
  EXPECT_EQ(h.rec.events, (std::vector<std::string>{"create 7", "begin", "report 50/130", "report 100/130",
                                                     "end Indexing complete"}));
  EXPECT_EQ(h.rec.ready, std::vector<bool>{true});
  const auto ready = std::get<Ready>(h.coordinator->state());
  EXPECT_EQ(ready.file_count, 120u);
  // Ten files fail but the user is warned once; the individual failures show up in `published`.
  EXPECT_EQ(h.rec.warnings, 1);
  EXPECT_EQ(h.rec.published.size(), 10u);
  EXPECT_FALSE(h.indexer->in_progress());
}

TEST(WorkspaceIndexer, WithoutProgressSupportOnlyReadinessIsReported) {
  Harness h;
  h.progress = false;
  h.add_folder("w");
  // Sixty files pass the fifty mark, so a progress report would be due if the client supported
  // progress.
  h.files("w", 60);
  h.make();
  h.indexer->start();
  EXPECT_TRUE(h.rec.events.empty());
  EXPECT_EQ(h.rec.ready, std::vector<bool>{true});
}

TEST(WorkspaceIndexer, NoFoldersMeansNoRun) {
  Harness h;
  h.make();
  // A false return means that no run took place, so index_ready is not called either.
  EXPECT_FALSE(h.indexer->start());
  EXPECT_TRUE(h.rec.events.empty());
  EXPECT_TRUE(h.rec.ready.empty());
}

TEST(WorkspaceIndexer, AWorkspaceOfExactlyTheFileLimitIsComplete) {
  Harness h;
  h.limits.max_files = 5;
  h.add_folder("w");
  h.files("w", 5);
  h.make();
  h.indexer->start();
  EXPECT_EQ(h.rec.ready, std::vector<bool>{true});
  EXPECT_TRUE(h.coordinator->is_ready());
  // Reaching the limit is not an early exit; it takes one more file to cause that, as the next
  // test shows.
  EXPECT_EQ(h.coordinator->instrumentation().early_exits(ScanStopReason::FileLimit), 0u);
}

TEST(WorkspaceIndexer, TheFileBeyondTheLimitStopsDiscovery) {
  Harness h;
  h.limits.max_files = 5;
  h.add_folder("a");
  h.add_folder("b");
  // Folder a alone exceeds the limit of 5, so its sixth file ends discovery. The five files
  // already found are still indexed, and the state becomes Degraded instead of Ready.
  h.files("a", 6);
  h.files("b", 3);
  h.make();
  h.indexer->start();
  EXPECT_EQ(h.rec.ready, std::vector<bool>{false});
  EXPECT_EQ(h.rec.events.back(), "end Indexing stopped early");
  const auto d = std::get<Degraded>(h.coordinator->state());
  EXPECT_EQ(std::get<ResourceLimit>(d.reason).kind, ResourceKind::MaxFiles);
  EXPECT_EQ(h.coordinator->index().counts().files, 5u);
  const auto exit = h.coordinator->instrumentation().last_early_exit();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->reason, ScanStopReason::FileLimit);
  EXPECT_EQ(exit->found, 5u);
}

TEST(WorkspaceIndexer, AnOpenBufferWinsOverTheFileOnDisk) {
  Harness h;
  h.add_folder("w");
  h.tree.write("w/Open.pm", "sub on_disk {}\n");
  h.tree.write("w/Closed.pm", "sub closed {}\n");
  h.open[h.uri_of("w/Open.pm")] = OpenBuffer{"\n\nsub in_buffer {}\n", 7};
  h.make();
  h.indexer->start();
  const auto symbols = h.coordinator->index().file_symbols(h.uri_of("w/Open.pm"));
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].name, "in_buffer");
  EXPECT_EQ(symbols[0].range.start.line, 2u);
  EXPECT_EQ(h.coordinator->index().file(h.uri_of("w/Open.pm"))->generation, 7u);
  EXPECT_EQ(h.coordinator->index().file_symbols(h.uri_of("w/Closed.pm")).at(0).name, "closed");
}

// The same files on one thread and on many give the same index.
TEST(WorkspaceIndexer, OneThreadOrManyGiveTheSameIndex) {
  Harness h;
  h.add_folder("w");
  // Sub names repeat through i % 7, so f3 is defined in six packages (M3, M10, M17 and so on to
  // M38). Merging results from several threads therefore has to deal with names shared between
  // files.
  for (int i = 0; i < 40; ++i)
    h.tree.write("w/M" + std::to_string(i) + ".pm", "package M" + std::to_string(i) + ";\nsub f" + std::to_string(i % 7) +
                                                        " { my $x = shift; g($x) }\nour $V = " + std::to_string(i) + ";\n");
  std::vector<std::vector<std::string>> answers;
  for (unsigned threads : {1u, 6u}) {
    // Called for its fresh coordinator; without it the second pass would start from the index
    // filled by the first.
    h.make();
    // `make` keeps the options it was given; rebuild the indexer with the thread count.
    IndexingCallbacks cb;
    cb.folders = [&] { return h.folders; };
    IndexingOptions opts;
    opts.synchronous = true;
    opts.threads = threads;
    h.indexer = std::make_unique<WorkspaceIndexer>(h.coordinator, std::move(cb), std::move(opts));
    h.indexer->start();
    auto& index = h.coordinator->index();
    std::vector<std::string> lines;
    for (const auto& s : index.all_symbols())
      lines.push_back(s.uri + "|" + s.name + "|" + s.qualified_name.value_or("-") + "|" + std::to_string(s.range.start.byte));
    for (const char* name : {"g", "f3", "$V", "M5::f5", "main::g"}) {
      for (const auto& l : index.find_references(name))
        lines.push_back(std::string(name) + ">" + l.uri + ":" + std::to_string(l.range.start.byte));
      // The count is recorded even when there are no references, so a name with no hits is
      // compared too.
      lines.push_back(std::string(name) + "#" + std::to_string(index.count_usages(name)));
    }
    // The order of answers may differ between the runs; only their content has to agree.
    std::sort(lines.begin(), lines.end());
    answers.push_back(std::move(lines));
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0].empty());
  EXPECT_EQ(answers[0], answers[1]);
}

TEST(WorkspaceIndexer, ALongRunGoesOnInLaterSlicesUntilEveryFileIsIndexed) {
  Harness h;
  h.add_folder("w");
  h.files("w", 40);
  // Time moves only when the clock is read, so the time budget runs out after a few readings
  // however fast the machine is.
  h.tick = std::chrono::milliseconds(60); // every clock reading is 60 ms later
  h.make();
  std::vector<bool> partial_between_slices;
  h.between_slices = [&] {
    const auto state = h.coordinator->state();
    partial_between_slices.push_back(std::holds_alternative<Building>(state));
  };
  h.indexer->start();
  // Without this check the loop below would pass even if the run had never been split.
  ASSERT_FALSE(partial_between_slices.empty());
  for (bool partial : partial_between_slices) EXPECT_TRUE(partial);
  EXPECT_EQ(h.coordinator->index().counts().files, 40u);
  // Readiness is reported once, at the end, and not after each slice.
  EXPECT_EQ(h.rec.ready, std::vector<bool>{true});
  EXPECT_EQ(h.rec.events.back(), "end Indexing complete");
  EXPECT_GT(h.coordinator->instrumentation().early_exits(ScanStopReason::TimeBudget), 0u);
}

TEST(WorkspaceIndexer, AFolderAddedDuringARunIsIndexedByOneMoreRun) {
  Harness h;
  h.add_folder("a");
  h.files("a", 3);
  fs::create_directories(h.tree.root() / "b");
  h.tree.write("b/New.pm");
  h.make();
  // Counts the start() calls that returned false because a run was already going on.
  int starts_during_run = 0;
  h.between_slices = nullptr;
  // Add the folder while the first run reports its beginning.
  h.indexer = nullptr;
  IndexingCallbacks cb;
  cb.folders = [&] { return h.folders; };
  cb.progress_supported = [] { return true; };
  // The callback needs the indexer, which can only be built after the callbacks, so the pointer is
  // filled in just before start().
  WorkspaceIndexer* self = nullptr;
  cb.progress_begin = [&] {
    // True only in the first run; the follow-up run sees two folders and requests nothing more.
    if (h.folders.size() == 1) {
      h.folders.push_back({h.uri_of("b"), std::nullopt, {}});
      if (!self->start()) ++starts_during_run;
      if (!self->start()) ++starts_during_run; // a second request adds no third run
    }
  };
  std::vector<bool> ready;
  cb.index_ready = [&](bool r) { ready.push_back(r); };
  IndexingOptions opts;
  opts.synchronous = true;
  WorkspaceIndexer indexer(h.coordinator, std::move(cb), std::move(opts));
  self = &indexer;
  indexer.start();
  EXPECT_EQ(starts_during_run, 2);
  // Both runs finish within the single outer start(): the first covers folder a, the second also
  // picks up b.
  EXPECT_EQ(ready, (std::vector<bool>{true, true}));
  EXPECT_TRUE(h.coordinator->index().contains(h.uri_of("b/New.pm")));
  EXPECT_EQ(h.coordinator->index().workspace_folders().size(), 2u);
}

TEST(WorkspaceIndexer, UnreadableDiagnosticsAreClearedWhenReadableOrGone) {
  Harness h;
  h.add_folder("w");
  h.tree.write("w/Locked.pm");
  h.tree.write("w/Gone.pm");
  h.tree.write("w/Later.pm");
  h.denied = {"Locked.pm", "Gone.pm", "Later.pm"};
  h.make();
  h.indexer->start();
  EXPECT_EQ(h.rec.published.size(), 3u);
  EXPECT_EQ(h.rec.warnings, 1);

  // Second run: Locked.pm readable again, Gone.pm deleted, Later.pm still locked.
  h.denied = {"Later.pm"};
  fs::remove(h.tree.root() / "w/Gone.pm");
  // The same indexer is used again, since it has to remember which URIs it published in the first
  // run in order to clear them.
  h.indexer->start();
  EXPECT_EQ(h.rec.warnings, 1); // once per lifetime
  EXPECT_EQ(h.rec.published.size(), 4u); // Later.pm again
  // The order of clearing is not under test; sorting puts Gone.pm before Locked.pm, as in the
  // expected list.
  std::sort(h.rec.cleared.begin(), h.rec.cleared.end());
  EXPECT_EQ(h.rec.cleared, (std::vector<std::string>{h.uri_of("w/Gone.pm"), h.uri_of("w/Locked.pm")}));

  // A deletion reported by the editor clears at once.
  h.indexer->file_removed(h.uri_of("w/Later.pm"));
  EXPECT_EQ(h.rec.cleared.size(), 3u);
  h.indexer->file_removed(h.uri_of("w/Later.pm")); // nothing left to clear
  EXPECT_EQ(h.rec.cleared.size(), 3u);
}

TEST(WorkspaceIndexer, BackgroundRunsCanBeAwaited) {
  Harness h;
  h.add_folder("w");
  h.files("w", 20);
  h.make(/*synchronous=*/false);
  EXPECT_TRUE(h.indexer->start());
  // Waiting here also lets the second start() return true, because no run is active by then.
  h.indexer->wait_idle();
  EXPECT_EQ(h.coordinator->index().counts().files, 20u);
  EXPECT_TRUE(h.indexer->start());
  h.indexer->wait_idle();
  std::lock_guard lock(h.rec.mutex);
  EXPECT_EQ(h.rec.ready, (std::vector<bool>{true, true}));
}

} // namespace
} // namespace vandrel::workspace
