// Scheduler tasks. A read is superseded by its document's generation only
// when a mutation that arrived after the read touched that document: edits
// the read was sent after are exactly what it should see, not a reason to
// refuse it.
#include "lsp/runtime/scheduler.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <spdlog/spdlog.h>

#include "base/thread_pool.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/runtime/coalesce.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/framing.hpp"
#include "tools/child_lane.hpp"

namespace vandrel::lsp {

std::atomic<std::uint64_t> READ_ARRIVAL_SEQ{0};

std::string supersede_message(const SupersedeReason& reason, std::string_view method) {
  if (reason.kind == SupersedeReason::Kind::GenerationMoved)
    return "Request superseded: document moved from generation " + std::to_string(reason.from) + " to " +
           std::to_string(reason.to) + " while " + std::string(method) + " was queued";
  return "Request superseded by newer " + std::string(method) + " request";
}

void AppliedCounter::store(std::uint64_t seq) {
  {
    std::lock_guard lock(mu_);
    applied_.store(seq);
  }
  cv_.notify_all();
}

void AppliedCounter::release_all() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

void AppliedCounter::wait_for(std::uint64_t barrier) {
  if (applied_.load() >= barrier) return;
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return released_ || applied_.load() >= barrier; });
}

std::string children_busy_message(ChildQueue queue, std::size_t waiting) {
  if (queue == ChildQueue::Tools)
    return "Too many requests waiting on a formatter, critic or perldoc run: " + std::to_string(waiting) +
           " already wait for a free runner; send it again once some have answered";
  return "Too many commands waiting to run: " + std::to_string(waiting) +
         " already wait for a free runner; run it again once some have answered";
}

// The reads waiting for a runner: a heap (the read to run first on top), the
// newest arrival of each de-duplication key that still has reads waiting,
// and the runners' wake-ups. The serving loop holds its lock only to push.
// The reads' queue runs the most urgent, newest read first; the commands'
// queue runs them in arrival order, so no run waits behind later ones.
// The queue starts its runners itself, one when a read finds none free, up
// to its limit: a session that never formats starts no tool runner, and
// none is started before the `initialize` answer.
class ReadQueue {
 public:
  enum class Order { MostUrgentNewest, Arrival };
  ReadQueue(std::size_t capacity, Order order, std::size_t max_runners)
      : capacity_(capacity), order_(order), max_runners_(max_runners) {}
  ReadQueue(const ReadQueue&) = delete;
  ReadQueue& operator=(const ReadQueue&) = delete;
  ~ReadQueue() { join(); }

  // What each runner runs until `take` finds the queue closed and empty.
  void set_runner(std::function<void()> body) { runner_body_ = std::move(body); }

  enum class Pushed { Queued, Full, Closed, NoRunner };
  // Waits while the queue is full; `read` stays with the caller unless it
  // was queued (NoRunner: no runner could be started).
  Pushed push(QueuedRead& read) {
    {
      std::unique_lock lock(mu_);
      room_.wait(lock, [&] { return closed_ || pending_.size() < capacity_; });
      if (closed_) return Pushed::Closed;
      if (!ensure_runner()) return Pushed::NoRunner;
      insert(std::move(read));
    }
    work_.notify_one();
    return Pushed::Queued;
  }

  // Never waits: a queue that is full or has no runner leaves `read` with
  // the caller.
  Pushed try_push(QueuedRead& read) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return Pushed::Closed;
      if (pending_.size() >= capacity_) return Pushed::Full;
      if (!ensure_runner()) return Pushed::NoRunner;
      insert(std::move(read));
    }
    work_.notify_one();
    return Pushed::Queued;
  }

  std::size_t capacity() const { return capacity_; }

  struct Taken {
    QueuedRead read;
    bool superseded = false; // a newer read with the same key is queued or ran
  };

  // The next read to run; none once the queue is closed and empty.
  std::optional<Taken> take() {
    std::unique_lock lock(mu_);
    ++idle_;
    work_.wait(lock, [&] { return closed_ || !pending_.empty(); });
    --idle_;
    if (pending_.empty()) return std::nullopt;
    const bool was_full = pending_.size() >= capacity_;
    std::pop_heap(pending_.begin(), pending_.end(), Later{order_});
    Taken taken{std::move(pending_.back()), false};
    pending_.pop_back();
    if (taken.read.dedup_key) {
      auto it = by_key_.find(*taken.read.dedup_key);
      if (it != by_key_.end()) {
        taken.superseded = it->second.latest > taken.read.seq;
        if (--it->second.queued == 0) by_key_.erase(it); // a later read of the key is newer still
      }
    }
    lock.unlock();
    if (was_full) room_.notify_one();
    return taken;
  }

  // Queued reads still run; then every runner ends.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    work_.notify_all();
    room_.notify_all();
  }

  // Waits for the runners (after `close`, none is started any more).
  void join() {
    std::vector<std::thread> runners;
    {
      std::lock_guard lock(mu_);
      runners.swap(runners_);
    }
    for (auto& runner : runners)
      if (runner.joinable()) runner.join();
  }

 private:
  // Heap order: the read that should run first is the heap's top.
  struct Later {
    Order order;
    bool operator()(const QueuedRead& a, const QueuedRead& b) const {
      if (order == Order::Arrival) return a.seq > b.seq;
      if (a.priority != b.priority) return a.priority > b.priority;
      return a.seq < b.seq;
    }
  };

  // Under `mu_`, before a read is inserted: starts a runner when every one
  // is busy with the reads already waiting. False only when there is no
  // runner at all and none can be started.
  bool ensure_runner() {
    if (idle_ > pending_.size() || runners_.size() >= max_runners_ || !runner_body_) return !runners_.empty();
    try {
      runners_.emplace_back(runner_body_);
    } catch (const std::system_error& e) {
      spdlog::error("[vandrel::runtime::scheduler] Runner thread spawn failed error=\"{}\"", e.what());
    }
    return !runners_.empty();
  }

  void insert(QueuedRead read) {
    if (read.dedup_key) {
      KeyState& key = by_key_[*read.dedup_key];
      key.latest = std::max(key.latest, read.seq);
      ++key.queued;
    }
    pending_.push_back(std::move(read));
    std::push_heap(pending_.begin(), pending_.end(), Later{order_});
  }

  const std::size_t capacity_;
  const Order order_;
  const std::size_t max_runners_;
  std::function<void()> runner_body_;
  std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable room_;
  struct KeyState {
    std::uint64_t latest = 0; // the newest arrival of the key
    std::size_t queued = 0;   // how many of its reads wait
  };
  std::vector<QueuedRead> pending_;
  std::unordered_map<RequestDedupKey, KeyState> by_key_;
  std::vector<std::thread> runners_;
  std::size_t idle_ = 0; // runners waiting in `take`
  bool closed_ = false;
};

struct Scheduler::Shared {
  std::shared_ptr<LspServer> server;
  RequestRunner run;
  AppliedCounter applied;
  ReadQueue reads{kSchedulerQueueCapacity, ReadQueue::Order::MostUrgentNewest, kMaxConcurrentReads};
  ReadQueue commands{kCommandQueueCapacity, ReadQueue::Order::Arrival, kMaxConcurrentCommands};
  ReadQueue tools{kToolQueueCapacity, ReadQueue::Order::Arrival, kMaxConcurrentToolRuns};

  ReadQueue& child_queue(ChildQueue queue) { return queue == ChildQueue::Tools ? tools : commands; }
  // The ids of the commands running now, so that `exit` can cancel them;
  // once `stopping` is set no further command starts.
  std::mutex running_mu;
  std::vector<JsonRpcId> running_commands;
  bool stopping = false;
  std::mutex touched_mu;
  std::unordered_map<std::string, std::uint64_t> last_mutation_by_uri;

  bool touched_after(const std::string& uri, std::uint64_t barrier) {
    std::lock_guard lock(touched_mu);
    auto it = last_mutation_by_uri.find(uri);
    return it != last_mutation_by_uri.end() && it->second > barrier;
  }

  // Runs one message; a runner that throws still answers a request.
  std::optional<JsonRpcResponse> run_guarded(JsonRpcRequest request) {
    std::optional<JsonRpcId> id = request.id;
    try {
      return run(std::move(request));
    } catch (const std::exception& e) {
      if (!id) return std::nullopt;
      JsonRpcResponse response;
      response.id = id;
      response.error = internal_error(std::string("Internal error: ") + e.what());
      return response;
    } catch (...) {
      if (!id) return std::nullopt;
      JsonRpcResponse response;
      response.id = id;
      response.error = internal_error("Internal error");
      return response;
    }
  }

  bool answer(std::optional<JsonRpcResponse> response, const std::optional<JsonRpcId>& id) {
    // The id leaves the in-flight set before its answer is queued: a client
    // may reuse the id as soon as it reads the answer, and that new request
    // must not find the old cancel still recorded.
    if (id) server->cancellation.finish(*id);
    bool sent = true;
    if (response) {
      log_response(*response);
      sent = static_cast<bool>(server->outbound.send_response(std::move(*response)));
    }
    return sent;
  }

  // Queues a read that may wait on a child for the runners of its queue; a
  // full queue answers it -32803 at once. False when the queue is closed.
  bool push_child(QueuedRead read) {
    ReadQueue& queue = child_queue(read.child_queue);
    auto id = read.request.id;
    const ChildQueue which = read.child_queue;
    switch (queue.try_push(read)) {
      case ReadQueue::Pushed::Queued: return true;
      case ReadQueue::Pushed::Closed: break;
      case ReadQueue::Pushed::NoRunner: refuse_without_runner(read); return true;
      case ReadQueue::Pushed::Full: {
        // Waiting for room would stall every later message behind children
        // that may run to their deadline.
        std::optional<JsonRpcResponse> refusal;
        if (id) {
          refusal.emplace();
          refusal->id = id;
          refusal->error = JsonRpcError{error_code::RequestFailed, children_busy_message(which, queue.capacity()), {}};
        }
        answer(std::move(refusal), id);
        return true;
      }
    }
    if (id) server->cancellation.finish(*id);
    return false;
  }

  // A read no runner could be started for is answered rather than left
  // waiting for ever.
  void refuse_without_runner(const QueuedRead& read) {
    const auto& id = read.request.id;
    std::optional<JsonRpcResponse> refusal;
    if (id) {
      refusal.emplace();
      refusal->id = id;
      refusal->error = internal_error("Internal error: no thread could be started to run the request");
    }
    answer(std::move(refusal), id);
  }

  void send_cancellation(const QueuedRead& read, const SupersedeReason& reason) {
    if (!read.request.id) return; // a notification gets no answer
    JsonRpcResponse response;
    response.id = read.request.id;
    response.error = JsonRpcError{error_code::RequestCancelled, supersede_message(reason, read.request.method), {}};
    answer(std::move(response), read.request.id);
  }
};

namespace {

// Folds the edits of the same document queued right behind `mutation` into
// it; the first message that cannot be folded is kept for the next turn.
void fold_queued_edits(QueuedMutation& mutation, base::ChannelReceiver<QueuedMutation>& rx,
                       std::optional<QueuedMutation>& held) {
  while (!mutation.request.id) {
    std::optional<QueuedMutation> next;
    if (rx.try_recv(next) != base::RecvStatus::Item || !next) return;
    if (!can_coalesce(mutation.request, next->request)) {
      held = std::move(next);
      return;
    }
    coalesce_into(mutation.request, std::move(next->request));
    mutation.seq = next->seq;
  }
}

void mutation_worker(base::ChannelReceiver<QueuedMutation> rx, std::shared_ptr<Scheduler::Shared> shared) {
  std::optional<QueuedMutation> held;
  for (;;) {
    std::optional<QueuedMutation> mutation;
    if (held) {
      mutation = std::move(held);
      held.reset();
    } else {
      mutation = rx.recv();
    }
    if (!mutation) break;
    fold_queued_edits(*mutation, rx, held);
    auto id = mutation->request.id;
    if (shared->server->exit_status()) {
      // Nothing runs after `exit`.
      shared->applied.store(mutation->seq);
      if (id) shared->server->cancellation.finish(*id);
      continue;
    }
    std::optional<JsonRpcResponse> response;
    {
      // No release of freed memory starts while a change is applied.
      const auto busy = shared->server->core->request_in_flight();
      response = shared->run_guarded(std::move(mutation->request));
    }
    shared->applied.store(mutation->seq);
    if (!shared->answer(std::move(response), id)) break; // the writer is gone
  }
  // Reads whose barrier names a mutation that will never run must not hang.
  shared->applied.release_all();
}

// Registers a command as running; false once `exit` has stopped them.
bool start_command(Scheduler::Shared& shared, const std::optional<JsonRpcId>& id) {
  std::lock_guard lock(shared.running_mu);
  if (shared.stopping) return false;
  if (id) shared.running_commands.push_back(*id);
  return true;
}

void end_command(Scheduler::Shared& shared, const std::optional<JsonRpcId>& id) {
  if (!id) return;
  std::lock_guard lock(shared.running_mu);
  auto& running = shared.running_commands;
  if (auto it = std::find(running.begin(), running.end(), *id); it != running.end()) running.erase(it);
}

// One runner of `queue` (a read, command or tool runner): takes the next
// waiting read, answers it -32800 when a newer identical read or a later
// change of its document made it stale, else runs it once the mutations
// sent before it are applied.
void read_runner(Scheduler::Shared* shared, ReadQueue& queue) {
  const bool read_slot = &queue == &shared->reads;
  while (auto taken = queue.take()) {
    QueuedRead& read = taken->read;
    if (taken->superseded) {
      shared->send_cancellation(read, {SupersedeReason::Kind::NewerRequest});
      continue;
    }
    if (read.uri && read.generation) {
      auto current = shared->server->document_generation(*read.uri);
      if (current && *current > *read.generation && shared->touched_after(*read.uri, read.barrier)) {
        shared->send_cancellation(read, {SupersedeReason::Kind::GenerationMoved, *read.generation, *current});
        continue;
      }
    }
    shared->applied.wait_for(read.barrier);
    if (read_slot && !shared->server->exit_status()) {
      // A settings change applied since the read was routed may make it
      // start a child now (perltidy, perlcritic): it runs on those runners.
      const auto now = read_attributes(read.request.method, read.request.params.get(), shared->server->config.get());
      if (now.starts_child) {
        read.starts_child = true;
        read.child_queue = now.child_queue;
        shared->push_child(std::move(read));
        continue;
      }
    }
    auto id = read.request.id;
    if (shared->server->exit_status() || (read.starts_child && !start_command(*shared, id))) {
      if (id) shared->server->cancellation.finish(*id); // nothing runs after `exit`
      continue;
    }
    std::optional<JsonRpcResponse> response;
    // No release of freed memory starts while a request is answered.
    const auto busy = shared->server->core->request_in_flight();
    if (read_slot) {
      // One changed after this check still finds the mark and starts none.
      const tools::ReadSlotScope mark;
      response = shared->run_guarded(std::move(read.request));
    } else {
      response = shared->run_guarded(std::move(read.request));
    }
    if (read.starts_child) end_command(*shared, id);
    shared->answer(std::move(response), id);
  }
}

} // namespace

Scheduler::Scheduler(std::shared_ptr<LspServer> server, RequestRunner runner) : shared_(std::make_shared<Shared>()) {
  shared_->server = server;
  shared_->run = runner ? std::move(runner) : RequestRunner([weak = std::weak_ptr<LspServer>(server)](JsonRpcRequest r) {
    auto s = weak.lock();
    return s ? s->handle_request(std::move(r)) : std::nullopt;
  });
  auto [mtx, mrx] = base::bounded_channel<QueuedMutation>(kSchedulerQueueCapacity);
  mutation_tx_ = std::move(mtx);
  mutation_worker_ = std::thread([rx = std::move(mrx), shared = shared_]() mutable {
    base::name_this_thread("vd-mutation");
    mutation_worker(std::move(rx), shared);
  });
  // The runners hold the state by pointer: the queues own them, and
  // `shutdown` joins them before the state can go.
  Shared* state = shared_.get();
  state->reads.set_runner([state] {
    base::name_this_thread("vd-read");
    read_runner(state, state->reads);
  });
  state->commands.set_runner([state] {
    base::name_this_thread("vd-command");
    read_runner(state, state->commands);
  });
  state->tools.set_runner([state] {
    base::name_this_thread("vd-tool");
    read_runner(state, state->tools);
  });
}

Scheduler::~Scheduler() { shutdown(); }

bool Scheduler::send_mutation(JsonRpcRequest request) {
  std::uint64_t seq = ++mutations_enqueued_;
  if (auto uri = mutation_document_uri(request.params.get())) {
    std::lock_guard lock(shared_->touched_mu);
    shared_->last_mutation_by_uri[*uri] = seq;
  }
  if (request.id) shared_->server->cancellation.begin(*request.id);
  auto id = request.id;
  if (!mutation_tx_.send(QueuedMutation{std::move(request), seq})) {
    shared_->applied.store(seq);
    if (id) shared_->server->cancellation.finish(*id);
    return false;
  }
  return true;
}

bool Scheduler::send_read(JsonRpcRequest request) {
  QueuedRead read;
  read.barrier = mutations_enqueued_;
  auto attrs = read_attributes(request.method, request.params.get(), shared_->server->config.get());
  read.priority = attrs.priority;
  read.starts_child = attrs.starts_child;
  read.child_queue = attrs.child_queue;
  read.dedup_key = std::move(attrs.dedup_key);
  read.uri = std::move(attrs.uri);
  if (read.uri) read.generation = shared_->server->document_generation(*read.uri);
  read.seq = READ_ARRIVAL_SEQ.fetch_add(1);
  if (request.id) shared_->server->cancellation.begin(*request.id);
  auto id = request.id;
  read.request = std::move(request);
  if (read.starts_child) return shared_->push_child(std::move(read));
  switch (shared_->reads.push(read)) {
    case ReadQueue::Pushed::Queued: return true;
    case ReadQueue::Pushed::NoRunner: shared_->refuse_without_runner(read); return true;
    case ReadQueue::Pushed::Full:
    case ReadQueue::Pushed::Closed: break;
  }
  if (id) shared_->server->cancellation.finish(*id);
  return false;
}

void Scheduler::shutdown() {
  mutation_tx_.reset();
  shared_->reads.close();
  shared_->commands.close();
  shared_->tools.close();
  if (mutation_worker_.joinable()) mutation_worker_.join();
  // The mutations have all run: whether `exit` came is known now. After it
  // nobody waits for a command's answer, and its child must not hold the
  // process up to its deadline.
  if (shared_->server->exit_status()) {
    std::vector<JsonRpcId> running;
    {
      std::lock_guard lock(shared_->running_mu);
      shared_->stopping = true;
      running = shared_->running_commands;
    }
    for (const auto& id : running) shared_->server->cancellation.cancel_notification(id);
  }
  // The read runners first: they may still hand a read to the child runners.
  shared_->reads.join();
  shared_->commands.join();
  shared_->tools.join();
}

} // namespace vandrel::lsp
