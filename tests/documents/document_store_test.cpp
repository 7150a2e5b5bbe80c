/*
 * Checks the document store through the text sync and by direct access to its map: version checks,
 * lookups by key, index staleness, background index jobs and reading beside a writer. Documents
 * are opened and changed through a sync, and the store is then asked what it holds. An open starts
 * a document at generation 0 and each change here adds one; stale index entries and outdated jobs
 * are recognised by that number. The tests of background jobs build their own sync, with a hook
 * that collects the jobs so that they can be finished by hand.
 */
#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace vandrel::documents;
using namespace vandrel::documents::testing;

const std::string kStoreUri = "file:///w/lib/A.pm";

TEST(DocumentStore, EnsureLatest) {
  SyncFixture f;
  f.open(kStoreUri, "1;", 5);
  // A request is refused only when its version is older than the stored one. With 5 stored, 5 and
  // 6 pass and 4 fails; a request without a version, or for an unknown document, passes too.
  EXPECT_TRUE(f.store.ensure_latest(kStoreUri, std::nullopt));
  EXPECT_TRUE(f.store.ensure_latest(kStoreUri, 5));
  EXPECT_TRUE(f.store.ensure_latest(kStoreUri, 6));
  EXPECT_FALSE(f.store.ensure_latest(kStoreUri, 4));
  EXPECT_TRUE(f.store.ensure_latest("file:///other.pl", 1));
  EXPECT_EQ(kDocumentChangedMessage, "Document changed before request executed");
}

TEST(DocumentStore, RecordsUnderKeysThatAreNotNormalised) {
  DocumentStore store;
  const std::string raw = "file://localhost/w/x.pl"; // moved here by a file rename
  {
    auto access = store.lock();
    // Put straight into the map, past the sync that would have chosen the key, so the record sits
    // under a spelling the store would not pick itself.
    access.map().emplace(raw, minimal_state("text", 3));
  }
  // The snapshot and version lookups find the record under its raw key, where 2 is older than the
  // stored 3. The text and generation lookups do not find it.
  EXPECT_TRUE(store.snapshot(raw));
  EXPECT_FALSE(store.ensure_latest(raw, 2));
  EXPECT_FALSE(store.buffer_text(raw));
  EXPECT_FALSE(store.document_generation(raw));

  SyncFixture f;
  f.open(raw, "1;", 1); // stored under its key, found by both spellings
  EXPECT_EQ(f.store.buffer_text("file:///w/x.pl"), "1;");
  EXPECT_EQ(f.store.document_generation(raw), 0u);
  EXPECT_FALSE(f.store.document_generation("file:///w/y.pl"));
}

TEST(DocumentStore, WorkspaceIndexStaleness) {
  SyncFixture f;
  f.open(kStoreUri, "1;", 1);
  std::optional<std::uint32_t> indexed;
  std::string asked;
  // Stands in for the workspace index: it notes the key it was asked for and returns the indexed
  // generation, or nothing for a document not indexed.
  const auto index = [&](const std::string& key) {
    asked = key;
    return indexed;
  };
  EXPECT_FALSE(f.store.workspace_index_stale_for_document(kStoreUri, index)) << "generation 0";
  // Two changes bring the document to generation 2. An index at 1 is therefore behind, one at 2 is
  // level, and one at 7 is ahead, which does not count as stale.
  f.change(kStoreUri, 2, {ranged(0, 0, 0, 0, "2;")});
  f.change(kStoreUri, 3, {ranged(0, 0, 0, 0, "3;")});
  EXPECT_FALSE(f.store.workspace_index_stale_for_document(kStoreUri, index)) << "not indexed";
  EXPECT_EQ(asked, kStoreUri);
  indexed = 1;
  EXPECT_TRUE(f.store.workspace_index_stale_for_document(kStoreUri, index));
  indexed = 2;
  EXPECT_FALSE(f.store.workspace_index_stale_for_document(kStoreUri, index));
  indexed = 7;
  EXPECT_FALSE(f.store.workspace_index_stale_for_document(kStoreUri, index));
  EXPECT_FALSE(f.store.workspace_index_stale_for_document(kStoreUri, {})) << "no index";
}

TEST(DocumentStore, DeepCopiesShareTheCounterButKeepTheirText) {
  SyncFixture f;
  f.open(kStoreUri, "my $x;", 1);
  const auto copy = f.store.snapshot(kStoreUri);
  f.change(kStoreUri, 2, {ranged(0, 4, 0, 5, "y")});
  // The snapshot was taken at generation 0 but reads 1, because the counter is shared with the
  // live document while the text and rope are not changed with it.
  EXPECT_EQ(copy->generation->load(), 1u);
  EXPECT_EQ(copy->text, "my $x;");
  EXPECT_EQ(copy->rope.to_string(), "my $x;");
  EXPECT_EQ(f.store.buffer_text(kStoreUri), "my $y;");
  EXPECT_FALSE(f.store.copy_record(kStoreUri)->incremental_state) << "stable copies never share the mutable parse state";
}

TEST(DocumentStore, BackgroundIndexJobsFollowTheGeneration) {
  DocumentStore store;
  AstCache cache;
  std::vector<BackgroundIndexJob> jobs;
  int changes = 0, completes = 0;
  SyncHooks hooks;
  hooks.notify_change = [&] { ++changes; };
  hooks.notify_parse_complete = [&] { ++completes; };
  // Jobs are kept rather than run, so the test decides when each one ends and can ask an old one
  // whether it is still current.
  hooks.start_background_index = [&](BackgroundIndexJob job) { jobs.push_back(std::move(job)); };
  TextSync sync(store, cache, {}, hooks);

  sync.did_open({kStoreUri, "1;", 1, "perl"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(store.pending_reindex_tasks().load(), 1u);
  EXPECT_TRUE(jobs[0].still_current());
  // An empty range at the start is an insertion, so "1;" becomes "2;1;", and the second job
  // carries that whole text rather than the edit.
  sync.did_change({kStoreUri, 2, std::vector<ContentChange>{ranged(0, 0, 0, 0, "2;")}});
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[0].still_current()) << "the open's job is stale once the change is accepted";
  EXPECT_TRUE(jobs[1].still_current());
  ASSERT_NE(jobs[1].text, nullptr);
  EXPECT_EQ(*jobs[1].text, "2;1;");
  // The outdated job must be finished as well: each one counts as pending until then, and the
  // count would otherwise stay above zero.
  for (auto& job : jobs) job.finished();
  EXPECT_EQ(store.pending_reindex_tasks().load(), 0u);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(completes, 2);

  // A URI that is not a URL gets no job, and its parse is complete at once.
  sync.did_open({"not a url", "1;", 1, "perl"});
  EXPECT_EQ(jobs.size(), 2u);
  EXPECT_EQ(completes, 3);
}

// A job lends the stored tree, so that the index need not parse the text
// again: the tree of a fresh parse of the whole text, and none when the
// stored parse left a data section out.
TEST(DocumentStore, BackgroundIndexJobsLendTheStoredTreeOfTheWholeText) {
  struct Case {
    std::string text;
    std::optional<ContentChange> change; // through the incremental path
  };
  // The two edits cross between sound and broken code. Inserting at column 9 turns "sub f { 1 }"
  // into "sub f { 1;;) }", and inserting at column 10 closes the block that "sub f { 1 " left
  // open.
  const std::vector<Case> cases = {
      {"1;\n", std::nullopt},
      {"sub f {\n", std::nullopt},
      {"sub f { 1 }\nsub g { 2 }\n", ranged(0, 9, 0, 9, ";;)")},
      {"sub f { 1 \nsub g { 2 }\n", ranged(0, 10, 0, 10, "}")},
      {"1;\n__END__\nsub f {\n", std::nullopt},
      {"sub f {\n__DATA__\n1;\n", std::nullopt},
  };
  for (const Case& c : cases) {
    DocumentStore store;
    AstCache cache;
    std::vector<BackgroundIndexJob> jobs;
    SyncHooks hooks;
    hooks.notify_change = [] {};
    hooks.start_background_index = [&](BackgroundIndexJob job) { jobs.push_back(std::move(job)); };
    TextSync sync(store, cache, {}, hooks);
    sync.did_open({kStoreUri, c.text, 1, "perl"});
    if (c.change) sync.did_change({kStoreUri, 2, std::vector<ContentChange>{*c.change}});
    ASSERT_FALSE(jobs.empty());
    // The last job is the one for the change if the case has one, and the one for the open
    // otherwise.
    const BackgroundIndexJob& job = jobs.back();
    if (job.text->find("__END__") != std::string::npos || job.text->find("__DATA__") != std::string::npos) {
      EXPECT_EQ(job.tree, nullptr) << *job.text;
    } else {
      ASSERT_NE(job.tree, nullptr) << *job.text;
      // Trees are compared by value, so a tree reached through an edit must equal the one a full
      // parse of the resulting text gives, for broken code too.
      EXPECT_EQ(*job.tree, vandrel::parser::parse(*job.text).tree) << *job.text;
    }
    for (auto& j : jobs) j.finished();
  }
}


} // namespace

namespace {

// Readers running beside a writer see whole records: text and rope agree,
// the tree belongs to that text, and the generation never goes back.
TEST(DocumentStore, ReadersSeeWholeRecordsWhileAWriterChangesThem) {
  SyncFixture f;
  f.open(kStoreUri, "my $x = 1;\n", 1);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    std::uint32_t last = 0;
    while (!done.load()) {
      const auto doc = f.store.snapshot(kStoreUri);
      if (!doc) continue;
      // The counter is shared and may already be ahead of this snapshot's text, so it is checked
      // only for never falling, not for matching the text.
      const std::uint32_t gen = doc->generation->load();
      if (doc->text != doc->rope.to_string() || gen < last) ++bad;
      // Each edit inserts at the front, so later texts are longer. A tree paired with an earlier
      // text could then end beyond it, which is what this catches.
      if (doc->ast && doc->ast->location.end > doc->text.size()) ++bad;
      last = gen;
    }
  });
  for (int i = 0; i < 300; ++i) {
    // The open took version 1, so the loop sends 2 to 301, the last of which is checked after the
    // reader has been joined.
    f.change(kStoreUri, i + 2, {ranged(0, 0, 0, 0, "$y" + std::to_string(i) + " = 2;\r\n")});
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(f.store.snapshot(kStoreUri)->version, 301);
}

} // namespace
