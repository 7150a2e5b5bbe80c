// Snapshots: shared between readers, frozen against later edits, replaced
// after every kind of write, and readable while a writer holds the map.
#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace vandrel::documents;
using namespace vandrel::documents::testing;

// The URI the snapshot tests use; each test builds its own store, so nothing carries over from one
// to another.
const std::string kSnapUri = "file:///w/lib/Snap.pm";

TEST(DocumentSnapshot, SharedUntilTheDocumentChangesThenFrozen) {
  SyncFixture f;
  EXPECT_FALSE(f.store.snapshot(kSnapUri));
  f.open(kSnapUri, "my $x = 1;\n", 1);
  const SharedSnapshot first = f.store.snapshot(kSnapUri);
  ASSERT_TRUE(first);
  // The handles are compared, not the texts, so a second snapshot with equal content would fail
  // here.
  EXPECT_EQ(f.store.snapshot(kSnapUri), first) << "a second reader shares the first one's snapshot";
  EXPECT_EQ(first->text, "my $x = 1;\n");
  EXPECT_EQ(first->version, 1);
  EXPECT_TRUE(first->ast);
  EXPECT_FALSE(first->superseded());

  f.change(kSnapUri, 2, {ranged(0, 4, 0, 5, "y")});
  const SharedSnapshot second = f.store.snapshot(kSnapUri);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->text, "my $y = 1;\n");
  EXPECT_EQ(second->version, 2);
  EXPECT_EQ(second->rope.to_string(), second->text);
  const auto record = f.store.copy_record(kSnapUri);
  ASSERT_TRUE(record);
  // Addresses are compared because equal contents would not tell sharing from copying.
  EXPECT_EQ(record->text.data(), second->text.data()) << "the snapshot shares the stored text rather than copying it";
  EXPECT_EQ(&record->line_starts.get(), &second->line_starts.get()) << "and the stored line starts";
  EXPECT_EQ(first->text, "my $x = 1;\n") << "a reader's snapshot never changes under it";
  EXPECT_TRUE(first->superseded());
  EXPECT_FALSE(second->superseded());
  // A snapshot carries the generation it was made at, and it is current as long as the document
  // still reports that number.
  EXPECT_EQ(f.store.document_generation(kSnapUri), second->generation_at);

  // Written in place (a file changed on disk), evicted: each is seen.
  ASSERT_TRUE(f.store.replace_text_from_disk(kSnapUri, "1;\n2;\n"));
  // The write from disk brings no version of its own: the store moves 2 to 3. Two line breaks give
  // three line starts, the last for the empty line after them. The new text has no tree yet.
  const SharedSnapshot third = f.store.snapshot(kSnapUri);
  EXPECT_EQ(third->text, "1;\n2;\n");
  EXPECT_EQ(third->version, 3);
  EXPECT_EQ(third->line_starts.line_count(), 3u);
  EXPECT_FALSE(third->ast);
  // The client's version 2 was enough before the write from disk and is refused now that the store
  // holds 3.
  EXPECT_FALSE(f.store.ensure_latest(kSnapUri, 2));

  // The test still holds the third snapshot, so it can look at its counter after the record is
  // gone. Eviction sets that counter to the largest 32-bit value, which no longer matches the
  // generation the snapshot was made at.
  f.store.evict({kSnapUri});
  EXPECT_FALSE(f.store.snapshot(kSnapUri));
  EXPECT_FALSE(f.store.is_open(kSnapUri));
  EXPECT_FALSE(f.store.document_generation(kSnapUri));
  EXPECT_TRUE(third->superseded()) << "work in flight sees the document gone";
  EXPECT_EQ(third->generation->load(), std::numeric_limits<std::uint32_t>::max());
  EXPECT_FALSE(f.store.replace_text_from_disk(kSnapUri, "x"));
}

TEST(DocumentSnapshot, ReadersDoNotWaitForAWriterHoldingTheMap) {
  SyncFixture f;
  f.open(kSnapUri, "1;\n", 1);
  const SharedSnapshot before = f.store.snapshot(kSnapUri);
  // Declared outside the locked block on purpose. A future from std::async waits for its task when
  // destroyed, so if the assertion below returns early, the lock is let go first and the reader
  // can finish. Declared inside, after the lock, it would be destroyed first and wait forever for
  // a blocked reader.
  std::future<bool> read;
  {
    auto access = f.store.lock();
    // Every lookup that must work without the map's lock runs in one task. A wrong answer gives
    // false, while a blocked one never becomes ready, so the two failures are told apart.
    read = std::async(std::launch::async, [&] {
      return f.store.snapshot(kSnapUri) == before && f.store.document_generation(kSnapUri) == 0u &&
             f.store.ensure_latest(kSnapUri, 1) && f.store.is_open(kSnapUri) && f.store.snapshots().size() == 1;
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a reader waited for the map's lock";
  }
  EXPECT_TRUE(read.get());
}

TEST(DocumentSnapshot, EveryOpenDocumentByKey) {
  SyncFixture f;
  f.open("file:///w/a.pl", "1;\n", 1);
  f.open("file:///w/b.pl", "2;\n", 1);
  auto all = f.store.snapshots();
  // The order of the returned list is not part of what is tested, so it is sorted by key before
  // entries are picked by index.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, "file:///w/a.pl");
  EXPECT_EQ(all[0].second->text, "1;\n");
  EXPECT_EQ(all[1].second->text, "2;\n");
}

TEST(DocumentSnapshot, AChangeLeavesTheOtherDocumentsSnapshotsShared) {
  SyncFixture f;
  f.open("file:///w/a.pl", "1;\n", 1);
  f.open("file:///w/b.pl", "2;\n", 1);
  const SharedSnapshot b = f.store.snapshot("file:///w/b.pl");
  f.change("file:///w/a.pl", 2, {ranged(0, 0, 0, 1, "3")});
  // Opening and closing a third document also adds and removes an entry, which must leave the
  // snapshot of b alone just as the edit of a does.
  f.open("file:///w/c.pl", "4;\n", 1);
  f.sync.did_close("file:///w/c.pl");
  EXPECT_EQ(f.store.snapshot("file:///w/a.pl")->text, "3;\n");
  EXPECT_EQ(f.store.snapshot("file:///w/b.pl"), b) << "b was not changed: its snapshot is not built again";
}

// Whether the store's locks are free, asked from another thread (a thread
// that holds them would wait for itself). The futures of refused asks are
// kept until the test ends, so that no destructor waits for them.
struct LockProbe {
  DocumentStore* store = nullptr;
  std::vector<std::future<void>> pending;
  std::vector<bool> answers;

  void operator()() {
    // The async policy forces a real thread: a deferred task would never report ready. The store
    // pointer is copied into the task, so the task does not depend on the probe itself.
    auto ask = std::async(std::launch::async, [s = store] {
      (void)s->size();                // the map's lock
      (void)s->is_open("file:///x"); // the published table's
    });
    // Five seconds without an answer counts as locked and is recorded as false; the probe does not
    // fail the test itself, since it runs inside a deleter.
    answers.push_back(ask.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    pending.push_back(std::move(ask));
  }
};

TEST(DocumentSnapshot, ATreeLetGoByTheStoreIsFreedWithItsLocksReleased) {
  // The tree's last holder is the snapshot the store drops or the record it
  // erases: either may be large, and is freed once nothing is locked.
  struct Case {
    const char* name;
    std::function<void(SyncFixture&)> let_go;
  };
  const std::vector<Case> cases = {
      {"replaced from disk", [](SyncFixture& f) { EXPECT_TRUE(f.store.replace_text_from_disk(kSnapUri, "2;\n")); }},
      {"evicted", [](SyncFixture& f) { f.store.evict({kSnapUri}); }},
      {"closed", [](SyncFixture& f) { f.sync.did_close(kSnapUri); }},
  };
  for (const auto& c : cases) {
    // Without a snapshot the record alone holds the tree; with one, the snapshot kept by the store
    // holds it too, and both must be let go outside the locks.
    for (const bool snapshot_taken : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (snapshot_taken ? ", snapshot taken" : ""));
      // Outlives the fixture, because the tree's deleter refers to it and would still run during
      // the fixture's teardown if the store had not freed the tree earlier.
      LockProbe probe;
      {
        SyncFixture f;
        probe.store = &f.store;
        f.open(kSnapUri, "1;\n", 1);
        {
          // The inner block ends the lock before the document is let go, since that step needs the
          // lock itself.
          auto access = f.store.lock();
          // The tree from the open is swapped for one whose deleter runs the probe, so the probe
          // is asked at the very moment the last holder goes.
          access.get_document(kSnapUri)->ast =
              SharedTree(new vandrel::parser::Node(), [&probe](const vandrel::parser::Node* node) {
                probe();
                delete node;
              });
        }
        // Dropped at once: the store's own hold is then the last.
        if (snapshot_taken) {
          EXPECT_TRUE(f.store.snapshot(kSnapUri));
        }
        c.let_go(f);
        // Counted while the fixture is alive, so a tree freed only by its teardown does not pass.
        EXPECT_EQ(probe.answers.size(), 1u) << "the tree was not freed";
        // A refused ask still uses the store, so it must end before the fixture is destroyed.
        // Nothing is locked here, so it can.
        for (auto& ask : probe.pending) ask.wait();
      }
      EXPECT_EQ(probe.answers, std::vector<bool>{true}) << "the tree was freed while the store was locked";
    }
  }
}

} // namespace
