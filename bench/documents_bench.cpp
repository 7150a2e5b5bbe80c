// The document store's change path on a large file: a one-character
// didChange in a 10,000-line module up to the fast syntax diagnostics being
// ready, next to a whole-text change (a full parse), and the heap an open
// document costs per byte of its text.
#include "dense_module.hpp"
#include "documents/text_sync.hpp"
#include "perl/incremental/incremental_state.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

namespace {

using namespace vandrel::documents;

std::string ten_thousand_lines() { return vandrel::bench::ten_thousand_line_module(); }

const std::string kUri = "file:///bench/Module.pm";

// Line and column of the "value" of `my $value` in the middle subroutine.
LspPosition middle_edit_point(const std::string& text) {
  const std::size_t at = text.find("my $value", text.size() / 2) + 4;
  LspPosition p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.character = static_cast<std::uint32_t>(at - line_start);
  return p;
}

// Types or deletes one character alternately in the middle of the module,
// then builds the fast diagnostics. With `release_after`, the replaced tree
// is dropped and the incremental state's tree copied back after the
// diagnostics are ready, outside the timed region, as the protocol layer
// does after publishing; without, both are timed.
void one_char_changes(benchmark::State& state, bool release_after, bool whole_text = false) {
  DocumentStore store;
  AstCache cache;
  TextSync sync(store, cache);
  const std::string text = ten_thousand_lines();
  sync.did_open({kUri, text, 1, "perl"});
  const LspPosition at = middle_edit_point(text);
  // The text with the character typed, for a client that sends whole texts
  // (the edited line is ASCII).
  std::size_t offset = 0;
  for (std::uint32_t l = 0; l < at.line; ++l) offset = text.find('\n', offset) + 1;
  offset += at.character;
  const std::string typed = text.substr(0, offset) + "x" + text.substr(offset);
  std::int64_t version = 1;
  bool insert = true;
  for (auto _ : state) {
    const LspPosition end{at.line, at.character + (insert ? 0u : 1u)};
    ChangeRequest change{kUri, ++version, std::vector<ContentChange>{{LspRange{at, end}, insert ? "x" : ""}}};
    if (whole_text) change.content_changes = std::vector<ContentChange>{{std::nullopt, insert ? typed : text}};
    SyncOutcome out = sync.did_change(change);
    auto fast = sync.fast_parse_errors(kUri, false);
    benchmark::DoNotOptimize(fast);
    if (out.status != SyncStatus::Parsed) {
      state.SkipWithError("change not parsed");
      return;
    }
    if (release_after) {
      state.PauseTiming();
      out = {};
      sync.restore_incremental_tree(kUri);
      state.ResumeTiming();
    } else {
      out = {};
      sync.restore_incremental_tree(kUri);
    }
    insert = !insert;
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_DidChange_OneCharTo_FastDiagnostics(benchmark::State& state) { one_char_changes(state, true); }
void BM_DidChange_OneChar_WithTreeRelease(benchmark::State& state) { one_char_changes(state, false); }
void BM_DidChange_OneCharTo_FastDiagnostics_WholeText(benchmark::State& state) { one_char_changes(state, true, true); }

void BM_DidChange_WholeText_FullParse(benchmark::State& state) {
  DocumentStore store;
  AstCache cache;
  TextSync sync(store, cache);
  const std::string text = ten_thousand_lines();
  sync.did_open({kUri, text, 1, "perl"});
  std::int64_t version = 1;
  bool alt = true;
  for (auto _ : state) {
    // A new text each time so that the syntax-tree cache cannot answer; the
    // change path takes it as the edit at the end that it amounts to.
    ChangeRequest change{kUri, ++version, std::vector<ContentChange>{{std::nullopt, text + (alt ? "#a\n" : "#b\n")}}};
    benchmark::DoNotOptimize(sync.did_change(change));
    alt = !alt;
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_OpenDocument_HeapPerTextByte(benchmark::State& state) {
  const std::string text = ten_thousand_lines();
  double ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      DocumentStore store;
      AstCache cache;
      TextSync sync(store, cache);
      const std::size_t before = heap_in_use();
      state.ResumeTiming();
      sync.did_open({kUri, text, 1, "perl"});
      state.PauseTiming();
      // The stored record and the cache's tree (shared with it): what one
      // open document keeps alive.
      ratio = static_cast<double>(heap_in_use() - before) / static_cast<double>(text.size());
    }
    state.ResumeTiming();
  }
  state.counters["heap_per_text_byte"] = ratio;
  // The share of it that the incremental-parsing state takes.
  const std::size_t before = heap_in_use();
  {
    vandrel::perl::IncrementalState inc(text);
    state.counters["incremental_state_per_text_byte"] =
        static_cast<double>(heap_in_use() - before) / static_cast<double>(text.size());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_DidChange_OneCharTo_FastDiagnostics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DidChange_OneChar_WithTreeRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DidChange_OneCharTo_FastDiagnostics_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DidChange_WholeText_FullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocument_HeapPerTextByte)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

