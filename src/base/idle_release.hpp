// Hands the allocator's free pages back on its own thread, at a moment when
// no request is being answered. Giving pages back walks every arena under
// its lock and faults pages in again later: on the thread of a close it
// delayed the requests queued behind it by 30–360 ms on a loaded machine,
// and on a worker it stalled the allocations of the request running beside
// it. Asks are coalesced (a burst of closes makes one release); a release
// starts only once nothing has been busy for the quiet time, so it lands in
// the gaps an editor leaves (a debounce, a user reading).
// Thread-safe. Destroying it drops a release still waiting, and waits for
// one that runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace vandrel::base {

class IdleRelease {
 public:
  using Clock = std::chrono::steady_clock;

  // `release` runs with no lock held (the allocator's trim unless given).
  explicit IdleRelease(std::chrono::milliseconds quiet, std::function<void()> release = nullptr);
  ~IdleRelease();
  IdleRelease(const IdleRelease&) = delete;
  IdleRelease& operator=(const IdleRelease&) = delete;

  // One release after the next quiet moment (none more for asks made
  // before it starts).
  void request();
  // As `request`, at most once per `interval` of asks made through this
  // call (the pages given back would only be faulted in again).
  void request_at_most_every(std::chrono::milliseconds interval);

  // Work the release must not run beside (a request being answered, a
  // change being applied): while one is held, none starts.
  class Busy {
   public:
    Busy() = default;
    explicit Busy(IdleRelease* owner) : owner_(owner) {
      if (owner_) owner_->enter();
    }
    ~Busy() {
      if (owner_) owner_->leave();
    }
    Busy(Busy&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Busy& operator=(Busy&&) = delete;
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    IdleRelease* owner_ = nullptr;
  };
  [[nodiscard]] Busy busy() { return Busy(this); }

  // Releases run so far (for tests).
  std::size_t releases() const;

 private:
  void enter();
  void leave();
  void run();

  const std::chrono::milliseconds quiet_;
  std::function<void()> release_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::size_t busy_ = 0;
  Clock::time_point last_busy_{};
  Clock::time_point last_rated_ask_{};
  bool requested_ = false;
  bool stopping_ = false;
  std::size_t releases_ = 0;
  std::thread thread_; // started at the first ask
};

} // namespace vandrel::base
