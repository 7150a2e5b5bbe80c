// The core without any protocol: documents opened and changed through its
// sync reach the snapshots, the symbol index and the workspace index; one
// eviction reaches every registered per-document cache; a change is told to
// the protocol side through its callback.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/thread_pool.hpp"
#include "documents/ast_cache.hpp"
#include "documents/document_store.hpp"
#include "documents/text_sync.hpp"
#include "server/features/completion.hpp"
#include "server/features/navigation.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::server {
namespace {

const std::string kCoreUri = "file:///w/lib/Core.pm";

class RecordingCache final : public PerDocumentCache {
 public:
  void evict(const std::vector<std::string>& keys) override { evicted.insert(evicted.end(), keys.begin(), keys.end()); }
  std::vector<std::string> evicted;
};

bool symbol_index_holds(Core& core, const std::string& uri) {
  bool holds = false;
  core.read_symbol_index([&](const workspace::SymbolIndex& index) { holds = index.document_names().contains(uri); });
  return holds;
}

TEST(Core, SyncReachesSnapshotsAndIndexesAndEvictionReachesEveryCache) {
  Core core(CoreOptions{1 << 20});
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> changes;
  core.set_callbacks({[&](const std::string& uri, std::optional<std::int64_t> version) {
    changes.emplace_back(uri, version);
  }});
  RecordingCache cache;
  core.register_cache(&cache);

  core.did_open({kCoreUri, "package Core;\nsub alpha { 1 }\n1;\n", 1, "perl"});
  const auto first = core.snapshot(kCoreUri);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->ast);
  EXPECT_EQ(core.document_generation(kCoreUri), 0u);
  EXPECT_TRUE(symbol_index_holds(core, kCoreUri));

  documents::ChangeRequest change{kCoreUri, 2, std::vector<documents::ContentChange>{{std::nullopt, "sub beta { 2 }\n"}}};
  core.did_change(change);
  EXPECT_EQ(core.snapshot(kCoreUri)->text, "sub beta { 2 }\n");
  EXPECT_EQ(core.document_generation(kCoreUri), 1u);
  EXPECT_TRUE(first->superseded());
  ASSERT_FALSE(changes.empty()) << "a change is told to the protocol side";
  EXPECT_EQ(changes.back(), (std::pair<std::string, std::optional<std::int64_t>>{kCoreUri, 2}));

  core.evict_document(kCoreUri);
  EXPECT_FALSE(core.snapshot(kCoreUri));
  EXPECT_FALSE(core.document_generation(kCoreUri));
  EXPECT_FALSE(symbol_index_holds(core, kCoreUri));
  EXPECT_FALSE(core.document_semantics(kCoreUri));
  EXPECT_NE(std::find(cache.evicted.begin(), cache.evicted.end(), kCoreUri), cache.evicted.end());

  // Unregistered, a cache is left alone.
  cache.evicted.clear();
  core.unregister_cache(&cache);
  core.did_open({kCoreUri, "1;\n", 1, "perl"});
  core.evict_document(kCoreUri);
  EXPECT_TRUE(cache.evicted.empty());
}

// Each pool runs its jobs one at a time in order: a job queued now runs
// after every job queued before it.
void drain_background_jobs(Core& core) {
  core.send_waiting_work();
  for (const auto* pool : {&core.index_jobs(), &core.semantics_jobs()}) {
    std::promise<void> done;
    (*pool)->submit([&done] { done.set_value(); });
    done.get_future().wait();
  }
}

TEST(Core, LatestParseHasItsTypesAndImportsMadeOnceWhenAsked) {
  Core core(CoreOptions{1 << 20});
  core.did_open({kCoreUri, "package main;\nuse List::Util qw(max);\nmy $o = Foo::Bar->new;\nmy $s = 'a' . 1;\n", 1,
                 "perl"});
  drain_background_jobs(core);
  const auto snapshot = core.snapshot(kCoreUri);
  const auto semantics = core.document_semantics(kCoreUri);
  ASSERT_TRUE(snapshot && semantics);
  EXPECT_EQ(semantics->tree, snapshot->ast) << "built for the tree readers see";
  const auto inference = semantics->inference();
  ASSERT_TRUE(inference);
  EXPECT_EQ(semantics->inference(), inference) << "made once, then kept for the next reader";
  ASSERT_TRUE(inference->env.find_variable("o"));
  EXPECT_EQ(inference->env.find_variable("o")->text(), "Foo::Bar");
  ASSERT_TRUE(inference->env.find_variable("s"));
  EXPECT_EQ(inference->env.find_variable("s")->text(), "Str");
  EXPECT_EQ(semantics->imports_if_made(), nullptr) << "gathered when first asked, not before";
  const semantic::ImportTable* imports = semantics->imports();
  ASSERT_TRUE(imports);
  EXPECT_EQ(semantics->imports(), imports);
  EXPECT_EQ(semantics->imports_if_made(), imports);
  EXPECT_EQ(imports->source_of("max"), "List::Util");

  // A change replaces them with the new tree's; closing forgets them.
  documents::ChangeRequest change{kCoreUri, 2, std::vector<documents::ContentChange>{{std::nullopt, "my $n = 7;\n"}}};
  core.did_change(change);
  drain_background_jobs(core);
  const auto changed = core.document_semantics(kCoreUri);
  ASSERT_TRUE(changed && changed->inference());
  EXPECT_EQ(changed->tree, core.snapshot(kCoreUri)->ast);
  EXPECT_FALSE(changed->inference()->env.find_variable("o"));
  EXPECT_TRUE(changed->inference()->env.find_variable("n"));
  EXPECT_EQ(changed->imports()->source_of("max"), std::nullopt);
  core.evict_document(kCoreUri);
  EXPECT_FALSE(core.document_semantics(kCoreUri));
}

// Class models and the lexical guards are made for a document's open and
// for the version after a completion asked about it; a version typed with
// no completion in between leaves them to the reader that needs them. The
// table is made for every version.
TEST(Core, CompletionPartsFollowTheOpenAndTheCompletions) {
  Core core(CoreOptions{1 << 20});
  const auto change_to = [&](std::int64_t version, std::string text) {
    core.did_change({kCoreUri, version, std::vector<documents::ContentChange>{{std::nullopt, std::move(text)}}});
    drain_background_jobs(core);
    const auto semantics = core.document_semantics(kCoreUri);
    EXPECT_TRUE(semantics && semantics->tree == core.snapshot(kCoreUri)->ast) << "version " << version;
    EXPECT_TRUE(semantics && semantics->table.symbols.contains("name_" + std::to_string(version)));
    return semantics;
  };
  const auto has_parts = [](const std::shared_ptr<const DocumentSemantics>& semantics) {
    return semantics && semantics->class_models_if_made() && semantics->guards;
  };
  core.did_open({kCoreUri, "package Core;\nsub name_1 { 1 }\n1;\n", 1, "perl"});
  drain_background_jobs(core);
  EXPECT_TRUE(has_parts(core.document_semantics(kCoreUri))) << "made at the open";
  EXPECT_FALSE(has_parts(change_to(2, "package Core;\nsub name_2 { 2 }\n1;\n")));

  // A completion on version 2 marks the document; version 3 has them, and
  // version 4, typed after no completion, has not.
  const auto answer = core.complete(PositionQuery{kCoreUri, 2, {1, 10}}, base::CancelToken{});
  EXPECT_TRUE(answer.has_value());
  EXPECT_TRUE(has_parts(change_to(3, "package Core;\nsub name_3 { 3 }\n1;\n")));
  EXPECT_FALSE(has_parts(change_to(4, "package Core;\nsub name_4 { 4 }\n1;\n")));

  // Closed, a document forgets the mark; opened again, it has them at once.
  core.note_completion_asked(kCoreUri);
  core.evict_document(kCoreUri);
  core.did_open({kCoreUri, "package Core;\nsub name_1 { 1 }\n1;\n", 1, "perl"});
  drain_background_jobs(core);
  EXPECT_TRUE(has_parts(core.document_semantics(kCoreUri)));
  EXPECT_FALSE(has_parts(change_to(2, "package Core;\nsub name_2 { 2 }\n1;\n")));
}

// A request that comes before the document's background semantics build
// starts, or while it runs, answers as one that comes once it is done:
// whichever thread makes the table, the class models and the types, the
// locations and cards are the same.
TEST(Core, ARequestRacingTheBackgroundBuildAnswersAsOneAfterIt) {
  const std::string text =
      "package Base;\nsub new { my $class = shift; return bless {}, $class }\nsub inherited { 1 }\n"
      "package Core;\nuse parent -norequire, 'Base';\nsub name { my $self = shift; return $self->helper }\n"
      "sub helper { 2 }\npackage main;\nmy $c = Core->new;\n$c->name;\n$c->inherited;\nCore->helper;\n"
      "# Core->inherited in a comment\nuse List::Util qw(max);\nmax(1, 2);\n";
  std::vector<base::WirePosition> at;
  // `max(` reads the file's imports, which the first reader gathers.
  for (const std::string_view word :
       {"$self->helper", "$c->name", "$c->inherited", "Core->helper", "Core->inherited", "$class", "max("}) {
    const std::size_t offset = text.find(word) + word.size() - 2;
    const auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    at.push_back({line, static_cast<std::uint32_t>(offset - (text.rfind('\n', offset) + 1))});
  }
  struct Answers {
    std::vector<std::vector<base::WireLocation>> definitions, references;
    std::vector<std::optional<std::string>> hovers;
    bool operator==(const Answers&) const = default;
  };
  const auto ask = [&](Core& core) {
    Answers out;
    for (const auto& position : at) {
      const PositionQuery query{kCoreUri, std::nullopt, position};
      auto definition = core.definition(query, base::CancelToken{});
      auto references = core.references(ReferencesQuery{query, true}, base::CancelToken{});
      auto hover = core.hover(query, base::CancelToken{});
      out.definitions.push_back(definition ? definition.value() : std::vector<base::WireLocation>{});
      out.references.push_back(references ? references.value().locations : std::vector<base::WireLocation>{});
      out.hovers.push_back(hover ? hover.value() : std::nullopt);
    }
    return out;
  };
  Core settled(CoreOptions{1 << 20});
  settled.did_open({kCoreUri, text, 1, "perl"});
  drain_background_jobs(settled);
  const Answers expected = ask(settled);
  ASSERT_FALSE(expected.definitions[0].empty());
  ASSERT_TRUE(expected.hovers[1].has_value());

  for (int round = 0; round < 6; ++round) {
    Core core(CoreOptions{1 << 20});
    core.did_open({kCoreUri, text, 1, "perl"});
    // The index holds the text first (its own race is not this test's).
    core.settle_index_jobs(&kCoreUri);
    std::promise<void> indexed;
    core.index_jobs()->submit([&indexed] { indexed.set_value(); });
    indexed.get_future().wait();
    // The build is handed to the pool now, beside one or two readers.
    auto build = std::async(std::launch::async, [&] { core.send_waiting_work(); });
    auto other = std::async(std::launch::async, [&] { return round % 2 ? ask(core) : Answers{}; });
    const Answers answers = ask(core);
    build.get();
    EXPECT_TRUE(answers == expected) << "round " << round;
    const Answers beside = other.get();
    if (round % 2) {
      EXPECT_TRUE(beside == expected) << "round " << round;
    }
    drain_background_jobs(core);
    const auto semantics = core.document_semantics(kCoreUri);
    EXPECT_TRUE(semantics && semantics->tree == core.snapshot(kCoreUri)->ast);
  }
}

// A reader that needs the table of the tree it holds (the full diagnostics,
// a references request) builds it itself when no build of it has started
// (waiting for the document's quiet window, or queued behind other work on
// the pool), rather than wait for the pool; the pool's task then finds
// nothing to do. Nothing is waited for when no build of its tree is coming.
TEST(Core, AReaderBuildsTheSemanticsOfItsTreeWhenNoBuildOfItHasStarted) {
  Core core(CoreOptions{1 << 20});
  const auto hold_pool = [&core] {
    auto release = std::make_shared<std::promise<void>>();
    core.semantics_jobs()->submit([gate = release->get_future().share()] { gate.wait(); });
    return release;
  };
  const auto forever = std::chrono::hours(1);

  auto release = hold_pool();
  core.did_open({kCoreUri, "package Core;\nsub alpha { 1 }\n1;\n", 1, "perl"});
  // Queued behind the held pool as well as waiting for its window.
  core.send_waiting_work();
  const auto snapshot = core.snapshot(kCoreUri);
  ASSERT_TRUE(snapshot && snapshot->ast);
  auto built_here = std::async(std::launch::async, [&] {
    return core.document_semantics_of(kCoreUri, snapshot->ast.get(), forever);
  });
  ASSERT_EQ(built_here.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the held pool is not waited for";
  const auto built = built_here.get();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->tree, snapshot->ast);
  EXPECT_EQ(built, core.document_semantics(kCoreUri)) << "kept for the requests after";
  EXPECT_FALSE(built->table.symbols.empty());
  release->set_value();
  drain_background_jobs(core);
  EXPECT_EQ(core.document_semantics(kCoreUri), built) << "the pool's task built nothing again";

  // Another tree's: none is coming, so none is waited for.
  EXPECT_FALSE(core.document_semantics_of(kCoreUri, nullptr, forever));
  EXPECT_FALSE(core.document_semantics_of("file:///w/lib/Unopened.pm", snapshot->ast.get(), forever));

  // A change's tree, read after a close: nothing is coming, nothing is built.
  release = hold_pool();
  documents::ChangeRequest change{kCoreUri, 2, std::vector<documents::ContentChange>{{std::nullopt, "sub beta { 2 }\n"}}};
  core.did_change(change);
  const auto changed = core.snapshot(kCoreUri);
  ASSERT_TRUE(changed && changed->ast);
  core.evict_document(kCoreUri);
  EXPECT_FALSE(core.document_semantics_of(kCoreUri, changed->ast.get(), forever));
  release->set_value();
  drain_background_jobs(core);
  EXPECT_FALSE(core.document_semantics(kCoreUri));
}

// A reader waits for the index jobs that bring the index a text it lacks
// (an edit), never for one whose text the index holds already (a file
// opened as it is on disk): that job changes no answer and keeps its quiet
// window.
TEST(Core, ReadersWaitOnlyForIndexJobsThatChangeTheIndex) {
  Core core(CoreOptions{1 << 20});
  const std::string uri = "file:///w/lib/Saved.pm";
  const std::string saved = "package Saved;\nsub alpha { 1 }\n1;\n";
  const auto indexed_text = [&] { return core.index_coordinator()->index().document_store().get_text(uri); };
  // The index ready (its first file's job makes it so) and holding the file.
  core.did_open({kCoreUri, "package Core;\n1;\n", 1, "perl"});
  drain_background_jobs(core);
  ASSERT_TRUE(core.index_coordinator()->index().index_file_with_generation(uri, saved, 0));

  auto release = std::make_shared<std::promise<void>>();
  core.index_jobs()->submit([gate = release->get_future().share()] { gate.wait(); });
  core.did_open({uri, saved, 1, "perl"});
  auto settled = std::async(std::launch::async, [&] { core.settle_index_jobs(&uri); });
  // Well within the second a reader would wait for a job the held pool
  // cannot run.
  EXPECT_EQ(settled.wait_for(std::chrono::milliseconds(500)), std::future_status::ready)
      << "the open's job of the text the index holds is not waited for";
  EXPECT_EQ(core.pending_reindex_tasks(), 1u) << "it still waits for its window";

  const std::string edited = "package Saved;\nsub alpha { 1 }\nsub beta { 2 }\n1;\n";
  core.did_change({uri, 2, std::vector<documents::ContentChange>{{std::nullopt, edited}}});
  settled = std::async(std::launch::async, [&] { core.settle_index_jobs(&uri); });
  EXPECT_EQ(settled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "the edit's job is sent on and waited for";
  release->set_value();
  settled.get();
  EXPECT_EQ(indexed_text(), edited);
  drain_background_jobs(core);
}

// A document's index job waits for its typing to pause; closed before then,
// the job is dropped unrun and its count comes back down at once.
TEST(Core, AWaitingIndexJobIsDroppedByAClose) {
  Core core(CoreOptions{1 << 20});
  const auto indexed_text = [&core] { return core.index_coordinator()->index().document_store().get_text(kCoreUri); };
  core.did_open({kCoreUri, "package Core;\nsub alpha { 1 }\n1;\n", 1, "perl"});
  drain_background_jobs(core);
  EXPECT_EQ(indexed_text(), "package Core;\nsub alpha { 1 }\n1;\n");
  EXPECT_EQ(core.pending_reindex_tasks(), 0u);

  // The pool held: whatever the window sends on stays queued behind the gate.
  auto release = std::make_shared<std::promise<void>>();
  core.index_jobs()->submit([gate = release->get_future().share()] { gate.wait(); });
  for (std::int64_t version = 2; version <= 4; ++version)
    core.did_change({kCoreUri, version, std::vector<documents::ContentChange>{{std::nullopt, "sub beta { 2 }\n"}}});
  EXPECT_EQ(core.pending_reindex_tasks(), 1u) << "one job waits for the burst";
  core.evict_document(kCoreUri);
  EXPECT_EQ(core.pending_reindex_tasks(), 0u) << "dropped by the close";
  release->set_value();
  drain_background_jobs(core);
  EXPECT_NE(indexed_text(), "sub beta { 2 }\n") << "nothing run for a closed document";
}

} // namespace
} // namespace vandrel::server
