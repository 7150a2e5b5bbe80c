/*
 * One worker thread, started by the first request, sleeps until a release is wanted, the busy
 * count is zero and the quiet time has passed since the last holder left. Requests, holders and
 * the worker share their state under `mu_`, which the worker drops while it waits and while it
 * releases. Destruction sets the stop flag, wakes the worker and joins it.
 */
#include "base/idle_release.hpp"

#include <utility>

#include "base/memory_release.hpp"
#include "base/thread_pool.hpp"

namespace vandrel::base {

IdleRelease::IdleRelease(std::chrono::milliseconds quiet, std::function<void()> release)
    : quiet_(quiet), release_(release ? std::move(release) : std::function<void()>(release_free_memory)) {}

IdleRelease::~IdleRelease() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void IdleRelease::request() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    requested_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] {
      name_this_thread("vd-idle-release");
      run();
    });
  }
  cv_.notify_all();
}

void IdleRelease::request_at_most_every(std::chrono::milliseconds interval) {
  {
    std::lock_guard lock(mu_);
    const Clock::time_point now = Clock::now();
    // A zero time means no ask yet. Refused asks leave the time alone, so a steady stream still
    // gets through once per interval.
    if (last_rated_ask_ != Clock::time_point{} && now - last_rated_ask_ < interval) return;
    last_rated_ask_ = now;
  }
  request();
}

void IdleRelease::enter() {
  std::lock_guard lock(mu_);
  ++busy_;
}

void IdleRelease::leave() {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    --busy_;
    last_busy_ = Clock::now();
    wake = busy_ == 0 && requested_;
  }
  if (wake) cv_.notify_all();
}

std::size_t IdleRelease::releases() const {
  std::lock_guard lock(mu_);
  return releases_;
}

void IdleRelease::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || (requested_ && busy_ == 0); });
    if (stopping_) return;
    // Quiet for the whole window since the last busy work ended; work that
    // starts meanwhile puts it off again.
    const Clock::time_point due = last_busy_ + quiet_;
    if (Clock::now() < due) {
      cv_.wait_until(lock, due, [&] { return stopping_ || busy_ > 0; });
      continue;
    }
    // Cleared before unlocking, so a request made during the release stays set and earns another.
    requested_ = false;
    lock.unlock();
    release_();
    lock.lock();
    ++releases_;
  }
}

} // namespace vandrel::base
