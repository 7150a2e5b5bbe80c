// The hover caches: analyses by document key and text hash (the last used
// and one earlier per document, within byte budgets and 50 documents), module POD by path and modification time (trimmed past
// 1,023 entries), and both forgotten when the core evicts a document.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/siphash.hpp"
#include "base/uri_key.hpp"
#include "server/caches/hover_caches.hpp"
#include "parser/parse.hpp"
#include "server/core.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

namespace {

using vandrel::server::HoverAnalysisCache;
using vandrel::server::PodCache;

struct ParsedText {
  std::string text;
  vandrel::parser::ParseOutcome parsed;
  explicit ParsedText(std::string t) : text(std::move(t)), parsed(vandrel::parser::parse(text)) {}
};

TEST(HoverAnalysisCache, OneAnalysisPerDistinctText) {
  HoverAnalysisCache cache;
  const ParsedText a("my $x = 1;\n");
  const ParsedText b("my $x = 2;\n");
  const auto first = cache.get_or_build("file:///w/a.pl", a.parsed.tree, a.text);
  ASSERT_NE(first, nullptr);
  // The same text under another spelling of the same URI is the same entry.
  EXPECT_EQ(cache.get_or_build("file://localhost/w/a.pl", a.parsed.tree, a.text), first);
  EXPECT_EQ(cache.get_or_parse("file:///w/a.pl", a.text), first);
  // An edited text is analysed anew; the earlier one stays for a request
  // that raced the edit.
  const auto second = cache.get_or_build("file:///w/a.pl", b.parsed.tree, b.text);
  EXPECT_NE(second, first);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get_or_build("file:///w/a.pl", a.parsed.tree, a.text), first);
}

// An analysis made of parts built elsewhere (the background symbol table
// and class models) is kept for its text: the first one kept answers a
// second made in a race, later look-ups, and the class models of an
// inherited-method walk through the file, which then parses nothing.
TEST(HoverAnalysisCache, KeptPartsAnswerForTheirText) {
  HoverAnalysisCache cache;
  const std::string text = "package Zoo::Dog;\nuse parent -norequire, 'Zoo::Animal';\nsub speak { 1 }\n1;\n";
  const ParsedText doc(text);
  auto table = std::make_shared<const vandrel::semantic::SymbolTable>(
      vandrel::semantic::extract_symbols(text, doc.parsed.tree));
  const auto make = [&] {
    return vandrel::ide::hover::hover_analysis_from(doc.parsed.tree, table, *table,
                                                    [] { return nullptr; });
  };
  const std::uint64_t hash = vandrel::base::content_hash(text);
  const auto first = cache.keep_hashed("file:///w/Zoo.pm", text.size(), hash, make());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.keep_hashed("file://localhost/w/Zoo.pm", text.size(), hash, make()), first);
  EXPECT_EQ(cache.find_built("file:///w/Zoo.pm", text), first);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.class_models("file:///w/Zoo.pm", text).get(), &first->class_models());
  ASSERT_EQ(first->class_models().size(), 1u);
  EXPECT_EQ(first->class_models().front().parents, std::vector<std::string>{"Zoo::Animal"});
  // The table is read in place, never copied, until a card needs a model.
  EXPECT_EQ(&first->symbols(), table.get());
  EXPECT_EQ(&first->whole_model(), &first->whole_model());
  EXPECT_EQ(first->whole_model().symbol_table.symbols.size(), table->symbols.size());
  EXPECT_EQ(cache.keep_hashed("file:///w/Zoo.pm", text.size(), hash, nullptr), nullptr);
}

// A look-up alone builds nothing: a miss stays a miss, and a hit is the
// very analysis kept for that text.
TEST(HoverAnalysisCache, FindBuiltOnlyLooksUp) {
  HoverAnalysisCache cache;
  const ParsedText a("my $x = 1;\n");
  EXPECT_EQ(cache.find_built("file:///w/a.pl", a.text), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  const auto built = cache.get_or_build("file:///w/a.pl", a.parsed.tree, a.text);
  EXPECT_EQ(cache.find_built("file://localhost/w/a.pl", a.text), built);
  EXPECT_EQ(cache.find_built("file:///w/a.pl", "my $x = 2;\n"), nullptr);
  EXPECT_EQ(cache.find_built("file:///w/b.pl", a.text), nullptr);
}

// A definition before the document's inference is ready keeps the model
// alone: asked again for the same text it is not rebuilt; a lookup of a
// whole analysis does not take it; the analysis a card builds next shares
// that very model (no copy) and is typed like one built from nothing; and a model alone never
// displaces a kept analysis, nor answers for another text or document.
TEST(HoverAnalysisCache, ModelAloneIsKeptAndGrowsIntoTheAnalysis) {
  HoverAnalysisCache cache;
  const ParsedText a("package Zoo::Dog;\nuse parent -norequire, 'Zoo::Animal';\nsub new { bless {}, shift }\n"
                     "package main;\nmy $d = Zoo::Dog->new;\nmy $n = 3;\n");
  const ParsedText b("my $d = 2;\n");
  const std::string uri = "file:///w/a.pl";
  const auto hash = vandrel::base::content_hash(a.text);
  const auto alone = cache.get_or_build_model_hashed(uri, a.parsed.tree, a.text, hash);
  ASSERT_NE(alone, nullptr);
  EXPECT_FALSE(alone->model->class_models.empty());
  EXPECT_EQ(cache.get_or_build_model_hashed("file://localhost/w/a.pl", a.parsed.tree, a.text, hash), alone);
  EXPECT_EQ(cache.find_built(uri, a.text), nullptr);
  EXPECT_NE(cache.get_or_build_model_hashed(uri, b.parsed.tree, b.text, vandrel::base::content_hash(b.text)), alone);
  EXPECT_NE(cache.get_or_build_model_hashed("file:///w/other.pl", a.parsed.tree, a.text, hash), alone);

  const auto typed = cache.get_or_build(uri, a.parsed.tree, a.text);
  ASSERT_NE(typed, nullptr);
  ASSERT_NE(typed, alone);
  EXPECT_EQ(typed->model, alone->model);
  const auto fresh = vandrel::ide::hover::analyze_for_hover(a.parsed.tree, a.text);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(typed->model->symbol_table.symbols.size(), fresh->model->symbol_table.symbols.size());
  EXPECT_EQ(typed->model->class_models.size(), fresh->model->class_models.size());
  ASSERT_FALSE(fresh->file_types.variables.empty());
  EXPECT_EQ(typed->file_types.variables, fresh->file_types.variables);
  EXPECT_EQ(cache.find_built(uri, a.text), typed);
  EXPECT_EQ(cache.get_or_build_model_hashed(uri, a.parsed.tree, a.text, hash), typed);
}

// A card that reads the tree too (a qualified call's sub in its own file)
// gets the kept analysis with its tree: a second ask of the same text parses
// and analyses nothing, an analysis kept without its tree gains one, and an
// edited text is a new entry.
TEST(HoverAnalysisCache, AnalysisWithItsTreeOncePerText) {
  HoverAnalysisCache cache;
  const std::string text = "package Foo;\nsub run { 1 }\n1;\n";
  const auto first = cache.get_or_parse_with_tree("file:///w/Foo.pm", text);
  ASSERT_NE(first.analysis, nullptr);
  ASSERT_NE(first.tree, nullptr);
  const auto again = cache.get_or_parse_with_tree("file://localhost/w/Foo.pm", text);
  EXPECT_EQ(again.analysis, first.analysis);
  EXPECT_EQ(again.tree, first.tree);
  EXPECT_EQ(cache.get_or_parse("file:///w/Foo.pm", text), first.analysis);

  const ParsedText open("package Bar;\nsub go { 2 }\n1;\n");
  const auto built = cache.get_or_build("file:///w/Bar.pm", open.parsed.tree, open.text);
  const auto with_tree = cache.get_or_parse_with_tree("file:///w/Bar.pm", open.text);
  EXPECT_EQ(with_tree.analysis, built);
  ASSERT_NE(with_tree.tree, nullptr);
  EXPECT_EQ(cache.get_or_parse_with_tree("file:///w/Bar.pm", open.text).tree, with_tree.tree);

  const auto edited = cache.get_or_parse_with_tree("file:///w/Foo.pm", text + "sub more { 3 }\n");
  EXPECT_NE(edited.analysis, first.analysis);
  EXPECT_EQ(cache.size(), 3u);

  const auto cancelled = vandrel::base::CancelToken::create();
  cancelled.cancel();
  const auto none = cache.get_or_parse_with_tree("file:///w/Baz.pm", "1;\n", cancelled);
  EXPECT_EQ(none.analysis, nullptr);
  EXPECT_EQ(none.tree, nullptr);
}

// The partial builds an inherited-method walk and a qualified call's card
// use: the class models (parents, roles, c3) and the symbol table are those
// a full analysis of the text holds; a second ask reuses the first build, a
// kept full analysis is preferred, closing the document forgets them, and
// none of them counts as a full analysis.
TEST(HoverAnalysisCache, ClassModelsAndSymbolsWithoutAFullAnalysis) {
  HoverAnalysisCache cache;
  const std::string text =
      "package Zoo::Dog;\nuse mro 'c3';\nuse parent -norequire, 'Zoo::Animal';\n"
      "# Says it.\nsub speak { my ($self, $what) = @_; return $what }\n"
      "package Zoo::Cat;\nour @ISA = ('Zoo::Animal', 'Zoo::Pet');\nsub purr { 1 }\n1;\n";
  const ParsedText full(text);
  const auto analysis = vandrel::ide::hover::analyze_for_hover(full.parsed.tree, text);
  ASSERT_NE(analysis, nullptr);

  const auto models = cache.class_models("file:///w/Zoo.pm", text);
  ASSERT_NE(models, nullptr);
  ASSERT_EQ(models->size(), analysis->model->class_models.size());
  for (std::size_t i = 0; i < models->size(); ++i) {
    EXPECT_EQ((*models)[i].name, analysis->model->class_models[i].name);
    EXPECT_EQ((*models)[i].parents, analysis->model->class_models[i].parents);
    EXPECT_EQ((*models)[i].uses_c3, analysis->model->class_models[i].uses_c3);
  }
  EXPECT_EQ(cache.class_models("file://localhost/w/Zoo.pm", text), models);

  const auto symbols = cache.get_or_parse_symbols("file:///w/Zoo.pm", text);
  ASSERT_NE(symbols.tree, nullptr);
  ASSERT_NE(symbols.analysis, nullptr);
  const auto& table = symbols.analysis->model->symbol_table.symbols;
  ASSERT_TRUE(table.contains("speak"));
  const auto& expected = analysis->model->symbol_table.symbols.at("speak");
  ASSERT_EQ(table.at("speak").size(), expected.size());
  EXPECT_EQ(table.at("speak").front().location, expected.front().location);
  EXPECT_EQ(table.at("speak").front().documentation, expected.front().documentation);
  EXPECT_EQ(cache.get_or_parse_symbols("file:///w/Zoo.pm", text).tree, symbols.tree);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find_built("file:///w/Zoo.pm", text), nullptr);

  // A kept full analysis answers both.
  const auto kept = cache.get_or_build("file:///w/Kept.pm", full.parsed.tree, text);
  EXPECT_EQ(cache.class_models("file:///w/Kept.pm", text).get(), &kept->model->class_models);

  cache.evict({vandrel::base::uri_key("file:///w/Zoo.pm")});
  EXPECT_NE(cache.class_models("file:///w/Zoo.pm", text), models);

  const auto cancelled = vandrel::base::CancelToken::create();
  cancelled.cancel();
  EXPECT_EQ(cache.class_models("file:///w/Other.pm", text, cancelled), nullptr);
  EXPECT_EQ(cache.get_or_parse_symbols("file:///w/Other.pm", text, cancelled).tree, nullptr);
}

// A document being edited keeps its current analysis and one earlier, never
// one per version it went through; the one asked for last counts as current.
TEST(HoverAnalysisCache, KeepsTheCurrentAndOneEarlierTextPerDocument) {
  HoverAnalysisCache cache;
  std::vector<ParsedText> versions;
  versions.reserve(10);
  for (int i = 0; i < 10; ++i) versions.emplace_back("my $x = " + std::to_string(i) + ";\n");
  std::vector<HoverAnalysisCache::Analysis> built;
  for (const auto& v : versions) built.push_back(cache.get_or_build("file:///w/a.pl", v.parsed.tree, v.text));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get_or_build("file:///w/a.pl", versions[8].parsed.tree, versions[8].text), built[8]);
  EXPECT_EQ(cache.get_or_build("file:///w/a.pl", versions[9].parsed.tree, versions[9].text), built[9]);
  // Version 8 is now the earlier one: going back to 7 builds anew and drops 8.
  EXPECT_NE(cache.get_or_build("file:///w/a.pl", versions[7].parsed.tree, versions[7].text), built[7]);
  EXPECT_EQ(cache.get_or_build("file:///w/a.pl", versions[9].parsed.tree, versions[9].text), built[9]);
  EXPECT_NE(cache.get_or_build("file:///w/a.pl", versions[8].parsed.tree, versions[8].text), built[8]);
  EXPECT_EQ(cache.size(), 2u);
  // Other documents keep theirs.
  cache.get_or_build("file:///w/b.pl", versions[0].parsed.tree, versions[0].text);
  EXPECT_EQ(cache.size(), 3u);
}

// Counted bytes: past a document's budget it keeps only its current text;
// past the budget for all, other documents go, least recently used first,
// but never the one just built.
TEST(HoverAnalysisCache, StaysWithinItsByteBudgets) {
  const ParsedText a("my $a = 1;\n"); // 11 bytes: counted 110
  const ParsedText b("my $b = 2;\n");
  {
    HoverAnalysisCache cache({.bytes_per_text_byte = 10, .document_bytes = 200, .total_bytes = 10000});
    cache.get_or_build("file:///w/a.pl", a.parsed.tree, a.text);
    cache.get_or_build("file:///w/a.pl", b.parsed.tree, b.text);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), 110u);
  }
  HoverAnalysisCache cache({.bytes_per_text_byte = 10, .document_bytes = 1000, .total_bytes = 350});
  for (const char* uri : {"file:///w/1.pl", "file:///w/2.pl", "file:///w/3.pl"})
    cache.get_or_build(uri, a.parsed.tree, a.text);
  EXPECT_EQ(cache.size(), 3u);
  const auto kept = cache.get_or_build("file:///w/1.pl", a.parsed.tree, a.text); // now the most recent
  cache.get_or_build("file:///w/4.pl", a.parsed.tree, a.text);
  EXPECT_EQ(cache.size(), 3u); // 2.pl went
  EXPECT_LE(cache.bytes(), 350u);
  EXPECT_EQ(cache.get_or_build("file:///w/1.pl", a.parsed.tree, a.text), kept);
  // One analysis larger than the whole budget is still kept, alone.
  const std::string big_text = "my $c = '" + std::string(100, 'c') + "';\n";
  const ParsedText big(big_text);
  ASSERT_NE(cache.get_or_build("file:///w/big.pl", big.parsed.tree, big.text), nullptr);
  EXPECT_EQ(cache.size(), 1u);
  // Closing the document gives its bytes back.
  cache.evict({vandrel::base::uri_key("file:///w/big.pl")});
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(HoverAnalysisCache, TheFiftyFirstDocumentDropsTheLeastRecentlyUsed) {
  HoverAnalysisCache cache;
  const ParsedText doc("1;\n");
  for (int i = 0; i < 50; ++i) cache.get_or_build("file:///w/" + std::to_string(i) + ".pl", doc.parsed.tree, doc.text);
  EXPECT_EQ(cache.size(), 50u);
  const auto kept = cache.get_or_build("file:///w/0.pl", doc.parsed.tree, doc.text);
  EXPECT_EQ(cache.size(), 50u); // a hit stores nothing
  const auto second = cache.get_or_build("file:///w/2.pl", doc.parsed.tree, doc.text);
  cache.get_or_build("file:///w/50.pl", doc.parsed.tree, doc.text); // 1.pl goes
  EXPECT_EQ(cache.size(), 50u);
  EXPECT_EQ(cache.get_or_build("file:///w/0.pl", doc.parsed.tree, doc.text), kept);
  EXPECT_EQ(cache.get_or_build("file:///w/2.pl", doc.parsed.tree, doc.text), second);
  EXPECT_EQ(cache.size(), 50u);
  cache.get_or_build("file:///w/1.pl", doc.parsed.tree, doc.text); // built again: 3.pl goes
  EXPECT_EQ(cache.size(), 50u);
}

TEST(HoverAnalysisCache, CancelledBuildsStoreNothing) {
  HoverAnalysisCache cache;
  const ParsedText doc("my $x = 1;\n");
  const auto cancel = vandrel::base::CancelToken::create();
  cancel.cancel();
  EXPECT_EQ(cache.get_or_build("file:///w/a.pl", doc.parsed.tree, doc.text, cancel), nullptr);
  EXPECT_EQ(cache.get_or_parse("file:///w/a.pl", doc.text, cancel), nullptr);
  EXPECT_EQ(cache.size(), 0u);
}

class PodCacheFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vandrel-pod-cache-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(PodCacheFiles, ReadsAFileOncePerModificationTime) {
  PodCache cache;
  const auto path = write("A.pm", "package A;\n1;\n__END__\n\n=head1 NAME\n\nA - first\n\n=cut\n");
  EXPECT_EQ(cache.pod_for(path).name, std::optional<std::string>("A - first"));
  EXPECT_EQ(cache.pod_for(path).name, std::optional<std::string>("A - first"));
  EXPECT_EQ(cache.reads(), 1u);
  // A new text with a new modification time is read again.
  write("A.pm", "package A;\n1;\n__END__\n\n=head1 NAME\n\nA - second\n\n=cut\n");
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  EXPECT_EQ(cache.pod_for(path).name, std::optional<std::string>("A - second"));
  EXPECT_EQ(cache.reads(), 2u);
}

TEST_F(PodCacheFiles, AMissingFileIsAnEmptyDocumentCachedForGood) {
  PodCache cache;
  const auto missing = dir_ / "Missing.pm";
  EXPECT_EQ(cache.pod_for(missing), vandrel::perl::PodDoc{});
  EXPECT_EQ(cache.pod_for(missing), vandrel::perl::PodDoc{});
  EXPECT_EQ(cache.reads(), 1u); // no time to compare: the entry stands
}

TEST_F(PodCacheFiles, TrimsToHalfPastTheBound) {
  PodCache cache;
  for (int i = 0; i < 1024; ++i) cache.pod_for(dir_ / ("M" + std::to_string(i) + ".pm"));
  EXPECT_EQ(cache.size(), 1024u);
  cache.pod_for(dir_ / "One_more.pm");
  EXPECT_EQ(cache.size(), 513u);
}

TEST_F(PodCacheFiles, ClosingADocumentForgetsItsEntries) {
  auto core = std::make_shared<vandrel::server::Core>(vandrel::server::CoreOptions{});
  const auto path = write("B.pm", "package B;\n1;\n");
  const std::string uri = "file://" + path.string();
  const ParsedText doc("package B;\n1;\n");
  core->hover_analyses().get_or_build(uri, doc.parsed.tree, doc.text);
  core->hover_analyses().get_or_build("file:///elsewhere/C.pm", doc.parsed.tree, doc.text);
  core->pods().pod_for(path);
  core->evict_document(uri);
  EXPECT_EQ(core->hover_analyses().size(), 1u);
  EXPECT_EQ(core->pods().size(), 0u);
}

} // namespace

namespace {

// Hovers and definitions on several threads share the cache while it
// fills, empties and is evicted, some keeping a model alone and others
// whole analyses of the same texts: each gets a model of its own text.
TEST(HoverAnalysisCache, SharedByConcurrentHovers) {
  HoverAnalysisCache cache;
  std::vector<ParsedText> docs;
  docs.reserve(60);
  for (int i = 0; i < 60; ++i) docs.emplace_back("my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 60; ++i) {
          const auto& doc = docs[static_cast<std::size_t>((i + t * 7) % 60)];
          const std::string uri = "file:///w/" + std::to_string((i + t * 7) % 60) + ".pl";
          const auto analysis =
              t % 2 == 0 ? cache.get_or_build(uri, doc.parsed.tree, doc.text)
                         : cache.get_or_build_model_hashed(uri, doc.parsed.tree, doc.text,
                                                           vandrel::base::content_hash(doc.text));
          if (!analysis || analysis->model->source != doc.text) ++wrong;
          if (i % 17 == 0) cache.evict({uri});
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.size(), HoverAnalysisCache::kCapacity);
}

} // namespace
