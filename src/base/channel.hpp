// Channels between plain threads: a bounded one whose send blocks while it is
// full (the inbound and scheduler queues), and an unbounded multi-producer one
// whose receive can wait until a deadline (outbound messages, debouncers).
// Thread-safe: senders may be copied and used from any thread; a receiver is
// used by one thread. The channel closes for the receiver when every sender is
// gone (or close() is called) and for senders when the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vandrel::base {

namespace detail {

template <class T>
struct ChannelCore {
  explicit ChannelCore(std::size_t cap) : capacity(cap) {}

  std::mutex mu;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> items;
  std::size_t capacity; // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  bool closed = false; // closed by the receiver side: no more items accepted

  bool full() const { return capacity != 0 && items.size() >= capacity; }
  bool sendable() const { return receiver_alive && !closed; }
};

} // namespace detail

enum class RecvStatus { Item, Timeout, Closed };

template <class T>
class ChannelSender {
 public:
  ChannelSender() = default;
  explicit ChannelSender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
  ChannelSender(const ChannelSender& o) : core_(o.core_) { attach(); }
  ChannelSender(ChannelSender&& o) noexcept : core_(std::move(o.core_)) {}
  ChannelSender& operator=(ChannelSender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~ChannelSender() { reset(); }

  // Queues `item`, waiting while a bounded channel is full. Returns false
  // (dropping the item) when the receiver is gone.
  bool send(T item) const {
    if (!core_) return false;
    std::unique_lock lock(core_->mu);
    core_->not_full.wait(lock, [&] { return !core_->sendable() || !core_->full(); });
    if (!core_->sendable()) return false;
    core_->items.push_back(std::move(item));
    lock.unlock();
    core_->not_empty.notify_one();
    return true;
  }

  bool is_closed() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mu);
    return !core_->sendable();
  }

  // Releases this handle; the last released sender closes the channel.
  void reset() {
    if (!core_) return;
    bool last = false;
    {
      std::lock_guard lock(core_->mu);
      last = --core_->senders == 0;
    }
    if (last) core_->not_empty.notify_all();
    core_.reset();
  }

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mu);
    ++core_->senders;
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
    if (this != &o) {
      release();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { release(); }

  // Blocks until an item arrives; empty once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(core_->mu);
    core_->not_empty.wait(lock, [&] { return !core_->items.empty() || ended(); });
    return pop(lock);
  }

  // Waits until `deadline` at most.
  RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
    std::unique_lock lock(core_->mu);
    if (!core_->not_empty.wait_until(lock, deadline, [&] { return !core_->items.empty() || ended(); }))
      return RecvStatus::Timeout;
    out = pop(lock);
    return out ? RecvStatus::Item : RecvStatus::Closed;
  }

  // Never waits: Timeout means "empty right now".
  RecvStatus try_recv(std::optional<T>& out) {
    std::unique_lock lock(core_->mu);
    if (core_->items.empty()) return ended() ? RecvStatus::Closed : RecvStatus::Timeout;
    out = pop(lock);
    return RecvStatus::Item;
  }

  // Stops accepting items (senders fail from now on) and wakes every waiter;
  // items already queued can still be received.
  void close() {
    {
      std::lock_guard lock(core_->mu);
      core_->closed = true;
    }
    core_->not_empty.notify_all();
    core_->not_full.notify_all();
  }

  // A handle that closes the channel from another thread (see close()).
  std::function<void()> closer() const {
    auto core = core_;
    return [core] {
      {
        std::lock_guard lock(core->mu);
        core->closed = true;
      }
      core->not_empty.notify_all();
      core->not_full.notify_all();
    };
  }

  explicit operator bool() const { return core_ != nullptr; }

 private:
  bool ended() const { return core_->senders == 0 || core_->closed; }
  std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
    if (core_->items.empty()) return std::nullopt;
    T item = std::move(core_->items.front());
    core_->items.pop_front();
    lock.unlock();
    core_->not_full.notify_one();
    return item;
  }
  void release() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mu);
      core_->receiver_alive = false;
      core_->items.clear();
    }
    core_->not_full.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> bounded_channel(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity == 0 ? 1 : capacity);
  return {ChannelSender<T>(core), ChannelReceiver<T>(core)};
}

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> unbounded_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>(0);
  return {ChannelSender<T>(core), ChannelReceiver<T>(core)};
}

} // namespace vandrel::base
