// Daily rotation and retention of the log file.
#include "app/logging/daily_file_sink.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <vector>

namespace vandrel::app {
namespace {

// Writes log lines to a file named for the current UTC day and deletes older ones. The constructor
// opens the first file; a write compares the clock's date with the open file's date and, when they
// differ, takes the same path again: create the directory, prune, open. Pruning recognises files
// by name alone, so a name made of the log's prefix and a date-shaped ending is treated as one of
// its logs.
bool is_date_suffix(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

} // namespace

LogFileSettings derive_log_file_settings(std::string_view value) {
  // A trailing separator names the directory itself ("/var/log/" is "log" in "/var").
  std::string text(value);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path path{text};
  const std::string name = path.filename().string();
  const bool plain = !name.empty() && name != "." && name != ".." && base::is_valid_utf8(name);
  LogFileSettings settings;
  settings.prefix = plain ? name : "vandrel";
  settings.directory = (text.empty() || text == "/") ? std::filesystem::path(".") : path.parent_path();
  if (settings.directory.empty()) settings.directory = ".";
  return settings;
}

std::string utc_date(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return buffer;
}

void prune_dated_log_files(const LogFileSettings& settings, std::size_t keep) {
  std::error_code ec;
  std::vector<std::filesystem::path> dated;
  const std::string head = settings.prefix + ".";
  // The non-throwing overloads end the scan on an error, so a directory that cannot be read leaves
  // nothing to prune.
  for (std::filesystem::directory_iterator it(settings.directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == head.size() + 10 && name.starts_with(head) && is_date_suffix(name.substr(head.size()))) {
      dated.push_back(it->path());
    }
  }
  if (dated.size() <= keep) return;
  std::sort(dated.begin(), dated.end()); // same prefix: name order is date order
  // With 6 files and keep 4, indexes 0 and 1 are removed.
  for (std::size_t i = 0; i + keep < dated.size(); ++i) std::filesystem::remove(dated[i], ec);
}

DailyFileSink::DailyFileSink(LogFileSettings settings, LogClock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)) {
  open_for(utc_date(clock_()));
}

void DailyFileSink::open_for(const std::string& date) {
  std::error_code ec;
  std::filesystem::create_directories(settings_.directory, ec);
  // Room for the new file: at most five dated files once it exists.
  prune_dated_log_files(settings_, kMaxFiles - 1);
  date_ = date;
  current_ = settings_.directory / (settings_.prefix + "." + date);
  file_.close();
  // Passing false appends, so a restart on the same day keeps the earlier lines.
  file_.open(current_.string(), false);
}

void DailyFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  // The day is taken when the line is written, not when it was logged, so a line queued across
  // midnight goes to the new day's file.
  const std::string today = utc_date(clock_());
  if (today != date_) open_for(today);
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  file_.write(formatted);
}

void DailyFileSink::flush_() {
  file_.flush();
  // Counted after the flush, with release order, so a thread that sees the new count knows the
  // flush has finished.
  flushes_.fetch_add(1, std::memory_order_release);
}

} // namespace vandrel::app
