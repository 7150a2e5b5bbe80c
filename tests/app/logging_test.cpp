// Logging set-up: the on/off decision and filter choice, directive parsing,
// the colour rules, and the log file's name, rotation and retention under an
// injected clock.
#include "app/logging/colour.hpp"
#include "app/logging/daily_file_sink.hpp"
#include "app/logging/log_filter.hpp"
#include "app/logging/logging.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <atomic>

namespace vandrel::app {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// A variable can switch logging on without the flag, and its text then becomes the filter. The
// flag alone brings the built-in filter.
TEST(LoggingDecision, SourcesAndTheirOrder) {
  struct Case {
    bool flag;
    Env env;
    bool enabled;
    std::string filter;
  };
  // An empty `SPDLOG_LEVEL` still enables logging and hands on an empty filter, so being set is
  // what counts, not having content. When both variables are set, the text of `VANDREL_LOG` is
  // taken.
  const std::vector<Case> cases = {
      {false, {}, false, ""},
      {true, {}, true, "vandrel=info,vandrel_rs_core=info,info"},
      {true, {{"VANDREL_LOG", "debug"}}, true, "debug"},
      {false, {{"SPDLOG_LEVEL", ""}}, true, ""},
      {false, {{"VANDREL_LOG", "1"}, {"SPDLOG_LEVEL", "warn"}}, true, "1"},
      // A value that is not valid UTF-8 counts as unset.
      {false, {{"VANDREL_LOG", "\xff"}}, false, ""},
  };
  for (const auto& c : cases) {
    const auto decision = decide_logging(c.flag, fixed_environment(c.env));
    EXPECT_EQ(decision.enabled, c.enabled) << &c - cases.data();
    EXPECT_EQ(decision.filter_text, c.filter) << &c - cases.data();
  }
}

TEST(LogFilter, DirectivesAndMatching) {
  // A bare level is the default for targets with no directive of their own; for the rest the
  // longest matching prefix decides. The launcher target therefore gets info from
  // `vandrel_rs_core`, while `timing` below it gets debug. Level names ignore case.
  const auto filter = LogFilter::parse("warn,vandrel_rs_core=info,vandrel_rs_core::runtime::launcher::timing=DEBUG");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->enabled("other", LogLevel::Warn));
  EXPECT_FALSE(filter->enabled("other", LogLevel::Info));
  EXPECT_TRUE(filter->enabled("vandrel_rs_core::runtime::launcher", LogLevel::Info));
  EXPECT_FALSE(filter->enabled("vandrel_rs_core::runtime::launcher", LogLevel::Debug));
  EXPECT_TRUE(filter->enabled("vandrel_rs_core::runtime::launcher::timing", LogLevel::Debug));

  // Level numbers: 1 is errors only.
  const auto numeric = LogFilter::parse("1");
  ASSERT_TRUE(numeric);
  EXPECT_TRUE(numeric->enabled("x", LogLevel::Error));
  EXPECT_FALSE(numeric->enabled("x", LogLevel::Info));

  // The empty filter parses and lets nothing through.
  const auto empty = LogFilter::parse("");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->enabled("x", LogLevel::Error));

  // A bare target enables every level for it; "off" silences.
  const auto bare = LogFilter::parse("vandrel,vandrel::noisy=off");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->enabled("vandrel::app", LogLevel::Trace));
  EXPECT_FALSE(bare->enabled("vandrel::noisy", LogLevel::Error));

  // Four ways to be malformed: an unknown level, an empty target, a space inside a target, and a
  // level number above the range. One bad directive makes the parse fail.
  for (const char* bad : {"vandrel=loud", "=info", "a b=info", "x=6"}) EXPECT_FALSE(LogFilter::parse(bad)) << bad;
}

TEST(LogFilter, ResolutionPrefersTheGenericVariableThenTheTextThenInfo) {
  // Two probes that tell the filters apart: `debug` passes both, `info` passes only the second,
  // and `warn` or the empty filter passes neither.
  auto debug_on = [](const LogFilter& f) { return f.enabled("vandrel_rs_core::runtime::launcher::timing", LogLevel::Debug); };
  auto info_on = [](const LogFilter& f) { return f.enabled("anything", LogLevel::Info); };
  // The generic variable wins over VANDREL_LOG's text.
  EXPECT_FALSE(debug_on(resolve_log_filter("debug", fixed_environment({{"SPDLOG_LEVEL", "warn"}}))));
  // An invalid generic variable is skipped.
  EXPECT_TRUE(debug_on(resolve_log_filter("debug", fixed_environment({{"SPDLOG_LEVEL", "x=bad"}}))));
  // Nothing parses: "info".
  const auto fallback = resolve_log_filter("x=bad", fixed_environment({}));
  EXPECT_TRUE(info_on(fallback));
  EXPECT_FALSE(debug_on(fallback));
  // The generic variable set to "" is a filter that lets nothing through.
  EXPECT_FALSE(info_on(resolve_log_filter("debug", fixed_environment({{"SPDLOG_LEVEL", ""}}))));
}

// Each case with two variables fixes which rule comes first, so a reordering of the rules shows up
// here.
TEST(Colour, RulesInOrder) {
  struct Case {
    Env env;
    bool terminal;
    bool colour;
  };
  // `NO_COLOR` wins even when empty. `FORCE_COLOR` is refused only by `0`, so `off` still forces
  // colour. `CLICOLOR_FORCE=false` doesn't switch colour off; it just leaves the decision to the
  // later rules. For `CLICOLOR`, both `0` and an empty value mean no, but `off` does not. `TERM`
  // ignores case but is not trimmed, so ` dumb` is not recognised. `WarpTerminal` gives colour
  // without a terminal unless `TERM` is dumb.
  const std::vector<Case> cases = {
      {{}, true, true},
      {{}, false, false},
      {{{"NO_COLOR", ""}, {"FORCE_COLOR", "1"}}, true, false},
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"FORCE_COLOR", "1"}}, false, true},
      {{{"FORCE_COLOR", "0"}}, false, false},
      {{{"FORCE_COLOR", "off"}}, false, true},
      {{{"CLICOLOR_FORCE", "yes"}}, false, true},
      {{{"CLICOLOR_FORCE", "false"}}, true, true},
      {{{"CLICOLOR", "0"}}, true, false},
      {{{"CLICOLOR", ""}}, true, false},
      {{{"CLICOLOR", "off"}}, true, true},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, true, true},
      {{{"TERM", "DUMB"}}, true, false},
      {{{"TERM", " dumb"}}, true, true},
      {{{"TERM", "dumb"}, {"FORCE_COLOR", "1"}}, false, true},
      {{{"TERM_PROGRAM", "WarpTerminal"}}, false, true},
      {{{"TERM_PROGRAM", "WarpTerminal"}, {"TERM", "dumb"}}, false, false},
      {{{"TERM_PROGRAM", "iTerm.app"}}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_use_ansi(c.terminal, fixed_environment(c.env)), c.colour) << "case " << &c - cases.data();
  }
}

TEST(LogFile, SettingsFromTheVariable) {
  struct Case {
    std::string value;
    std::string directory;
    std::string prefix;
  };
  // The last path component becomes the prefix and the rest the directory. A trailing slash is
  // ignored, so `/var/log/` means prefix `log` in `/var`. Where no file name can be taken, as with
  // an empty value, `/` or `logs/..`, the prefix is `vandrel`.
  const std::vector<Case> cases = {
      {"/var/log/vandrel.log", "/var/log", "vandrel.log"},
      {"/var/log/", "/var", "log"},
      {"app.log", ".", "app.log"},
      {"", ".", "vandrel"},
      {"/", ".", "vandrel"},
      {"logs/..", "logs", "vandrel"},
  };
  for (const auto& c : cases) {
    const auto settings = derive_log_file_settings(c.value);
    EXPECT_EQ(settings.directory.string(), c.directory) << c.value;
    EXPECT_EQ(settings.prefix, c.prefix) << c.value;
  }
}

// Builds a UTC time without consulting the local time zone. The default of noon keeps a test well
// away from a day change; the roll-over test passes its own hours.
std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hour = 12) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hour};
}

// Sorted because a directory iterator gives no fixed order, and the tests compare whole lists.
std::vector<std::string> dir_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The flush matters: the tests read the file while the sink still has it open, and buffered text
// would be missing.
void write_line(spdlog::logger& logger, const std::string& text) {
  logger.info(text);
  logger.flush();
}

TEST(LogFile, RollsOverAtUtcMidnightAndKeepsFive) {
  test::TempDir tmp;
  const auto dir = tmp.path() / "x" / "y"; // created on demand
  // Holds the time as a count of `system_clock` ticks. The clock below turns it back with the same
  // duration type and reads it by reference, so assigning to `now` moves the sink to another day.
  std::atomic<std::int64_t> now{utc(2025, 1, 31, 23).time_since_epoch().count()};
  LogClock clock = [&] { return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(now.load())); };

  // Neither `x` nor `y` exists yet; the sink has to create both levels.
  auto sink = std::make_shared<DailyFileSink>(derive_log_file_settings((dir / "app.log").string()), clock);
  spdlog::logger logger("file-test", sink);
  write_line(logger, "first");
  EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"app.log.2025-01-31"}));

  // One hour later, at 00:00 UTC, both day and month have changed. The next line logged must go to
  // a new file and leave the January one as it was.
  now = utc(2025, 2, 1, 0).time_since_epoch().count();
  write_line(logger, "second");
  EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"app.log.2025-01-31", "app.log.2025-02-01"}));
  EXPECT_NE(slurp(dir / "app.log.2025-01-31").find("first"), std::string::npos);
  EXPECT_EQ(slurp(dir / "app.log.2025-01-31").find("second"), std::string::npos);
  EXPECT_NE(slurp(dir / "app.log.2025-02-01").find("second"), std::string::npos);

  // By 7 February eight files have been opened, from 31 January on. Five remain, the 3rd to the
  // 7th, so old files are removed while running and not just at start.
  for (unsigned day = 2; day <= 7; ++day) {
    now = utc(2025, 2, day).time_since_epoch().count();
    write_line(logger, "day " + std::to_string(day));
  }
  EXPECT_EQ(dir_names(dir), (std::vector<std::string>{"app.log.2025-02-03", "app.log.2025-02-04", "app.log.2025-02-05",
                                                      "app.log.2025-02-06", "app.log.2025-02-07"}));
}

TEST(LogFile, StartPrunesOlderDatedFilesOnly) {
  test::TempDir tmp;
  // Seven older files plus the one opened for the 10th would make eight; the 4th to the 7th and
  // the new one are kept.
  for (int day = 1; day <= 7; ++day) tmp.write("app.log.2025-03-0" + std::to_string(day), "old\n");
  // Same prefix but no date, so it is neither deleted nor counted among the five. The next file
  // has a date but another prefix and is left alone too.
  tmp.write("app.log.notadate", "keep\n");
  tmp.write("other.log.2025-03-01", "keep\n");
  {
    // Creating the sink is enough: nothing is logged, yet the file for the 10th exists and the old
    // ones are gone.
    auto sink = std::make_shared<DailyFileSink>(derive_log_file_settings((tmp.path() / "app.log").string()),
                                                [] { return utc(2025, 3, 10); });
  }
  EXPECT_EQ(dir_names(tmp.path()),
            (std::vector<std::string>{"app.log.2025-03-04", "app.log.2025-03-05", "app.log.2025-03-06",
                                      "app.log.2025-03-07", "app.log.2025-03-10", "app.log.notadate",
                                      "other.log.2025-03-01"}));
}

TEST(LogFile, TodaysFileAmongSevenIsKeptAndAppended) {
  test::TempDir tmp;
  for (int day = 1; day <= 7; ++day) tmp.write("app.log.2025-03-0" + std::to_string(day), "old\n");
  // The clock gives the date of the newest existing file, so opening it adds no new name.
  auto sink = std::make_shared<DailyFileSink>(derive_log_file_settings((tmp.path() / "app.log").string()),
                                              [] { return utc(2025, 3, 7); });
  spdlog::logger logger("append-test", sink);
  write_line(logger, "new");
  // Four files remain here, not five: the result fits older files being cut to four to leave room
  // for today's. Since today's file is already one of those four, no fifth appears.
  EXPECT_EQ(dir_names(tmp.path()), (std::vector<std::string>{"app.log.2025-03-04", "app.log.2025-03-05",
                                                             "app.log.2025-03-06", "app.log.2025-03-07"}));
  const std::string today = slurp(tmp.path() / "app.log.2025-03-07");
  // `rfind` with position 0 tests for a prefix, so the old text must still open the file: it was
  // appended to, not truncated.
  EXPECT_EQ(today.rfind("old\n", 0), 0u);
  EXPECT_NE(today.find("new"), std::string::npos);
}

TEST(LogFile, UnopenableFileThrowsSoSetUpCanGoOnWithout) {
  test::TempDir tmp;
  tmp.write("blocker", "a file where a directory should be");
  // `blocker` is a regular file, so no directory can be made at that path. The constructor has to
  // report this as `spdlog_ex`; an exception of another type, such as a filesystem error, would
  // fail the test.
  EXPECT_THROW(DailyFileSink(derive_log_file_settings((tmp.path() / "blocker" / "app.log").string()),
                             [] { return utc(2025, 1, 1); }),
               spdlog::spdlog_ex);
}

} // namespace
} // namespace vandrel::app
