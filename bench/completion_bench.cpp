// Completion latency as the request handler pays it (the per-request
// provider over a Ready index, on the document's stored symbol table and
// type inference as the background analysis leaves them, the engine, the
// workspace merge and the wire text): p50 and p99 over repeated requests
// for six probes typed into Mojo/DOM.pm, and at the end of a 10,000-line
// module. The workspace is VANDREL_LARGE_WS when set, else /usr/share/perl5
// (4,000+ modules, Mojolicious among them). Counters are microseconds.
#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"
#include "base/uri.hpp"
#include "dense_module.hpp"
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/workspace_merge.hpp"
#include "lsp/protocol/completion.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/coordinator/workspace_indexer.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace cp = vandrel::ide::completion;
using Clock = std::chrono::steady_clock;

std::string completion_bench_root() {
  const char* dir = std::getenv("VANDREL_LARGE_WS");
  return dir && *dir ? dir : "/usr/share/perl5";
}

std::shared_ptr<vandrel::workspace::IndexCoordinator> completion_bench_index() {
  static std::shared_ptr<vandrel::workspace::IndexCoordinator> coordinator = [] {
    auto c = std::make_shared<vandrel::workspace::IndexCoordinator>();
    const std::string root = completion_bench_root();
    vandrel::workspace::IndexingCallbacks cb;
    const std::string uri = *vandrel::base::absolute_path_to_file_url(root);
    cb.folders = [uri, root] { return std::vector<vandrel::workspace::IndexingFolder>{{uri, root, {}}}; };
    vandrel::workspace::IndexingOptions opts;
    opts.synchronous = true;
    vandrel::workspace::WorkspaceIndexer indexer(c, std::move(cb), std::move(opts));
    indexer.start();
    return c;
  }();
  return coordinator;
}

std::optional<std::string> completion_bench_read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The providers and line walks kept for requests asked again, by tree and
// cursor. They point into their benchmark's own tree and text, so each
// benchmark run starts with none (a later run's tree may reuse an address).
using CompletionBenchKept =
    std::map<std::pair<const vandrel::parser::Node*, std::size_t>,
             std::pair<std::unique_ptr<cp::CompletionProvider>, std::unique_ptr<cp::lexical::LexicalGuards>>>;
CompletionBenchKept& completion_bench_kept() {
  static CompletionBenchKept kept;
  return kept;
}

// One request as the handler runs it: with `fresh`, on a text typed since
// the last request (the provider and the line walk are built), otherwise a
// request asked again on the same text (both kept).
std::size_t completion_bench_request(const vandrel::parser::Node& tree, const std::string& text,
                                     const vandrel::semantic::SymbolTable& table, std::size_t cursor,
                                     const std::string& uri, const vandrel::base::Rope& rope,
                                     const vandrel::base::LineStartsCache& lines, bool fresh,
                                     const std::shared_ptr<const vandrel::semantic::types::FileInference>& inference) {
  auto coordinator = completion_bench_index();
  auto build = [&] {
    cp::ProviderInputs inputs;
    inputs.workspace_index =
        std::shared_ptr<const vandrel::workspace::WorkspaceIndex>(coordinator, &coordinator->index());
    inputs.symbol_table = std::shared_ptr<const vandrel::semantic::SymbolTable>(std::shared_ptr<void>(), &table);
    // Types are inferred only where a method call is typed, as the handler does.
    std::size_t i = cursor;
    while (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) --i;
    inputs.infer_types = i >= 2 && text.substr(i - 2, 2) == "->";
    inputs.type_inference = inference;
    return cp::build_completion_provider(tree, text, std::move(inputs));
  };
  auto& kept = completion_bench_kept();
  std::unique_ptr<cp::CompletionProvider> own_provider;
  std::unique_ptr<cp::lexical::LexicalGuards> own_guards;
  const cp::CompletionProvider* provider = nullptr;
  const cp::lexical::LexicalGuards* guards = nullptr;
  if (fresh) {
    own_provider = std::make_unique<cp::CompletionProvider>(build());
    own_guards = std::make_unique<cp::lexical::LexicalGuards>(text);
    provider = own_provider.get();
    guards = own_guards.get();
  } else {
    auto& slot = kept[{&tree, cursor}];
    if (!slot.first) {
      slot.first = std::make_unique<cp::CompletionProvider>(build());
      slot.second = std::make_unique<cp::lexical::LexicalGuards>(text);
    }
    provider = slot.first.get();
    guards = slot.second.get();
  }
  auto answer = cp::request::complete_with_answer(*provider, text, cursor, uri, cp::CompletionCancelProbe(), guards);
  if (answer.workspace_merge_allowed) {
    vandrel::ide::completion::WorkspaceMergeInputs merge;
    merge.text = text;
    merge.cursor = cursor;
    merge.document_uri = uri;
    merge.current_package = answer.current_package;
    merge.searched = answer.workspace_search.get();
    vandrel::ide::completion::add_runtime_workspace_completions(answer.items, coordinator->index(), merge);
  }
  const std::size_t count = answer.items.size();
  const auto wire = vandrel::lsp::protocol::completion_list_box(lines, rope, std::move(answer.items), {},
                                                               vandrel::base::CancelToken(), false, true, true);
  benchmark::DoNotOptimize(wire.text());
  return count;
}

void completion_bench_percentiles(benchmark::State& state, std::vector<double> micros, std::size_t items) {
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["items"] = static_cast<double>(items);
}

// Arguments: the probe, typed at the start of the body of `sub at`; 1 for a
// text typed since the last request, 0 for a request asked again.
void BM_CompletionMojoDomProbe(benchmark::State& state) {
  static const char* const kProbes[] = {"$self->", "Data::Dumper::", "Mojo::Util::", "_nod", "$tr", "use Mo"};
  const std::string root = completion_bench_root();
  auto original = completion_bench_read(std::filesystem::path(root) / "Mojo/DOM.pm");
  if (!original) {
    state.SkipWithError("no Mojo/DOM.pm in the workspace");
    return;
  }
  std::string text = *original;
  const std::size_t body = text.find("sub at {\n") + 9;
  const std::string probe = kProbes[state.range(0)];
  const bool fresh = state.range(1) != 0;
  text.insert(body, "  " + probe + "\n");
  const std::size_t cursor = body + 2 + probe.size();
  const auto tree = vandrel::parser::parse(text).tree;
  const auto table = vandrel::semantic::SymbolExtractor::new_with_source(text).extract(tree);
  // The document's stored analysis: its table and inference, built in the
  // background after each change.
  const auto inference = vandrel::semantic::types::InferenceCache::infer_uncached(tree);
  const vandrel::base::Rope rope(text);
  const vandrel::base::LineStartsCache lines(rope);
  const std::string uri = *vandrel::base::absolute_path_to_file_url(root + "/Mojo/DOM.pm");
  completion_bench_index();
  completion_bench_kept().clear();
  // The first request, which also reads the named modules' exports (once
  // per server) and builds what is kept for a request asked again, is
  // counted apart.
  const auto first_start = Clock::now();
  completion_bench_request(tree, text, table, cursor, uri, rope, lines, fresh, inference);
  state.counters["first_us"] = std::chrono::duration<double, std::micro>(Clock::now() - first_start).count();
  std::vector<double> micros;
  std::size_t items = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    items = completion_bench_request(tree, text, table, cursor, uri, rope, lines, fresh, inference);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.SetLabel(probe);
  completion_bench_percentiles(state, std::move(micros), items);
}
BENCHMARK(BM_CompletionMojoDomProbe)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 0}})->Iterations(200)->Unit(benchmark::kMicrosecond);

// A word typed at the end of a 10,000-line module; the argument as above.
void BM_CompletionEndOfLargeFile(benchmark::State& state) {
  const bool fresh = state.range(0) != 0;
  std::string text = vandrel::bench::ten_thousand_line_module();
  text += "\nsub tail {\n  my $value = 1;\n  pri";
  const auto tree = vandrel::parser::parse(text).tree;
  const auto table = vandrel::semantic::SymbolExtractor::new_with_source(text).extract(tree);
  // The document's stored analysis: its table and inference, built in the
  // background after each change.
  const auto inference = vandrel::semantic::types::InferenceCache::infer_uncached(tree);
  const vandrel::base::Rope rope(text);
  const vandrel::base::LineStartsCache lines(rope);
  completion_bench_index();
  completion_bench_kept().clear();
  // The first request also reads the named modules' exports, once per
  // server: counted apart from the typing it is followed by.
  const auto first_start = Clock::now();
  completion_bench_request(tree, text, table, text.size(), "file:///bench/Large.pm", rope, lines, fresh, inference);
  state.counters["first_us"] = std::chrono::duration<double, std::micro>(Clock::now() - first_start).count();
  std::vector<double> micros;
  std::size_t items = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    items = completion_bench_request(tree, text, table, text.size(), "file:///bench/Large.pm", rope, lines, fresh, inference);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  completion_bench_percentiles(state, std::move(micros), items);
}
BENCHMARK(BM_CompletionEndOfLargeFile)->Arg(1)->Arg(0)->Iterations(100)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The parts of one request at the end of the 10,000-line module, each alone:
// 0 the provider (class models, type inference, imports), 1 the engine on a
// built provider, 2 the lexical guards' line walk, 3 the provider without
// type inference, 4 the same extracting its own symbol table.
void BM_CompletionEndOfLargeFileParts(benchmark::State& state) {
  std::string text = vandrel::bench::ten_thousand_line_module();
  text += "\nsub tail {\n  my $value = 1;\n  pri";
  const auto tree = vandrel::parser::parse(text).tree;
  const auto table = vandrel::semantic::SymbolExtractor::new_with_source(text).extract(tree);
  auto coordinator = completion_bench_index();
  auto make = [&] {
    cp::ProviderInputs inputs;
    inputs.workspace_index = std::shared_ptr<const vandrel::workspace::WorkspaceIndex>(coordinator, &coordinator->index());
    inputs.symbol_table = std::shared_ptr<const vandrel::semantic::SymbolTable>(std::shared_ptr<void>(), &table);
    return cp::build_completion_provider(tree, text, std::move(inputs));
  };
  const auto provider = make();
  for (auto _ : state) {
    switch (state.range(0)) {
    case 0: benchmark::DoNotOptimize(make()); break;
    case 3: {
      cp::ProviderInputs inputs;
      inputs.workspace_index = std::shared_ptr<const vandrel::workspace::WorkspaceIndex>(coordinator, &coordinator->index());
      inputs.symbol_table = std::shared_ptr<const vandrel::semantic::SymbolTable>(std::shared_ptr<void>(), &table);
      inputs.infer_types = false;
      benchmark::DoNotOptimize(cp::build_completion_provider(tree, text, std::move(inputs)));
      break;
    }
    case 4: {
      // Asked before the background analysis of the new text is done: the
      // provider extracts the symbol table itself.
      cp::ProviderInputs inputs;
      inputs.workspace_index = std::shared_ptr<const vandrel::workspace::WorkspaceIndex>(coordinator, &coordinator->index());
      inputs.infer_types = false;
      benchmark::DoNotOptimize(cp::build_completion_provider(tree, text, std::move(inputs)));
      break;
    }
    case 1:
      benchmark::DoNotOptimize(
          cp::request::complete_with_answer(provider, text, text.size(), "file:///b.pm", cp::CompletionCancelProbe()));
      break;
    default: benchmark::DoNotOptimize(cp::lexical::LexicalGuards(text)); break;
    }
  }
}
BENCHMARK(BM_CompletionEndOfLargeFileParts)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace
