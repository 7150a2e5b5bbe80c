// Completion with every source on Mojo/DOM.pm: the latency distribution
// (p50, p99, microseconds) of the rows an editor types, over the workspace
// VANDREL_LARGE_WS names (the 44.7 MiB corpus) plus the installed
// Mojolicious tree, or over the Perl library and Mojolicious when it is not
// set; and the module-name walk over the interpreter's @INC, cold and warm.
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/modules/module_scan.hpp"

#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ic = vandrel::ide::completion;
using CompletionClock = std::chrono::steady_clock;

// A file that cannot be opened yields an empty string and no error, which is what the
// `ws.dom.empty()` check in the row benchmark relies on.
std::string completion_sources_bench_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

// Appends to `files`, so several roots can be gathered into one list. A root that is itself a
// regular file is taken whatever its extension; a directory is walked recursively for .pm, .pl and
// .t files. Errors are never thrown: a missing root leaves `ec` set and adds nothing, and a failed
// step ends the walk with what was found so far.
void completion_bench_add_tree(std::vector<fs::path>& files, const fs::path& root) {
  std::error_code ec;
  if (fs::is_regular_file(root, ec)) {
    files.push_back(root);
    return;
  }
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = it->path().extension();
    if ((ext == ".pm" || ext == ".pl" || ext == ".t") && it->is_regular_file(ec)) files.push_back(it->path());
  }
}

struct CompletionBenchWorkspace {
  std::shared_ptr<vandrel::workspace::WorkspaceIndex> index = std::make_shared<vandrel::workspace::WorkspaceIndex>();
  std::string dom;
  std::size_t files = 0;
  std::size_t bytes = 0;
};

const CompletionBenchWorkspace& completion_bench_workspace() {
  // Built on the first call and shared by every row after that, so the indexing is paid once and
  // before any timed loop starts.
  static const CompletionBenchWorkspace ws = [] {
    CompletionBenchWorkspace w;
    std::vector<fs::path> files;
    // A variable that is set but empty counts as unset and falls back to the Perl library.
    if (const char* large = std::getenv("VANDREL_LARGE_WS"); large && *large) {
      completion_bench_add_tree(files, large);
    } else {
      for (const char* dir : {"/usr/share/perl/5.36", "/usr/lib/x86_64-linux-gnu/perl/5.36"})
        completion_bench_add_tree(files, dir);
    }
    for (const char* mojo : {"/usr/share/perl5/Mojo", "/usr/share/perl5/Mojolicious", "/usr/share/perl5/Mojo.pm",
                             "/usr/share/perl5/Mojolicious.pm"})
      completion_bench_add_tree(files, mojo);
    for (const auto& file : files) {
      const std::string text = completion_sources_bench_read(file);
      if (w.index->index_file_with_generation("file://" + file.string(), text, 1).has_value()) {
        ++w.files;
        w.bytes += text.size();
      }
    }
    w.dom = completion_sources_bench_read("/usr/share/perl5/Mojo/DOM.pm");
    return w;
  }();
  return ws;
}

// `line` is how many whole lines of the module stay above the typed text, so 26 puts it on the
// 27th line; `typed` becomes a line of its own, with the cursor at its end.
struct CompletionRow {
  const char* name;
  std::size_t line;
  const char* typed;
};

// The benchmark argument indexes this table, so its seven rows must match the `DenseRange(0, 6)`
// of the registration below, whose upper bound is included.
constexpr CompletionRow kCompletionRows[] = {
    {"self_arrow", 26, "  $self->"},     {"data_dumper", 26, "  Data::Dumper::"}, {"mojo_util", 26, "  Mojo::Util::"},
    {"private_sub", 26, "  _nod"},       {"variable", 36, "  $tr"},             {"use_module", 16, "use Mo"},
    {"workspace_word", 26, "  camel"},
};

void BM_CompletionSourcesRow(benchmark::State& state) {
  const auto& ws = completion_bench_workspace();
  if (ws.dom.empty()) {
    state.SkipWithError("Mojolicious is not installed");
    return;
  }
  const CompletionRow& row = kCompletionRows[state.range(0)];
  std::size_t at = 0;
  // Each pass moves `at` just past the next newline, so it ends on the first byte of the line
  // numbered `row.line` from zero. The module needs at least that many newlines.
  for (std::size_t i = 0; i < row.line; ++i) at = ws.dom.find('\n', at) + 1;
  std::string text = ws.dom.substr(0, at) + row.typed;
  // Taken before the rest of the module is appended, so the cursor stays right behind the typed
  // characters.
  const std::size_t cursor = text.size();
  text += "\n" + ws.dom.substr(at);
  // Lives outside the loop, so all the iterations of one row share it, while each row starts with
  // a new one.
  const auto cache = ic::make_module_completion_scan_cache();
  std::vector<double> micros;
  std::size_t items = 0;
  for (auto _ : state) {
    const auto start = CompletionClock::now();
    // Per request, as the handler does: parse, provider, engine.
    const auto outcome = vandrel::parser::parse(text);
    // Filled anew on every pass because the provider call takes it by move.
    ic::ProviderInputs inputs;
    inputs.workspace_index = ws.index;
    inputs.module_roots = {"/usr/share/perl5"};
    inputs.module_scan_cache = cache;
    const auto provider = ic::build_completion_provider(outcome.tree, text, std::move(inputs));
    const auto result = ic::request::complete(provider, text, cursor, "file:///usr/share/perl5/Mojo/DOM.pm",
                                              ic::CompletionCancelProbe{});
    items = result.size();
    benchmark::DoNotOptimize(result);
    micros.push_back(std::chrono::duration<double, std::micro>(CompletionClock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.SetLabel(row.name);
  // With 200 samples this reads index 100 of the sorted times, and the line below reads index 200
  // * 99 / 100 = 198. The fixed iteration count below keeps `micros` from being empty.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["items"] = static_cast<double>(items);
  state.counters["ws_files"] = static_cast<double>(ws.files);
  state.counters["ws_MiB"] = static_cast<double>(ws.bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CompletionSourcesRow)->DenseRange(0, 6)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Asks the installed interpreter for its include directories, one per line, keeping those that
// exist. Its error output is discarded, so without a working perl the list is simply empty.
std::vector<fs::path> completion_bench_inc() {
  std::vector<fs::path> roots;
  if (FILE* pipe = ::popen("perl -e 'print \"$_\\n\" for grep { -d } @INC' 2>/dev/null", "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
      std::string line(buffer);
      while (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty()) roots.emplace_back(line);
    }
    ::pclose(pipe);
  }
  return roots;
}

// Arg 0: cold (no cache), 1: warm (the cache holds the walk); arg 1 picks
// the prefix ("", "List::", "Mo").
void BM_ModuleScanOverInc(benchmark::State& state) {
  // Static, so perl is started once for all argument pairs and never inside the timed loop.
  static const auto roots = completion_bench_inc();
  static constexpr const char* kPrefixes[] = {"", "List::", "Mo"};
  const char* prefix = kPrefixes[state.range(1)];
  ic::ModuleCompletionScanCache cache;
  std::size_t found = 0;
  // The warm case does one untimed walk with the same prefix and roots, throwing away its names,
  // so that the timed calls find the cache already filled.
  if (state.range(0) == 1) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    ic::collect_module_names_from_roots_with_cache({}, &cache, prefix, roots, seen, names);
  }
  for (auto _ : state) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    // The cold case passes no cache at all, so no timed call can profit from the one before it.
    ic::collect_module_names_from_roots_with_cache({}, state.range(0) == 1 ? &cache : nullptr, prefix, roots, seen,
                                                   names);
    found = names.size();
    benchmark::DoNotOptimize(names);
  }
  state.SetLabel(std::string(state.range(0) == 1 ? "warm" : "cold") + " prefix '" + prefix + "'");
  state.counters["names"] = static_cast<double>(found);
  state.counters["roots"] = static_cast<double>(roots.size());
}
BENCHMARK(BM_ModuleScanOverInc)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

} // namespace
