// The log file: named after VANDREL_LOG_FILE plus "." and the UTC date,
// rolled over at midnight UTC, at most five dated files kept. The clock is
// injectable for tests. The sink is spdlog's: one writer at a time under its
// mutex (in practice the single background thread of the async logger).
#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vandrel::app {

struct LogFileSettings {
  std::filesystem::path directory;
  std::string prefix;
};

// Directory and prefix from the variable's value: the parent ("." when there
// is none) and the last component ("vandrel" when it is not a plain name).
LogFileSettings derive_log_file_settings(std::string_view value);

// "YYYY-MM-DD" of a time point, in UTC.
std::string utc_date(std::chrono::system_clock::time_point when);

// Deletes the oldest dated files of the log (by the date in their name)
// until `keep` remain.
void prune_dated_log_files(const LogFileSettings& settings, std::size_t keep);

using LogClock = std::function<std::chrono::system_clock::time_point()>;

class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::size_t kMaxFiles = 5;

  // Prunes and opens today's file (creating directories); throws
  // spdlog::spdlog_ex when the file cannot be opened.
  DailyFileSink(LogFileSettings settings, LogClock clock);

  std::filesystem::path current_path() const { return current_; }
  // How many flushes the writer has carried out; lets a caller of the
  // asynchronous logger's flush (which only queues it) wait for its turn.
  std::uint64_t flush_count() const { return flushes_.load(std::memory_order_acquire); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open_for(const std::string& date);

  LogFileSettings settings_;
  LogClock clock_;
  spdlog::details::file_helper file_;
  std::string date_;
  std::filesystem::path current_;
  std::atomic<std::uint64_t> flushes_{0};
};

} // namespace vandrel::app
