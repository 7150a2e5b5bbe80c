// Channels and the thread pool: blocking and closing semantics, and many
// producers against one consumer; the processor count the pools size by.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "base/channel.hpp"
#include "base/thread_pool.hpp"

namespace vandrel::base {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ClosesForTheReceiverWhenEverySenderIsGone) {
  auto [tx, rx] = unbounded_channel<int>();
  // The copy counts as a second sender, so resetting tx alone leaves the channel open and the send
  // through tx2 still succeeds.
  auto tx2 = tx;
  EXPECT_TRUE(tx.send(1));
  tx.reset();
  EXPECT_TRUE(tx2.send(2));
  tx2.reset();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendsFailOnceTheReceiverIsGoneOrClosed) {
  auto [tx, rx] = bounded_channel<int>(1);
  { auto gone = std::move(rx); }
  // The queue is empty with room for one item, so false here comes from the destroyed receiver,
  // not from a lack of space.
  EXPECT_FALSE(tx.send(1));
  EXPECT_TRUE(tx.is_closed());
  auto [tx2, rx2] = unbounded_channel<int>();
  EXPECT_TRUE(tx2.send(1));
  // Closing through the callable leaves rx2 alive, which is what lets the queued item be drained
  // afterwards.
  rx2.closer()();
  EXPECT_FALSE(tx2.send(2));
  EXPECT_EQ(rx2.recv(), 1) << "queued items survive the close";
  EXPECT_EQ(rx2.recv(), std::nullopt);
}

TEST(Channel, BoundedSendBlocksUntilRoomAndDeadlinesTimeOut) {
  auto [tx, rx] = bounded_channel<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  std::atomic<bool> third_sent{false};
  // The lambda holds its own copy of the sender. It is gone once the thread is joined, so the
  // later tx.reset() drops the last one.
  std::thread producer([&, tx = tx] {
    tx.send(3);
    third_sent = true;
  });
  EXPECT_EQ(rx.recv(), 1);
  producer.join(); // unblocked by the free slot
  EXPECT_TRUE(third_sent);
  std::optional<int> v;
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1ms, v), RecvStatus::Item);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1ms, v), RecvStatus::Item);
  // Items 2 and 3 are taken by now. The queue is empty but tx still lives, so the answer is
  // Timeout and not Closed.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1ms, v), RecvStatus::Timeout);
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Timeout);
  tx.reset();
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
}

TEST(Channel, ManyProducersKeepEachProducersOrder) {
  auto [tx, rx] = bounded_channel<std::pair<int, int>>(8);
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([p, tx = tx] {
      for (int i = 0; i < 1000; ++i) tx.send({p, i});
    });
  // Without this reset the loop below would never end: recv would keep waiting on a sender that
  // sends nothing.
  tx.reset();
  std::vector<int> next(4, 0);
  int total = 0;
  while (auto item = rx.recv()) {
    // Items of different producers may interleave, so next[p] tracks the value due from producer p
    // alone.
    EXPECT_EQ(item->second, next[item->first]++);
    ++total;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(total, 4000);
}

TEST(ThreadPool, RunsEverySubmittedTaskBeforeItIsDestroyed) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(3);
    for (int i = 0; i < 100; ++i) pool.submit([&] { ++done; });
    // An exception leaving a thread's function would terminate the process, so the pool has to
    // contain this one.
    pool.submit([] { throw std::runtime_error("a failing task"); });
  }
  EXPECT_EQ(done.load(), 100);
}

#if defined(__linux__)
// A thread pinned to some processors (as taskset pins a process) counts only
// those, whatever the machine has.
TEST(UsableCores, FollowsTheAffinityMask) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  for (std::size_t count = 1; count <= allowed.size(); ++count) {
    unsigned seen = 0;
    // Pid 0 means the calling thread, so the mask is narrowed in a short-lived thread and the
    // test's own thread keeps its full set.
    std::thread pinned([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &some);
      // If the mask cannot be set, seen stays 0 and the comparison fails, since count starts at 1.
      if (::sched_setaffinity(0, sizeof some, &some) == 0) seen = usable_cores();
    });
    pinned.join();
    EXPECT_EQ(seen, count);
  }
}
#endif

} // namespace
} // namespace vandrel::base
