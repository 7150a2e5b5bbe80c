// Editing through the real binary over pipes, as an editor drives it:
// - a one-character edit's whole cost in a 10,000-line module: the server's
//   CPU time (all threads, debounced work included) per edit, for edits that
//   keep the module valid (in a comment) and edits that break it, and the
//   share of the thread the full diagnostics run on; each edit is sent once
//   the previous one's diagnostics are out, and the same edits typed at a
//   typist's pace with only the last one waited for;
// - resident memory while a 10,000-line module is typed into (a hover and a
//   completion every 10 edits), and while a 1,000-line module gets three
//   bursts of 1,000 edits written at once: at open, the peak, after each
//   burst, and after didClose;
// - a typed error inside one large statement (a 1 MB line of statements, a
//   1 MB list literal) until the error is published.
// Medians of five where a figure is timed, and of the burst's figures (a
// single run's memory after didClose varies by a tenth); VANDREL_BIN picks
// another build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "binary_session.hpp"
#include "dense_module.hpp"

#include "parser/parse.hpp"
#include "perl/incremental/incremental_state.hpp"
#include "workspace/index/workspace_index.hpp"

namespace {

using nlohmann::json;
using vandrel::bench::BinarySession;
using Clock = std::chrono::steady_clock;

// A server with `text` open as `uri` at version 1, its first diagnostics
// published and its threads idle; null, with the benchmark skipped, when it
// did not start or published nothing within `wait`.
std::unique_ptr<BinarySession> opened_session(benchmark::State& state, const std::string& uri, const std::string& text,
                                              std::chrono::milliseconds wait = std::chrono::seconds(60)) {
  auto session = BinarySession::start();
  if (!session) {
    state.SkipWithError("the server did not start");
    return nullptr;
  }
  session->notify("textDocument/didOpen", vandrel::bench::open_params(uri, text, 1));
  if (!session->wait_for_diagnostics(uri, 1, false, wait)) {
    state.SkipWithError("no diagnostics for the opened text");
    return nullptr;
  }
  vandrel::bench::wait_until_idle(session->pid());
  return session;
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The thread the debounced full diagnostics run on.
const std::string kDiagnosticsThread = "diag-debounce";

// One character typed at `offset` and deleted in turn, each change waited
// for until its diagnostics (with the error when `breaks`) are published;
// the figure is the server's CPU time per edit over 20 edits.
void one_char_cpu(benchmark::State& state, bool breaks) {
  const std::string text = vandrel::bench::ten_thousand_line_module();
  const std::string uri = "file:///bench/Keystroke.pm";
  const std::size_t offset = breaks ? text.find("    return $value;", text.size() / 2) + 16
                                    : text.find("# Accumulates", text.size() / 2) + 2;
  const auto [line, column] = vandrel::bench::line_column(text, offset);
  const std::string typed = breaks ? "+" : "x";
  auto session = opened_session(state, uri, text);
  if (!session) return;
  int version = 1;
  constexpr int kEdits = 20;
  std::vector<double> published_ms;
  double diagnostics_cpu = 0;
  for (auto _ : state) {
    const double cpu_before = vandrel::bench::proc_cpu_seconds(session->pid());
    const double diagnostics_before = vandrel::bench::proc_thread_cpu_seconds(session->pid(), kDiagnosticsThread);
    for (int i = 0; i < kEdits; ++i) {
      const bool insert = i % 2 == 0;
      const auto start = Clock::now();
      session->notify("textDocument/didChange",
                      vandrel::bench::ranged_change(uri, ++version, line, column, column + (insert ? 0 : 1),
                                                    insert ? typed : ""));
      if (!session->wait_for_diagnostics(uri, version, breaks ? std::optional<bool>(insert) : std::nullopt)) {
        state.SkipWithError("no diagnostics for an edit");
        return;
      }
      published_ms.push_back(ms_since(start));
    }
    vandrel::bench::wait_until_idle(session->pid());
    const double cpu = vandrel::bench::proc_cpu_seconds(session->pid()) - cpu_before;
    diagnostics_cpu +=
        vandrel::bench::proc_thread_cpu_seconds(session->pid(), kDiagnosticsThread) - diagnostics_before;
    state.SetIterationTime(cpu / kEdits);
  }
  state.counters["published_p50_ms"] = median(published_ms);
  // The full diagnostics' share: the debounced run and its publication.
  state.counters["diagnostics_thread_ms"] =
      diagnostics_cpu * 1000.0 / static_cast<double>(kEdits * std::max<std::int64_t>(state.iterations(), 1));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Binary_OneCharEdit_ServerCpu_KeepsValid(benchmark::State& state) { one_char_cpu(state, false); }
void BM_Binary_OneCharEdit_ServerCpu_Breaks(benchmark::State& state) { one_char_cpu(state, true); }

BENCHMARK(BM_Binary_OneCharEdit_ServerCpu_KeepsValid)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Binary_OneCharEdit_ServerCpu_Breaks)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same edits typed at a typist's pace, one every `range(0)` ms, none
// waited for, then the last version's diagnostics waited for: the server's
// CPU time per edit when the debounced work runs once for a burst (a pace
// faster than the debounce window) or once per edit (slower). The edits
// above wait for each publication, so every one pays for a full run.
void BM_Binary_TypedEdits_ServerCpu(benchmark::State& state) {
  const std::string text = vandrel::bench::ten_thousand_line_module();
  const std::string uri = "file:///bench/Typed.pm";
  const std::size_t offset = text.find("# Accumulates", text.size() / 2) + 2;
  const auto [line, column] = vandrel::bench::line_column(text, offset);
  const auto pace = std::chrono::milliseconds(state.range(0));
  auto session = opened_session(state, uri, text);
  if (!session) return;
  int version = 1;
  constexpr int kEdits = 20;
  double diagnostics_cpu = 0;
  for (auto _ : state) {
    const double cpu_before = vandrel::bench::proc_cpu_seconds(session->pid());
    const double diagnostics_before = vandrel::bench::proc_thread_cpu_seconds(session->pid(), kDiagnosticsThread);
    for (int i = 0; i < kEdits; ++i) {
      const bool insert = i % 2 == 0;
      session->notify("textDocument/didChange", vandrel::bench::ranged_change(uri, ++version, line, column,
                                                                              column + (insert ? 0 : 1),
                                                                              insert ? "x" : ""));
      std::this_thread::sleep_for(pace);
    }
    if (!session->wait_for_diagnostics(uri, version, std::nullopt)) {
      state.SkipWithError("no diagnostics for the last edit");
      return;
    }
    vandrel::bench::wait_until_idle(session->pid());
    diagnostics_cpu +=
        vandrel::bench::proc_thread_cpu_seconds(session->pid(), kDiagnosticsThread) - diagnostics_before;
    state.SetIterationTime((vandrel::bench::proc_cpu_seconds(session->pid()) - cpu_before) / kEdits);
  }
  state.counters["diagnostics_thread_ms"] =
      diagnostics_cpu * 1000.0 / static_cast<double>(kEdits * std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_Binary_TypedEdits_ServerCpu)
    ->Arg(120)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// range(0) edits typed into the comments of a 10,000-line module, ten
// characters per comment, then a hover on the method's `sprintf` and a
// completion inside its `$value`, both waited for; then didClose.
void BM_Binary_TypingMemory(benchmark::State& state) {
  const std::string text = vandrel::bench::ten_thousand_line_module();
  const std::string uri = "file:///bench/Typing.pm";
  const auto edits = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto session = opened_session(state, uri, text);
    if (!session) return;
    const int pid = session->pid();
    int version = 1;
    const double start_mib = vandrel::bench::proc_rss_mib(pid);
    double peak_mib = start_mib;
    // The methods are 11 lines each from line 4: comment, sub, my, my $value,
    // for, next, sprintf, }, return, }, blank.
    const auto t0 = Clock::now();
    for (int e = 0; e < edits;) {
      const int method = (e / 10) % 900;
      const int comment_line = 4 + 11 * method;
      const std::string comment_prefix = "# Accumulates";
      for (int k = 0; k < 10 && e < edits; ++k, ++e) {
        const int column = static_cast<int>(comment_prefix.size()) + k;
        session->notify("textDocument/didChange", vandrel::bench::ranged_change(uri, ++version, comment_line, column,
                                                                                column, std::string(1, 'a' + k)));
      }
      const json at = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", comment_line + 6}, {"character", 18}}}};
      const json in_value = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", comment_line + 8}, {"character", 14}}}};
      if (!session->request("textDocument/hover", at) || !session->request("textDocument/completion", in_value)) {
        state.SkipWithError("a request was not answered");
        return;
      }
      session->forget_notifications();
      peak_mib = std::max(peak_mib, vandrel::bench::proc_rss_mib(pid));
    }
    const double typing_s = std::chrono::duration<double>(Clock::now() - t0).count();
    vandrel::bench::wait_until_idle(pid);
    const double end_mib = vandrel::bench::proc_rss_mib(pid);
    session->notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    vandrel::bench::wait_until_idle(pid);
    const double closed_mib = vandrel::bench::proc_rss_mib(pid);
    state.counters["start_MiB"] = start_mib;
    state.counters["peak_MiB"] = std::max(peak_mib, vandrel::bench::proc_peak_mib(pid));
    state.counters["end_MiB"] = end_mib;
    state.counters["closed_MiB"] = closed_mib;
    state.counters["closed_over_start"] = closed_mib / start_mib;
    state.counters["ms_per_edit"] = typing_s * 1000.0 / edits;
  }
}
BENCHMARK(BM_Binary_TypingMemory)->Arg(10000)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A 1,000-line module: three bursts of 1,000 one-character edits (typed and
// deleted in turn in a comment) written at once, as an editor flushes its
// queue; each burst waited for until its last version is published.
void BM_Binary_BurstMemory(benchmark::State& state) {
  std::string text = vandrel::bench::ten_thousand_line_module();
  std::size_t cut = 0;
  for (int lines = 0; lines < 1000 && cut != std::string::npos; ++lines) cut = text.find('\n', cut) + 1;
  text = text.substr(0, text.rfind("\n# Accumulates", cut) + 1) + "1;\n";
  const std::string uri = "file:///bench/Burst.pm";
  for (auto _ : state) {
    auto session = opened_session(state, uri, text);
    if (!session) return;
    const int pid = session->pid();
    int version = 1;
    const double start_mib = vandrel::bench::proc_rss_mib(pid);
    std::vector<double> after_burst;
    for (int burst = 0; burst < 3; ++burst) {
      std::string frames;
      for (int e = 0; e < 1000; ++e) {
        const bool insert = e % 2 == 0;
        const int line = 4 + 11 * ((e / 2) % 80);
        const json change = vandrel::bench::ranged_change(uri, ++version, line, 2, insert ? 2 : 3, insert ? "x" : "");
        frames += vandrel::test::LspClient::frame(
            json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", change}}.dump());
      }
      if (!session->client().write_raw(frames) || !session->wait_for_diagnostics(uri, version, false)) {
        state.SkipWithError("the burst's last version was not published");
        return;
      }
      vandrel::bench::wait_until_idle(pid);
      session->forget_notifications();
      after_burst.push_back(vandrel::bench::proc_rss_mib(pid));
    }
    session->notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
    vandrel::bench::wait_until_idle(pid);
    const double closed_mib = vandrel::bench::proc_rss_mib(pid);
    state.counters["start_MiB"] = start_mib;
    state.counters["burst1_MiB"] = after_burst[0];
    state.counters["burst2_MiB"] = after_burst[1];
    state.counters["burst3_MiB"] = after_burst[2];
    state.counters["last_over_first"] = after_burst[2] / after_burst[0];
    state.counters["peak_MiB"] = vandrel::bench::proc_peak_mib(pid);
    state.counters["closed_MiB"] = closed_mib;
    state.counters["closed_over_start"] = closed_mib / start_mib;
  }
}
BENCHMARK(BM_Binary_BurstMemory)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5)->UseRealTime();

// A typed error inside one large statement, sent as a range: the time until
// the error is published. Each edit types at the next of `offsets` (offsets
// of the original text, in ascending order), so the errors add up: an undo
// would publish no parse error, only the full diagnostics of a megabyte,
// which are not what is measured here.
void typed_error_in(benchmark::State& state, std::string text, const std::vector<std::size_t>& offsets,
                    const std::string& typed) {
  const std::string uri = "file:///bench/Large.pm";
  // A megabyte's first analysis is slow on a loaded machine.
  auto session = opened_session(state, uri, text, std::chrono::minutes(5));
  if (!session) return;
  int version = 1;
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == offsets.size()) {
      state.SkipWithError("more iterations than offsets to type at");
      return;
    }
    const std::size_t offset = offsets[next] + next * typed.size();
    ++next;
    const auto [line, column] = vandrel::bench::line_column(text, offset);
    text.insert(offset, typed);
    const auto start = Clock::now();
    session->notify("textDocument/didChange", vandrel::bench::ranged_change(uri, ++version, line, column, column, typed));
    if (!session->wait_for_diagnostics(uri, version, true)) {
      state.SkipWithError("no error published for the typed character");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

// Where `after` ends, at its first `count` occurrences from the middle of `text` on.
std::vector<std::size_t> offsets_after(const std::string& text, char after, std::size_t count) {
  std::vector<std::size_t> out;
  for (std::size_t at = text.find(after, text.size() / 2); at != std::string::npos && out.size() < count;
       at = text.find(after, at + 1)) {
    out.push_back(at + 1);
  }
  return out;
}

// Places to type at: more than a run's iterations.
constexpr std::size_t kTypedErrorEdits = 8;

// A megabyte of statements on one line: "+" typed before a ";" near the
// middle ("my $v5=5+;"), then before the next, and so on.
void BM_Binary_TypedError_OneMegabyteLine(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) text += "my $v" + std::to_string(i) + "=" + std::to_string(i) + ";";
  text += "\n";
  std::vector<std::size_t> offsets = offsets_after(text, ';', kTypedErrorEdits * 4);
  for (std::size_t& at : offsets) --at; // before the ";"
  typed_error_in(state, text, offsets, "+");
}

// One list literal of 260,000 small numbers on one line (under the 1 MiB
// parse limit): ";" typed after a comma near the middle ("(..., 7,;8, ...)"),
// then after another further on.
void BM_Binary_TypedError_OneMegabyteListLiteral(benchmark::State& state) {
  std::string text = "my @numbers = (";
  for (int i = 0; i < 260'000; ++i) text += std::to_string(i % 100) + ",";
  text += ");\n";
  std::vector<std::size_t> offsets;
  for (std::size_t at : offsets_after(text, ',', kTypedErrorEdits * 40)) {
    if (offsets.empty() || at > offsets.back() + 64) offsets.push_back(at);
  }
  typed_error_in(state, text, offsets, ";");
}

BENCHMARK(BM_Binary_TypedError_OneMegabyteLine)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Binary_TypedError_OneMegabyteListLiteral)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The index job of the one-character edit above, in process: the open
// 10,000-line module's entry and facts replaced from the editor's tree, a
// character typed into a comment and deleted in turn, as the server indexes
// each version with what the incremental parse kept of the tree before (the
// trees are made once, outside the loop).
void BM_IndexJob_OneCharEdit(benchmark::State& state) {
  const std::string text = vandrel::bench::ten_thousand_line_module();
  const std::size_t offset = text.find("# Accumulates", text.size() / 2) + 2;
  const std::string texts[] = {text, text.substr(0, offset) + "x" + text.substr(offset)};
  // The text typed into, then back: each tree with what it kept of the other.
  const vandrel::parser::Node* trees[2] = {nullptr, nullptr};
  vandrel::perl::StatementReuse kept[2];
  const vandrel::perl::Edit edits[] = {{"x", offset, offset, offset + 1}, {"", offset, offset + 1, offset}};
  vandrel::perl::IncrementalState state_of_text(text);
  std::vector<vandrel::parser::Node> made;
  made.reserve(2);
  for (int i = 0; i < 2; ++i) {
    const auto done = vandrel::perl::apply_edits(state_of_text, std::span(&edits[i], 1));
    if (!done) {
      state.SkipWithError("the edit did not apply");
      return;
    }
    made.push_back(state_of_text.tree);
    kept[(i + 1) % 2] = done->reuse; // the tree of texts[(i + 1) % 2], from the other
  }
  trees[1] = &made[0];
  trees[0] = &made[1];
  const std::string uri = "file:///bench/Keystroke.pm";
  vandrel::workspace::WorkspaceIndex index;
  std::uint32_t generation = 1;
  const auto document = std::make_shared<int>(0);
  const vandrel::workspace::TreeHistory history{
      document, [&](std::uint32_t from) -> std::optional<vandrel::perl::StatementReuse> {
        if (from + 1 != generation) return std::nullopt;
        return kept[generation % 2];
      }};
  (void)index.index_file_with_generation(uri, texts[generation % 2], generation, trees[generation % 2], &history);
  for (auto _ : state) {
    // Each generation's text differs from the one before: an identical text
    // is answered by its hash without indexing.
    ++generation;
    const auto done =
        index.index_file_with_generation(uri, texts[generation % 2], generation, trees[generation % 2], &history);
    benchmark::DoNotOptimize(done);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_IndexJob_OneCharEdit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
