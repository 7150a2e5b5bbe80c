// The request scheduler: mutations run strictly one at a time in arrival
// order (didChange notifications of one document queued behind each other
// are applied as one, see coalesce.hpp); reads run concurrently (at most four, most urgent class first,
// newest first within a class) once every mutation that arrived before them
// has been applied; a queued read overtaken by an identical newer read, or
// whose document a later mutation moved, is answered -32800 without running.
// Threads: one mutation worker and up to four read runners, each started
// when a read finds no runner free. The serving loop puts
// a read straight into the runners' queue: a runner that comes free takes
// the most urgent waiting read itself, so a read wakes one thread, not a
// dispatcher and then a runner.
// A read that may wait on a child process goes to child runners instead:
// a command that runs a file, the tests or the critic to the command
// runners, formatting through perltidy, a pull that perlcritic checks and a
// perldoc page to the tool runners. Each has up to four runners of its own, taking
// waiting requests in arrival order, so children that run to their deadline
// never leave hover or completion without a slot, and a test run never
// delays formatting. A request that finds 64 already waiting is answered
// -32803 at once rather than stall the serving loop. After `exit` the
// children still running are cancelled (killed) so the process can end.
// send_mutation/send_read/shutdown are called from the serving loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/channel.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/runtime/message_class.hpp"

namespace vandrel::lsp {

class LspServer;

inline constexpr std::size_t kSchedulerQueueCapacity = 64;
inline constexpr std::size_t kMaxConcurrentReads = 4;
inline constexpr std::size_t kMaxConcurrentCommands = 4;
inline constexpr std::size_t kCommandQueueCapacity = 64;
inline constexpr std::size_t kMaxConcurrentToolRuns = 4;
inline constexpr std::size_t kToolQueueCapacity = 64;

// Process-wide read arrival counter, shared by every connection.
extern std::atomic<std::uint64_t> READ_ARRIVAL_SEQ;

struct QueuedMutation {
  JsonRpcRequest request;
  std::uint64_t seq = 0;
};

struct QueuedRead {
  JsonRpcRequest request;
  std::optional<RequestDedupKey> dedup_key;
  std::optional<std::string> uri;
  std::optional<std::uint32_t> generation;
  std::uint64_t barrier = 0;
  std::uint64_t seq = 0;
  std::uint8_t priority = 3;
  bool starts_child = false;
  ChildQueue child_queue = ChildQueue::Commands;
};

// The answer to a request refused because `waiting` requests already wait
// for a runner of `queue`.
std::string children_busy_message(ChildQueue queue, std::size_t waiting);

struct SupersedeReason {
  enum class Kind { NewerRequest, GenerationMoved } kind = Kind::NewerRequest;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

std::string supersede_message(const SupersedeReason& reason, std::string_view method);

// The number of the last applied mutation, and the wait of reads on it.
class AppliedCounter {
 public:
  void store(std::uint64_t seq);
  // Lets every waiter through for good (the mutation worker has ended).
  void release_all();
  void wait_for(std::uint64_t barrier);
  std::uint64_t value() const { return applied_.load(); }

 private:
  std::atomic<std::uint64_t> applied_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// What runs one message; by default the server's router.
using RequestRunner = std::function<std::optional<JsonRpcResponse>(JsonRpcRequest)>;

class Scheduler {
 public:
  explicit Scheduler(std::shared_ptr<LspServer> server, RequestRunner runner = {});
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Both wait for room in their queue (a command finding its queue full is
  // answered -32803 instead); false when the queue is closed.
  bool send_mutation(JsonRpcRequest request);
  bool send_read(JsonRpcRequest request);
  // Closes the queues and waits for every task (queued work still runs,
  // except that nothing runs after `exit`, and after `exit` the commands
  // still running are cancelled).
  void shutdown();

  std::uint64_t mutations_enqueued() const { return mutations_enqueued_; }

  struct Shared;

 private:
  base::ChannelSender<QueuedMutation> mutation_tx_;
  std::thread mutation_worker_;
  std::uint64_t mutations_enqueued_ = 0;
  std::shared_ptr<Shared> shared_;
};

} // namespace vandrel::lsp
