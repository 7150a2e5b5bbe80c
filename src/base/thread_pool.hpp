// A pool of threads for blocking work (running request handlers). Threads are
// started on demand up to a maximum and stay until the pool is destroyed; the
// destructor runs every task already submitted, then joins the threads.
// Thread-safe: submit() may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel::base {

// The processors this process may run on: its affinity mask (taskset, a
// container's cpuset), which std::thread::hardware_concurrency ignores;
// at least 1.
unsigned usable_cores();

// Names the calling thread (at most 15 bytes are kept) for profilers and
// `top -H`; nothing where the system has no such call.
void name_this_thread(const char* name);

class ThreadPool {
 public:
  // `name` (at most 15 bytes) names the threads for profilers and `top -H`.
  explicit ThreadPool(std::size_t max_threads, const char* name = nullptr);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `task`; it runs on a pool thread as soon as one is free. A task
  // must not throw (it is caught and dropped if it does).
  void submit(std::function<void()> task);

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t max_threads_;
  const char* name_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

} // namespace vandrel::base
