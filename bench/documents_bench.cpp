// The document store's change path on a large file: a one-character
// didChange in a 10,000-line module up to the fast syntax diagnostics being
// ready, next to a whole-text change (a full parse), and the heap an open
// document costs per byte of its text.
#include "dense_module.hpp"
#include "documents/text_sync.hpp"
#include "perl/incremental/incremental_state.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

// The two large-statement texts of the binary editing bench: a megabyte of
// short statements on one line, and one list literal of 260,000 numbers.
std::string one_megabyte_line() {
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) text += "my $v" + std::to_string(i) + "=" + std::to_string(i) + ";";
  return text + "\n";
}
std::string one_megabyte_list() {
  std::string text = "my @numbers = (";
  for (int i = 0; i < 260'000; ++i) text += std::to_string(i % 100) + ",";
  return text + ");\n";
}

// A character typed into one large statement, each at the next `stride`
// bytes from the middle on (so the errors add up, as an editor's typing
// does): `change_ms` is the change up to its fast diagnostics, `settle_ms`
// what follows them (the replaced record freed, the incremental state
// brought up to date), both medians.
void large_statement_edits(benchmark::State& state, std::string text, char after, char typed) {
  DocumentStore store;
  AstCache cache;
  TextSync sync(store, cache);
  sync.did_open({kUri, text, 1, "perl"});
  std::int64_t version = 1;
  std::size_t at = text.size() / 2;
  std::vector<double> change_ms, settle_ms;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    at = text.find(after, at + 64);
    if (at == std::string::npos) {
      state.SkipWithError("ran out of places to type at");
      return;
    }
    if (typed != '+') ++at; // "+" before a ";", ";" after a ","
    text.insert(at, 1, typed);
    const LspPosition p{0, static_cast<std::uint32_t>(at)};
    const auto t0 = Clock::now();
    SyncOutcome out = sync.did_change({kUri, ++version, std::vector<ContentChange>{{LspRange{p, p}, std::string(1, typed)}}});
    auto fast = sync.fast_parse_errors(kUri, false);
    benchmark::DoNotOptimize(fast);
    const auto t1 = Clock::now();
    if (out.status != SyncStatus::Parsed || !fast) {
      state.SkipWithError(out.status != SyncStatus::Parsed ? "change not parsed" : "no error published");
      return;
    }
    out = {};
    sync.restore_incremental_tree(kUri);
    const auto t2 = Clock::now();
    change_ms.push_back(ms(t1 - t0));
    settle_ms.push_back(ms(t2 - t1));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["change_ms"] = median(change_ms);
  state.counters["settle_ms"] = median(settle_ms);
}

void BM_DidChange_OneMegabyteLine_TypedError(benchmark::State& state) {
  large_statement_edits(state, one_megabyte_line(), ';', '+');
}
void BM_DidChange_OneMegabyteListLiteral_TypedError(benchmark::State& state) {
  large_statement_edits(state, one_megabyte_list(), ',', ';');
}

BENCHMARK(BM_DidChange_OneCharTo_FastDiagnostics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DidChange_OneChar_WithTreeRelease)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DidChange_OneCharTo_FastDiagnostics_WholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DidChange_WholeText_FullParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocument_HeapPerTextByte)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DidChange_OneMegabyteLine_TypedError)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DidChange_OneMegabyteListLiteral_TypedError)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

