// The heap the workspace index keeps per byte of indexed text: one dense
// module of 2,000 small subs, and the 1,000 library files of the indexing
// benchmarks. Everything the index holds counts: file entries, the global
// definition and reference maps, and the stored documents. Then the name
// queries completion asks, over the modules of VANDREL_LARGE_WS (else
// /usr/share/perl5).
#include "workspace/index/workspace_index.hpp"

#include "dense_module.hpp"
#include "library_workspace.hpp"

#include "base/uri.hpp"
#include "base/uri_key.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
using vandrel::workspace::WorkspaceIndex;

std::size_t index_heap_in_use() { return mallinfo2().uordblks; }

void BM_WorkspaceIndex_HeapPerTextByte(benchmark::State& state) {
  const std::string text = vandrel::bench::module_with_error();
  double ratio = 0, documents = 0;
  std::size_t symbols = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      const std::size_t before = index_heap_in_use();
      auto index = std::make_unique<WorkspaceIndex>();
      state.ResumeTiming();
      const auto indexed = index->index_file_with_generation("file:///bench/Server.pm", text, 1);
      state.PauseTiming();
      if (!indexed) state.SkipWithError("the module did not index");
      ratio = static_cast<double>(index_heap_in_use() - before) / static_cast<double>(text.size());
      symbols = index->counts().symbols;
      // The share of the stored document (its text and line index).
      const std::size_t with_document = index_heap_in_use();
      index->document_store().remove(vandrel::base::uri_key("file:///bench/Server.pm"));
      documents = static_cast<double>(with_document - index_heap_in_use()) / static_cast<double>(text.size());
    }
    state.ResumeTiming();
  }
  state.counters["heap_per_text_byte"] = ratio;
  state.counters["document_per_text_byte"] = documents;
  state.counters["symbols"] = static_cast<double>(symbols);
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WorkspaceIndex_HeapPerTextByte)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WorkspaceIndex_HeapPerTextByte1000Files(benchmark::State& state) {
  static vandrel::bench::LibraryWorkspace ws;
  if (ws.files() < 1000) {
    state.SkipWithError("fewer than 1,000 files in the Perl library");
    return;
  }
  std::vector<std::pair<std::string, std::string>> files; // URI, text
  std::size_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ws.root())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes += text.size();
    files.emplace_back(*vandrel::base::absolute_path_to_file_url(entry.path()), std::move(text));
  }
  double ratio = 0, documents = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      const std::size_t before = index_heap_in_use();
      auto index = std::make_unique<WorkspaceIndex>();
      index->set_workspace_folders({*vandrel::base::absolute_path_to_file_url(ws.root())});
      state.ResumeTiming();
      for (const auto& [uri, text] : files) (void)index->index_file_with_generation(uri, text, 1);
      state.PauseTiming();
      ratio = static_cast<double>(index_heap_in_use() - before) / static_cast<double>(bytes);
      const std::size_t with_documents = index_heap_in_use();
      index->document_store().modify([](auto& map) { map.clear(); });
      documents = static_cast<double>(with_documents - index_heap_in_use()) / static_cast<double>(bytes);
    }
    state.ResumeTiming();
  }
  state.counters["heap_per_text_byte"] = ratio;
  state.counters["documents_per_text_byte"] = documents;
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WorkspaceIndex_HeapPerTextByte1000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

// The index of every .pm file under the large workspace, built once.
WorkspaceIndex* workspace_index_bench_large() {
  static const std::unique_ptr<WorkspaceIndex> index = [] {
    const char* dir = std::getenv("VANDREL_LARGE_WS");
    const std::filesystem::path root = dir && *dir ? dir : "/usr/share/perl5";
    auto built = std::make_unique<WorkspaceIndex>();
    built->set_workspace_folders({*vandrel::base::absolute_path_to_file_url(root)});
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".pm" || !it->is_regular_file(ec)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      (void)built->index_file_with_generation(*vandrel::base::absolute_path_to_file_url(it->path()), text, 1);
    }
    return built;
  }();
  return index.get();
}

template <class Query>
void workspace_index_bench_query(benchmark::State& state, Query&& query) {
  const WorkspaceIndex& index = *workspace_index_bench_large();
  if (index.counts().files < 1000) {
    state.SkipWithError("fewer than 1,000 modules in the large workspace");
    return;
  }
  std::size_t found = 0;
  for (auto _ : state) {
    found = query(index).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["files"] = static_cast<double>(index.counts().files);
}

// Arguments: the query and its case. 0 the symbol search: "pri" (a common
// start), "nod", "mojo::util::" (nearly every file passes the byte pairs of
// the first); 1 a package's members: Mojo::Util, Mojo (every Mojo::*
// member), a package nothing declares; 2 the packages named from a prefix:
// "Mo", "Mojo::U", "" (every package).
void BM_WorkspaceIndex_Query(benchmark::State& state) {
  static const char* const kCases[3][3] = {{"pri", "nod", "mojo::util::"},
                                           {"Mojo::Util", "Mojo", "No::Such::Package"},
                                           {"Mo", "Mojo::U", ""}};
  const auto query = state.range(0);
  const std::string text = kCases[query][state.range(1)];
  state.SetLabel(text.empty() ? "(empty)" : text);
  workspace_index_bench_query(state, [&](const WorkspaceIndex& index) {
    switch (query) {
    case 0: return index.search_source_symbols(text);
    case 1: return index.get_package_members(text);
    default: return index.package_symbols_with_prefix(text);
    }
  });
}
BENCHMARK(BM_WorkspaceIndex_Query)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// An open module's entry replaced after a keystroke, as the server does
// after each change: Mojo/DOM.pm (its names "new", "$self", "at" are
// declared all over the workspace), its text with and without one more
// blank in turn.
void BM_WorkspaceIndex_ReindexOpenModule(benchmark::State& state) {
  WorkspaceIndex& index = *workspace_index_bench_large();
  const char* dir = std::getenv("VANDREL_LARGE_WS");
  const std::filesystem::path path = std::filesystem::path(dir && *dir ? dir : "/usr/share/perl5") / "Mojo/DOM.pm";
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty() || index.counts().files < 1000) {
    state.SkipWithError("no Mojo/DOM.pm in a large workspace");
    return;
  }
  const std::string uri = *vandrel::base::absolute_path_to_file_url(path);
  const std::string texts[] = {text + " ", text};
  std::uint32_t generation = 2;
  for (auto _ : state) {
    const auto done = index.index_file_with_generation(uri, texts[generation % 2], generation);
    benchmark::DoNotOptimize(done);
    ++generation;
  }
}
BENCHMARK(BM_WorkspaceIndex_ReindexOpenModule)->Unit(benchmark::kMicrosecond);

} // namespace
