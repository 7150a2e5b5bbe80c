// Work that waits until its key has been quiet for a while: each `arm`
// starts the key's window again, so a burst of arms runs the work once,
// after the last of them. A key armed without a pause still runs `longest`
// after the first arm of its burst, so it is never put off for good.
// One thread (started at the first arm) waits for every key and runs the
// work due, with no lock held: the work must be short (a hand-off to a
// pool). `fire_now` runs a key's work at once on the caller's thread, for a
// reader that cannot wait for the window.
// Thread-safe. Destroying the window drops the work still waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace vandrel::base {

class QuietWindow {
 public:
  using Clock = std::chrono::steady_clock;

  QuietWindow(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);
  ~QuietWindow();
  QuietWindow(const QuietWindow&) = delete;
  QuietWindow& operator=(const QuietWindow&) = delete;

  // `work` replaces what `key` waited to run and the window starts again.
  // Work must not throw (it is caught and dropped if it does).
  void arm(const std::string& key, std::function<void()> work);
  // Runs the work `key` waits to run now, here; false when none waits.
  bool fire_now(const std::string& key);
  // Runs every key's waiting work now, here; how many ran.
  std::size_t fire_all();
  // Forgets the work `key` waits to run, unrun.
  void drop(const std::string& key);
  // Keys whose work waits.
  std::size_t waiting() const;

 private:
  struct Entry {
    std::function<void()> work;
    Clock::time_point due;
    Clock::time_point latest; // `longest` after the burst's first arm
  };
  void run();
  static void call(std::function<void()>& work);

  const std::chrono::milliseconds quiet_;
  const std::chrono::milliseconds longest_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::unordered_map<std::string, Entry> entries_;
  std::thread thread_;
  bool stopping_ = false;
};

} // namespace vandrel::base
