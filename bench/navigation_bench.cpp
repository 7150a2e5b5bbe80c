// Go to definition, references, type definition and implementation on
// Debian's `Mojo/DOM.pm`, with the Perl library and Mojolicious indexed
// around it (indexing outside the timed region). Latency per request.
#include "ide/navigation/declaration.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/references/references.hpp"
#include "parser/parse.hpp"
#include "perl_corpus.hpp"
#include "workspace/index/workspace_index.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace nav = vandrel::ide::navigation;

// Measures navigation queries at fixed cursor positions in one installed Perl module. The fixture
// is built on first use and then shared by the benchmarks: source text, syntax tree, line index
// and a workspace index of the surrounding libraries. The runner checks that the fixture is ready,
// turns a line and character into an offset, and repeats the query it was given; the benchmarks
// supply only the query and the position.
struct NavigationFixture {
  std::string uri = "file:///usr/share/perl5/Mojo/DOM.pm";
  std::string text;
  std::unique_ptr<vandrel::parser::Node> tree;
  vandrel::workspace::WorkspaceIndex index;
  std::unique_ptr<vandrel::base::LineIndex> lines;
  bool ready = false;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string.
std::string nav_bench_read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// The static is initialized once, by the first caller. It refers to a heap object that is not
// deleted, so no teardown of the tree or index runs at exit.
NavigationFixture& navigation_fixture() {
  static NavigationFixture& f = *[] {
    auto* held = new NavigationFixture; // lives for the process
    NavigationFixture& n = *held;
    // Returning here leaves `ready` false and both `tree` and `lines` null, so callers must test
    // `ready` before they use either.
    if (!std::filesystem::exists("/usr/share/perl5/Mojo/DOM.pm")) return held;
    n.text = nav_bench_read("/usr/share/perl5/Mojo/DOM.pm");
    n.tree = std::make_unique<vandrel::parser::Node>(vandrel::parser::parse(n.text).tree);
    n.lines = std::make_unique<vandrel::base::LineIndex>(n.text);
    std::uint32_t i = 0;
    for (const std::string& file : vandrel::bench::perl_library().files)
      (void)n.index.index_file_with_generation("file:///lib/" + std::to_string(i++) + ".pm", file, 1);
    std::error_code ec;
    // With the error_code overloads a failed open or step turns the iterator into the end
    // iterator, which ends the loop instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/perl5/Mojo", ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".pm")
        (void)n.index.index_file_with_generation("file://" + it->path().string(), nav_bench_read(it->path()), 1);
    n.ready = true;
    return held;
  }();
  return f;
}

std::size_t nav_bench_offset(const NavigationFixture& f, std::uint32_t line, std::uint32_t character) {
  // A position the line index cannot resolve becomes offset 0 and raises no error, so the
  // positions in the registrations have to fit the installed module.
  return f.lines->position_to_offset(line, character).value_or(0);
}

// Runs `query(document, offset, services)` on Mojo/DOM.pm at (line, character).
template <class Query>
void run_navigation_bench(benchmark::State& state, std::uint32_t line, std::uint32_t character, Query query) {
  auto& f = navigation_fixture();
  if (!f.ready) {
    state.SkipWithError("Mojo/DOM.pm is not installed");
    return;
  }
  nav::NavigationServices services;
  services.index = &f.index;
  // Borrows the tree pointer; the fixture keeps ownership and outlives the run.
  const nav::NavigationDocument doc{f.uri, f.text, f.tree.get()};
  const std::size_t offset = nav_bench_offset(f, line, character);
  for (auto _ : state) query(doc, offset, services);
}

void BM_NavigationDefinition(benchmark::State& state, std::uint32_t line, std::uint32_t character) {
  run_navigation_bench(state, line, character, [](const auto& doc, std::size_t offset, const auto& services) {
    benchmark::DoNotOptimize(nav::find_definition_locations(doc, offset, services));
  });
}
BENCHMARK_CAPTURE(BM_NavigationDefinition, private_sub, 59u, 55u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationDefinition, self_method, 34u, 22u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationDefinition, lexical, 35u, 15u)->Unit(benchmark::kMicrosecond);

void BM_NavigationReferences(benchmark::State& state, std::uint32_t line, std::uint32_t character) {
  run_navigation_bench(state, line, character, [](const auto& doc, std::size_t offset, const auto& services) {
    benchmark::DoNotOptimize(vandrel::ide::references::find_reference_locations(doc, offset, services, {true, 500}));
  });
}
BENCHMARK_CAPTURE(BM_NavigationReferences, private_sub, 59u, 55u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NavigationReferences, lexical, 35u, 15u)->Unit(benchmark::kMicrosecond);

void BM_NavigationTypeAndImplementation(benchmark::State& state) {
  const auto& f = navigation_fixture();
  // Built before the runner's readiness check, which works because `uri` and `text` are plain
  // strings, the latter empty when the module is absent. It must outlive the run, since the lambda
  // captures it by reference.
  const std::vector<nav::OpenDocumentText> open{{f.uri, f.text}};
  run_navigation_bench(state, 0, 9, [&open](const auto& doc, std::size_t on_package, const auto& services) {
    benchmark::DoNotOptimize(nav::find_type_definition(doc, on_package, open));
    benchmark::DoNotOptimize(nav::find_implementations(doc, on_package, open, services));
  });
}
BENCHMARK(BM_NavigationTypeAndImplementation)->Unit(benchmark::kMicrosecond);

} // namespace
