// The external analyzer over a runtime stand-in: its command line, how
// output and exit status become violations or a failure, and the cache.
// And the runs of one server: one per document, superseded runs killed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ide/critic/critic_analyzer.hpp"
#include "ide/critic/critic_runs.hpp"
#include "tools/subprocess_runtime.hpp"

namespace {

using namespace std::chrono_literals;
using vandrel::ide::critic::CriticAnalyzer;
using vandrel::ide::critic::CriticConfig;
using vandrel::ide::critic::CriticOutcome;
using vandrel::ide::critic::CriticRuns;
using vandrel::tools::SubprocessError;
using vandrel::tools::SubprocessOutput;
using vandrel::tools::SubprocessRequest;
using vandrel::tools::SubprocessResult;

// Answers every run with a fixed result, counting runs; optionally waits
// until cancelled or released.
class FakeRuntime : public vandrel::tools::SubprocessRuntime {
public:
  explicit FakeRuntime(SubprocessResult result) : result_(std::move(result)) {}
  // Counts the run on entry, then blocks for as long as `hold_` is set. The cancel flag is looked
  // at only inside that loop: with `hold_` clear, even a cancelled request gets the fixed result.
  SubprocessResult run_command(const SubprocessRequest& request) const override {
    {
      // The lock covers only the bookkeeping and is released before the wait, so other runs can
      // enter and the tests can read the counters while this one is held.
      std::lock_guard lock(mu_);
      last_ = request;
      ++runs_;
      ++running_;
      // Updated under the same lock as `running_`, so a brief overlap of two runs is recorded even
      // if no test thread looks at that moment.
      max_running_ = std::max(max_running_, running_);
    }
    while (hold_.load()) {
      if (request.cancel && request.cancel->load()) {
        std::lock_guard lock(mu_);
        --running_;
        ++killed_;
        return SubprocessError{SubprocessError::Kind::Cancelled, "subprocess cancelled"};
      }
      std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(mu_);
    --running_;
    return result_;
  }
  int runs() const { std::lock_guard lock(mu_); return runs_; }
  int killed() const { std::lock_guard lock(mu_); return killed_; }
  int max_running() const { std::lock_guard lock(mu_); return max_running_; }
  SubprocessRequest last() const { std::lock_guard lock(mu_); return last_; }
  // Set by the test thread while worker threads poll it, hence atomic. Tests set it before the
  // first request, or a run could finish before it can be superseded or counted as concurrent.
  std::atomic<bool> hold_{false};

private:
  SubprocessResult result_;
  mutable std::mutex mu_;
  mutable SubprocessRequest last_;
  // Mutable because `run_command` is const; guarded by `mu_`. `runs_` counts starts and never goes
  // down, so a test can wait for it to reach a number; `killed_` counts only runs that ended
  // through their cancel flag.
  mutable int runs_ = 0, running_ = 0, max_running_ = 0, killed_ = 0;
};

// Builds the result of a process that did start and exit. The status comes before stderr here,
// unlike in `SubprocessOutput`, so that most rows can leave stderr out.
SubprocessResult output(std::string out, int status, std::string err = "") {
  return SubprocessOutput{std::move(out), std::move(err), status};
}

TEST(CriticAnalyzer, CommandLineInOrder) {
  CriticConfig config;
  config.include = {"CodeLayout"};
  config.exclude = {"RequireTidyCode"};
  config.min_severity = 2;
  config.profile = "/p/.perlcriticrc";
  auto runtime = std::make_shared<FakeRuntime>(output("", 0));
  CriticAnalyzer analyzer(config, runtime, {{"PATH", "/usr/bin"}}, "/");
  // The whole vector is compared, so the order is fixed too. The `\\n` reaches perlcritic as a
  // backslash and an n, not as a line break, and the closing `--` ends the options.
  EXPECT_EQ(analyzer.perlcritic_args(),
            (std::vector<std::string>{"--severity=2", "--profile=/p/.perlcriticrc", "--include=CodeLayout",
                                      "--exclude=RequireTidyCode", "--verbose=%f:%l:%c:%s:%p:%m\\n", "--"}));
  (void)analyzer.run_perlcritic("print 1;\n");
  const auto req = runtime->last();
  EXPECT_EQ(req.program, "perlcritic");
  // The source travels on stdin, which is why the argument list names no file.
  EXPECT_EQ(req.stdin_text, std::optional<std::string>("print 1;\n"));
  EXPECT_EQ(req.working_dir, std::filesystem::path("/"));
  config.theme = "core";
  config.profile.reset();
  // Without a profile the argument is still there as `--noprofile`, so the theme lands at index 2,
  // ahead of the includes.
  const auto args = CriticAnalyzer(config, runtime, {}, "/").perlcritic_args();
  EXPECT_EQ(args[1], "--noprofile");
  EXPECT_EQ(args[2], "--theme=core");
}

// Exit status 2 alone does not decide the outcome: with a parsable line on stdout it means
// findings, with only stderr it is a failure. The error message is the first line of stderr, or a
// text naming the status when stderr is empty.
TEST(CriticAnalyzer, OutcomesOfARun) {
  struct Row {
    const char* name;
    SubprocessResult result;
    std::size_t violations;
    std::optional<std::string> error;
  };
  const Row rows[] = {
      {"clean", output("STDIN source OK\n", 0), 0, std::nullopt},
      {"findings, exit 2", output("STDIN:3:5:4:Variables::ProhibitPunctuationVars:Magic\n", 2), 1, std::nullopt},
      {"bad profile: exit 2, stderr only", output("", 2, "Could not parse profile \"x\"\nUsage: ...\n"), 0,
       "Could not parse profile \"x\""},
      {"missing file: exit 1", output("", 1, "No such file\n"), 0, "No such file"},
      {"exit 1, nothing said", output("", 1), 0, "perlcritic exited with status 1"},
      {"not started", SubprocessError{SubprocessError::Kind::Start, "Failed to start perlcritic: No such file"}, 0,
       "Failed to start perlcritic: No such file"},
  };
  for (const auto& row : rows) {
    CriticAnalyzer analyzer({}, std::make_shared<FakeRuntime>(row.result), {}, "/");
    const CriticOutcome outcome = analyzer.run_perlcritic("x");
    EXPECT_EQ(outcome.violations.size(), row.violations) << row.name;
    EXPECT_EQ(outcome.error ? std::optional(outcome.error->message) : std::nullopt, row.error) << row.name;
  }
  CriticAnalyzer analyzer({}, std::make_shared<FakeRuntime>(rows[1].result), {}, "/");
  const auto v = analyzer.run_perlcritic("x").violations.at(0);
  EXPECT_EQ(v.policy, "Variables::ProhibitPunctuationVars");
  EXPECT_EQ(v.explanation, "See perldoc Perl::Critic::Policy::Variables::ProhibitPunctuationVars");
  EXPECT_EQ(v.range.start.line, 2u);
  EXPECT_EQ(v.range.start.column, 4u);
  EXPECT_EQ(v.range.end.column, 5u);
  EXPECT_EQ(v.severity, 4);
}

TEST(CriticAnalyzer, CacheKeepsTheMostRecentlyUsed) {
  CriticConfig config;
  config.cache_capacity = 2;
  CriticAnalyzer analyzer(config, std::make_shared<FakeRuntime>(output("", 0)), {}, "/");
  // With room for two, the successful lookup of `a` makes `b` the oldest entry, so inserting `c`
  // drops `b` although `a` went in first.
  analyzer.insert_entry("a", 1, {});
  analyzer.insert_entry("b", 1, {});
  EXPECT_TRUE(analyzer.cached("a", 1));
  // The second argument must match as well as the name; a mismatch leaves the stored entry in
  // place, as the later lookup of `a` shows.
  EXPECT_FALSE(analyzer.cached("a", 2)) << "other content";
  analyzer.insert_entry("c", 1, {});
  EXPECT_TRUE(analyzer.cached("a", 1));
  EXPECT_FALSE(analyzer.cached("b", 1)) << "the least recently used went";
  EXPECT_TRUE(analyzer.cached("c", 1));
  analyzer.invalidate_cache("c");
  EXPECT_FALSE(analyzer.cached("c", 1));

  // A capacity of zero means that nothing is kept, not that the cache is unbounded.
  config.cache_capacity = 0;
  CriticAnalyzer none(config, std::make_shared<FakeRuntime>(output("", 0)), {}, "/");
  none.insert_entry("a", 1, {});
  EXPECT_EQ(none.cache_size(), 0u);
}

TEST(CriticAnalyzer, PositionsInTheBuffer) {
  using vandrel::ide::critic::critic_position_to_offset;
  // Bytes: `ab` and its line break take 0 to 2, é 3 and 4, `x` 5, the second line break 6. Lines
  // and columns count from zero, and a column may equal the line's length but not exceed it.
  const std::string text = "ab\n\xc3\xa9x\n";
  EXPECT_EQ(critic_position_to_offset(text, 0, 0), std::optional<std::size_t>(0));
  EXPECT_EQ(critic_position_to_offset(text, 1, 1), std::optional<std::size_t>(5)) << "é is one character";
  EXPECT_EQ(critic_position_to_offset(text, 1, 2), std::optional<std::size_t>(6)) << "the end of the line";
  EXPECT_EQ(critic_position_to_offset(text, 1, 3), std::nullopt);
  EXPECT_EQ(critic_position_to_offset(text, 5, 0), std::nullopt);
}

TEST(CriticRuns, OneRunPerDocumentAndNewerTextKillsTheOlder) {
  auto runtime = std::make_shared<FakeRuntime>(output("STDIN:1:1:3:A::B:m\n", 2));
  runtime->hold_.store(true);
  auto analyzer = std::make_shared<CriticAnalyzer>(CriticConfig{}, runtime, std::vector<std::pair<std::string, std::string>>{}, "/");
  // Two slots are free, so the peak of one run checked below comes from the rule per document and
  // not from the overall limit.
  CriticRuns runs(2);
  auto first = runs.request(analyzer, "file:///a.pl", "v1");
  auto joined = runs.request(analyzer, "file:///a.pl", "v1");
  while (runtime->runs() < 1) std::this_thread::sleep_for(1ms);
  auto second = runs.request(analyzer, "file:///a.pl", "v2");
  auto third = runs.request(analyzer, "file:///a.pl", "v3"); // replaces v2 while it waits
  // `hold_` is still set, so these waits can end only through cancellation. Releasing it earlier
  // would let v1 finish normally.
  EXPECT_TRUE(first.get().error && first.get().error->cancelled);
  EXPECT_TRUE(joined.get().error && joined.get().error->cancelled) << "the same run, joined";
  EXPECT_TRUE(second.get().error && second.get().error->cancelled) << "replaced";
  runtime->hold_.store(false);
  EXPECT_TRUE(third.get().ok());
  EXPECT_EQ(third.get().violations.size(), 1u);
  // v1 killed and v3; v2 either never started or, when it started in the
  // moment between v1's end and v3's request, was killed too.
  const int v2_ran = runtime->runs() - 2;
  EXPECT_TRUE(v2_ran == 0 || v2_ran == 1) << runtime->runs();
  EXPECT_EQ(runtime->killed(), 1 + v2_ran);
  EXPECT_EQ(runtime->max_running(), 1) << "never two runs of one document";
  // Cached now: the same text again starts nothing.
  EXPECT_TRUE(runs.request(analyzer, "file:///a.pl", "v3").get().ok());
  // Compared with the count before the repeated request: v1, v3 and possibly v2.
  EXPECT_EQ(runtime->runs(), 2 + v2_ran);
}

TEST(CriticRuns, AtMostTwoAtOnce) {
  auto runtime = std::make_shared<FakeRuntime>(output("", 0));
  runtime->hold_.store(true);
  auto analyzer = std::make_shared<CriticAnalyzer>(CriticConfig{}, runtime, std::vector<std::pair<std::string, std::string>>{}, "/");
  CriticRuns runs(2);
  std::vector<std::shared_future<CriticOutcome>> futures;
  // The callbacks hold a reference to this counter, and it is destroyed before `runs`, which is
  // declared earlier. The loop at the end therefore waits until all five have counted.
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i)
    futures.push_back(runs.request(analyzer, "file:///d" + std::to_string(i) + ".pl", "x",
                                   [&done](const CriticOutcome&) { ++done; }));
  while (runtime->runs() < 2) std::this_thread::sleep_for(1ms);
  // Gives a third run time to start wrongly; without the pause the check could pass too early.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs.running(), 2u);
  runtime->hold_.store(false);
  for (auto& f : futures) EXPECT_TRUE(f.get().ok());
  EXPECT_EQ(runtime->max_running(), 2);
  while (done.load() < 5) std::this_thread::sleep_for(1ms);
}

TEST(CriticRuns, DestroyingCancelsWhatRuns) {
  auto runtime = std::make_shared<FakeRuntime>(output("", 0));
  runtime->hold_.store(true);
  auto analyzer = std::make_shared<CriticAnalyzer>(CriticConfig{}, runtime, std::vector<std::pair<std::string, std::string>>{}, "/");
  // Both futures are declared outside the block so that they can be read after `runs` is gone.
  std::shared_future<CriticOutcome> running;
  std::shared_future<CriticOutcome> waiting;
  {
    // The single slot keeps b.pl waiting behind a.pl, so the destructor meets one running and one
    // queued request. `hold_` is never cleared, so the running one can end only by being
    // cancelled.
    CriticRuns runs(1);
    running = runs.request(analyzer, "file:///a.pl", "x");
    while (runtime->runs() < 1) std::this_thread::sleep_for(1ms);
    waiting = runs.request(analyzer, "file:///b.pl", "x");
  }
  EXPECT_TRUE(running.get().error && running.get().error->cancelled);
  EXPECT_TRUE(waiting.get().error && waiting.get().error->cancelled);
}

} // namespace
