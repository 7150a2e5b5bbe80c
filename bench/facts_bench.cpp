// Semantic facts: extractor throughput over the Perl library, the fact
// queries over a workspace of every library file (latency percentiles as
// counters), and the symbol index's searches, a 10,000-line add_document and
// its memory.
#include "perl_corpus.hpp"

#include "parser/parse.hpp"
#include "workspace/facts/fact_store.hpp"
#include "workspace/walk/symbol_decls.hpp"
#include "workspace/symbol_index/symbol_index.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <map>
#include <set>

namespace {

using namespace vandrel;
using namespace vandrel::workspace;

// Parses each corpus file once, then feeds the trees to the fact extractors, to a fact store and,
// as lists of declared names, to a symbol index. The parsed trees, the filled stores and the name
// lists live in function-local statics built on first use, so a benchmark must fetch them before
// its timing loop to keep that cost out of the result. Trees and corpus files are matched by
// position alone. The query benchmarks time each call themselves, because a percentile needs
// single latencies and not the loop's mean. Benchmarks that read the corpus stop with an error
// when it is empty.
struct ParsedLibrary {
  std::vector<parser::ParseOutcome> trees;
};

// The trees keep the order of the corpus files: callers use one index for both, so skipping a file
// here would pair later trees with the wrong text.
const ParsedLibrary& parsed_library() {
  static const ParsedLibrary lib = [] {
    ParsedLibrary l;
    for (const auto& text : bench::perl_library().files) l.trees.push_back(parser::parse(text));
    return l;
  }();
  return lib;
}

void BM_FactExtractors(benchmark::State& state) {
  const auto& corpus = bench::perl_library();
  if (corpus.files.empty()) return state.SkipWithError(bench::kPerlCorpusMissing);
  // Fetched ahead of the loop, so a first call that still has to parse the library is not timed as
  // extraction.
  const auto& lib = parsed_library();
  for (auto _ : state) {
    for (std::size_t i = 0; i < corpus.files.size(); ++i) {
      auto facts = facts::extract_file_facts("file:///lib", i, 1, lib.trees[i].tree, corpus.files[i]);
      benchmark::DoNotOptimize(facts);
    }
  }
  // One iteration covers the whole corpus, so iterations times its byte count gives the
  // throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
}
BENCHMARK(BM_FactExtractors)->Unit(benchmark::kMillisecond);

// The whole library as the workspace's facts, `copies` times over (each copy
// under its own URIs and file ids).
struct LibraryFacts {
  facts::SemanticFactStore store;
  std::vector<std::string> names;                          // entity names to ask about
  std::vector<std::pair<facts::FileId, std::uint32_t>> at; // offsets with an occurrence
  // Ids in commit order, over all copies.
  std::vector<facts::FileId> files;
};

const LibraryFacts& library_facts(int copies) {
  static std::map<int, std::unique_ptr<LibraryFacts>> cache;
  // A null slot means this number of copies has not been built yet. The facts sit behind a
  // unique_ptr and entries are never erased, so returned references stay valid.
  auto& slot = cache[copies];
  if (slot) return *slot;
  slot = std::make_unique<LibraryFacts>();
  const auto& corpus = bench::perl_library();
  const auto& lib = parsed_library();
  // The fixed seed, with draws made only in the first copy, gives the same sampled names and
  // offsets for one copy as for five. Only the amount of data around them changes.
  std::mt19937 rng(5);
  for (int c = 0; c < copies; ++c) {
    for (std::size_t i = 0; i < corpus.files.size(); ++i) {
      const std::string uri = "file:///ws/" + std::to_string(c) + "/" + std::to_string(i) + ".pm";
      // Copies get separate id ranges as long as the corpus has at most 100,000 files: file 0 has
      // id 1 in copy 0 and 100001 in copy 1.
      const facts::FileId id = c * 100000 + i + 1;
      auto f = facts::extract_file_facts(uri, id, 1, lib.trees[i].tree, corpus.files[i]);
      if (c == 0) {
        // Keeps about one entity in eight, cut to what follows its last colon: "A::b" has that
        // colon at 2, so the substring from 3 is "b". A name without a colon stays whole.
        for (const auto& e : f.shard.entities)
          if (rng() % 8 == 0) slot->names.push_back(e.name.substr(e.name.rfind(':') == std::string::npos ? 0 : e.name.rfind(':') + 1));
        // Keeps about one occurrence in 32 and finds its start offset through the anchor with the
        // same id. One without a matching anchor adds nothing.
        for (const auto& o : f.shard.occurrences)
          if (rng() % 32 == 0)
            for (const auto& a : f.shard.anchors)
              if (a.id == o.anchor) slot->at.emplace_back(id, a.start);
      }
      slot->files.push_back(id);
      // Must come last, since it moves the facts that the sampling above reads.
      slot->store.commit(uri, std::move(f));
    }
  }
  return *slot;
}

// Runs fn for 0 to n-1 and times each call on its own. n must be at least 1, because the counters
// index the sorted times.
template <class Fn> void percentiles(benchmark::State& state, std::size_t n, Fn&& fn) {
  std::vector<double> micros;
  micros.reserve(n);
  for (auto _ : state) {
    // Each iteration starts afresh, so the counters describe the last one; the callers register a
    // single iteration.
    micros.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const auto start = std::chrono::steady_clock::now();
      fn(i);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  // With 2000 times, p50 is the element at index 1000 and p99 the one at 1980.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["queries"] = static_cast<double>(n);
}

void BM_Definitions(benchmark::State& state) {
  if (bench::perl_library().files.empty()) return state.SkipWithError(bench::kPerlCorpusMissing);
  const auto& w = library_facts(static_cast<int>(state.range(0)));
  w.store.with_queries([&](const queries::WorkspaceSemanticQueries& q) {
    percentiles(state, std::min<std::size_t>(w.names.size(), 2000), [&](std::size_t i) {
      // The modulo wraps round the file list, so there may be more names than files.
      benchmark::DoNotOptimize(q.definitions(w.names[i], {std::nullopt, std::pair{0u, w.files[i % w.files.size()]}}));
    });
    return 0;
  });
}
BENCHMARK(BM_Definitions)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SymbolAt(benchmark::State& state) {
  if (bench::perl_library().files.empty()) return state.SkipWithError(bench::kPerlCorpusMissing);
  const auto& w = library_facts(static_cast<int>(state.range(0)));
  w.store.with_queries([&](const queries::WorkspaceSemanticQueries& q) {
    // The offsets all lie in the first copy, so the run with five copies asks the same questions
    // of a larger store.
    percentiles(state, std::min<std::size_t>(w.at.size(), 2000), [&](std::size_t i) {
      benchmark::DoNotOptimize(q.symbol_at(w.at[i].first, w.at[i].second));
    });
    return 0;
  });
}
BENCHMARK(BM_SymbolAt)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VisibleSymbolsAt(benchmark::State& state) {
  if (bench::perl_library().files.empty()) return state.SkipWithError(bench::kPerlCorpusMissing);
  const auto& w = library_facts(static_cast<int>(state.range(0)));
  w.store.with_queries([&](const queries::WorkspaceSemanticQueries& q) {
    percentiles(state, std::min<std::size_t>(w.at.size(), 2000), [&](std::size_t i) {
      benchmark::DoNotOptimize(q.visible_symbols_at(w.at[i].first, w.at[i].second));
    });
    return 0;
  });
}
BENCHMARK(BM_VisibleSymbolsAt)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every library file's declared names as one open document each.
struct LibraryNames {
  std::vector<std::vector<std::string>> per_file;
  // Counts a name once however many files declare it, while per_file keeps the repeats.
  std::size_t distinct = 0;
};

const LibraryNames& library_names() {
  static const LibraryNames names = [] {
    LibraryNames n;
    std::set<std::string> all;
    for (const auto& outcome : parsed_library().trees) {
      std::vector<std::string> list;
      for (const auto& d : extract_symbol_decls(outcome.tree, std::nullopt)) list.push_back(d.name);
      // Copies the names into the set before the next line moves the list away.
      all.insert(list.begin(), list.end());
      n.per_file.push_back(std::move(list));
    }
    n.distinct = all.size();
    return n;
  }();
  return names;
}

std::unique_ptr<SymbolIndex> library_symbol_index(std::size_t* heap_bytes = nullptr) {
  // Fetched before the first heap reading, so the name lists themselves are not counted as index
  // memory.
  const auto& names = library_names();
  const auto before = mallinfo2().uordblks;
  auto index = std::make_unique<SymbolIndex>();
  for (std::size_t i = 0; i < names.per_file.size(); ++i) index->add_document("file:///" + std::to_string(i), names.per_file[i]);
  if (heap_bytes) *heap_bytes = mallinfo2().uordblks - before;
  return index;
}

void BM_SymbolIndexSearchPrefix(benchmark::State& state) {
  if (bench::perl_library().files.empty()) return state.SkipWithError(bench::kPerlCorpusMissing);
  std::size_t heap = 0;
  const auto index = library_symbol_index(&heap);
  const char* queries[] = {"get", "new", "_", "is_", "x"};
  std::size_t found = 0;
  for (auto _ : state)
    for (const char* q : queries) found += index->search_prefix(q).size();
  state.counters["names"] = static_cast<double>(library_names().distinct);
  state.counters["index_heap_MB"] = heap / 1e6;
  // found adds up over all iterations, and the 5 is the length of queries: 1000 results in one
  // iteration give 200 per query. Change both together.
  state.counters["results_per_query"] = static_cast<double>(found) / state.iterations() / 5;
}
BENCHMARK(BM_SymbolIndexSearchPrefix)->Unit(benchmark::kMicrosecond);

void BM_SymbolIndexSearchFuzzy(benchmark::State& state) {
  if (bench::perl_library().files.empty()) return state.SkipWithError(bench::kPerlCorpusMissing);
  // Builds a fresh index, outside the timed loop.
  const auto index = library_symbol_index();
  const char* queries[] = {"get value", "new", "parse file", "is_ok", "XMLWriter"};
  for (auto _ : state)
    for (const char* q : queries) benchmark::DoNotOptimize(index->search_fuzzy(q));
}
BENCHMARK(BM_SymbolIndexSearchFuzzy)->Unit(benchmark::kMicrosecond);

// A 10,000-line document: one declared name per line.
std::vector<std::string> ten_thousand_line_names() {
  std::string text;
  for (int i = 0; i < 10000; ++i) {
    if (i % 4 == 0) text += "sub handler_" + std::to_string(i) + " { return $_[0] }\n";
    else text += "my $valueNumber" + std::to_string(i) + " = compute_" + std::to_string(i) + "();\n";
  }
  const auto outcome = parser::parse(text);
  std::vector<std::string> names;
  for (const auto& d : extract_symbol_decls(outcome.tree, std::nullopt)) names.push_back(d.name);
  return names;
}

void BM_SymbolIndexAddDocument10kLines(benchmark::State& state) {
  const auto names = ten_thousand_line_names();
  for (auto _ : state) {
    // Construction and destruction are kept off the clock, and a new index each time makes every
    // add a first one, not a replacement.
    state.PauseTiming();
    auto index = std::make_unique<SymbolIndex>();
    state.ResumeTiming();
    index->add_document("file:///big.pl", names);
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(BM_SymbolIndexAddDocument10kLines)->Unit(benchmark::kMillisecond);

// The same document added again after an edit that renamed one name.
void BM_SymbolIndexReAddDocument10kLines(benchmark::State& state) {
  auto names = ten_thousand_line_names();
  SymbolIndex index;
  // The first add stays outside the loop, which then times only adds under a URI the index already
  // holds.
  index.add_document("file:///big.pl", names);
  std::size_t round = 0;
  for (auto _ : state) {
    // The growing counter gives a new name each round, edited_0 and then edited_1, so every add
    // differs from the one before in exactly one entry.
    names[5000] = "edited_" + std::to_string(round++);
    index.add_document("file:///big.pl", names);
  }
}
BENCHMARK(BM_SymbolIndexReAddDocument10kLines)->Unit(benchmark::kMicrosecond);

} // namespace
