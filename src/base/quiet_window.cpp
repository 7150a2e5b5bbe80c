/*
 * Delays work by key and runs it on one background thread once the key's due time has come. Arming
 * stores or replaces an entry under the mutex and wakes the thread, which takes out what is due,
 * releases the lock and runs it. Callers can also take entries out and run them on their own
 * thread. Whoever removes an entry from the shared map owns its work, so no armed work runs twice.
 */
#include "base/quiet_window.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/thread_pool.hpp"

namespace vandrel::base {

QuietWindow::QuietWindow(std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
    : quiet_(quiet), longest_(longest) {}

QuietWindow::~QuietWindow() {
  std::unordered_map<std::string, Entry> dropped; // freed after the thread is gone
  {
    // The flag is set under the mutex so that the thread cannot miss it between testing it and
    // starting to wait.
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(entries_);
  }
  cv_.notify_all();
  // No thread exists if nothing was ever armed. Work the thread has already taken out still runs,
  // and the join waits for it.
  if (thread_.joinable()) thread_.join();
}

void QuietWindow::call(std::function<void()>& work) {
  try {
    if (work) work();
  } catch (...) {
    // The work owns its failures; the waiting thread must survive them.
  }
}

void QuietWindow::arm(const std::string& key, std::function<void()> work) {
  std::function<void()> replaced; // freed outside the lock
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    const Clock::time_point now = Clock::now();
    auto [it, added] = entries_.try_emplace(key);
    Entry& entry = it->second;
    replaced = std::exchange(entry.work, std::move(work));
    // Set only for a new entry, so later arms cannot move the limit. With quiet 200 ms and longest
    // 1000 ms, an arm 900 ms into a burst is due at 1000, not 1100.
    if (added) entry.latest = now + longest_;
    entry.due = std::min(now + quiet_, entry.latest);
    // Started under the lock, so concurrent first arms create a single thread.
    if (!thread_.joinable()) thread_ = std::thread([this] {
      name_this_thread("vd-quiet");
      run();
    });
  }
  cv_.notify_all();
}

bool QuietWindow::fire_now(const std::string& key) {
  std::function<void()> work;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    work = std::move(it->second.work);
    entries_.erase(it);
  }
  call(work);
  return true;
}

std::size_t QuietWindow::fire_all() {
  std::unordered_map<std::string, Entry> due;
  {
    std::lock_guard lock(mu_);
    due.swap(entries_);
  }
  // Work that arms a key from here puts it in the now separate entries_, so it waits its own
  // window and is not run by this loop.
  for (auto& [key, entry] : due) call(entry.work);
  return due.size();
}

void QuietWindow::drop(const std::string& key) {
  std::function<void()> work; // freed outside the lock
  // Taken after work is declared, so it is released before work is destroyed.
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  work = std::move(it->second.work);
  entries_.erase(it);
}

std::size_t QuietWindow::waiting() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void QuietWindow::run() {
  std::vector<std::function<void()>> ready;
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (entries_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    // The map was not empty, so after the scan either something is ready or next holds a real due
    // time.
    Clock::time_point next = Clock::time_point::max();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.due <= now) {
        ready.push_back(std::move(it->second.work));
        it = entries_.erase(it);
      } else {
        next = std::min(next, it->second.due);
        ++it;
      }
    }
    if (ready.empty()) {
      // Sleeps until the earliest due time; a notify from arm or the destructor ends the wait
      // early, and the loop then looks at everything again.
      cv_.wait_until(lock, next);
      continue;
    }
    lock.unlock();
    for (auto& work : ready) call(work);
    // Cleared before locking again, so destructors of captured objects also run without the lock.
    ready.clear();
    lock.lock();
  }
}

} // namespace vandrel::base
