// Blocking-work pool: grows one thread per submitted task while no thread is
// idle, up to its maximum.
#include "base/thread_pool.hpp"

#include <algorithm>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace vandrel::base {

unsigned usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void name_this_thread(const char* name) {
#if defined(__linux__)
  if (name) ::pthread_setname_np(::pthread_self(), name);
#else
  (void)name;
#endif
}

ThreadPool::ThreadPool(std::size_t max_threads, const char* name)
    : max_threads_(max_threads == 0 ? 1 : max_threads), name_(name) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    if (idle_ < tasks_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { run(); });
  }
  cv_.notify_one();
}

void ThreadPool::run() {
  name_this_thread(name_);
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return; // stopping and drained
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task owns its failures; the pool thread must survive them.
    }
    task = nullptr;
    lock.lock();
  }
}

} // namespace vandrel::base
