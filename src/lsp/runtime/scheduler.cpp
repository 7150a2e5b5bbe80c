// Scheduler tasks. A read is superseded by its document's generation only
// when a mutation that arrived after the read touched that document: edits
// the read was sent after are exactly what it should see, not a reason to
// refuse it.
#include "lsp/runtime/scheduler.hpp"

#include <algorithm>
#include <vector>

#include "lsp/protocol/errors.hpp"
#include "lsp/runtime/coalesce.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/framing.hpp"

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

// The reads waiting for a runner: a heap (the most urgent, newest read on
// top), the newest arrival of each de-duplication key that still has reads
// waiting, and the runners' wake-ups. The serving loop holds its lock only to push.
class ReadQueue {
 public:
  // Waits while the queue is full; false once it is closed.
  bool push(QueuedRead read) {
    {
      std::unique_lock lock(mu_);
      room_.wait(lock, [&] { return closed_ || pending_.size() < kSchedulerQueueCapacity; });
      if (closed_) return false;
      if (read.dedup_key) {
        KeyState& key = by_key_[*read.dedup_key];
        key.latest = std::max(key.latest, read.seq);
        ++key.queued;
      }
      pending_.push_back(std::move(read));
      std::push_heap(pending_.begin(), pending_.end(), runs_later);
    }
    work_.notify_one();
    return true;
  }

  struct Taken {
    QueuedRead read;
    bool superseded = false; // a newer read with the same key is queued or ran
  };

  // The next read to run; none once the queue is closed and empty.
  std::optional<Taken> take() {
    std::unique_lock lock(mu_);
    work_.wait(lock, [&] { return closed_ || !pending_.empty(); });
    if (pending_.empty()) return std::nullopt;
    const bool was_full = pending_.size() >= kSchedulerQueueCapacity;
    std::pop_heap(pending_.begin(), pending_.end(), runs_later);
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

 private:
  // Heap order: the read that should run first is the heap's top.
  static bool runs_later(const QueuedRead& a, const QueuedRead& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.seq < b.seq;
  }

  std::mutex mu_;
  std::condition_variable work_;
  std::condition_variable room_;
  struct KeyState {
    std::uint64_t latest = 0; // the newest arrival of the key
    std::size_t queued = 0;   // how many of its reads wait
  };
  std::vector<QueuedRead> pending_;
  std::unordered_map<RequestDedupKey, KeyState> by_key_;
  bool closed_ = false;
};

struct Scheduler::Shared {
  std::shared_ptr<LspServer> server;
  RequestRunner run;
  AppliedCounter applied;
  ReadQueue reads;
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
    auto response = shared->run_guarded(std::move(mutation->request));
    shared->applied.store(mutation->seq);
    if (!shared->answer(std::move(response), id)) break; // the writer is gone
  }
  // Reads whose barrier names a mutation that will never run must not hang.
  shared->applied.release_all();
}

// One of the four read runners: takes the most urgent waiting read, answers
// it -32800 when a newer identical read or a later change of its document
// made it stale, else runs it once the mutations sent before it are applied.
void read_runner(const std::shared_ptr<Scheduler::Shared>& shared) {
  while (auto taken = shared->reads.take()) {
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
    auto id = read.request.id;
    if (shared->server->exit_status()) {
      if (id) shared->server->cancellation.finish(*id); // nothing runs after `exit`
      continue;
    }
    shared->answer(shared->run_guarded(std::move(read.request)), id);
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
  mutation_worker_ = std::thread([rx = std::move(mrx), shared = shared_]() mutable { mutation_worker(std::move(rx), shared); });
  read_runners_.reserve(kMaxConcurrentReads);
  for (std::size_t i = 0; i < kMaxConcurrentReads; ++i)
    read_runners_.emplace_back([shared = shared_] { read_runner(shared); });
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
  auto attrs = read_attributes(request.method, request.params.get());
  read.priority = attrs.priority;
  read.dedup_key = std::move(attrs.dedup_key);
  read.uri = std::move(attrs.uri);
  if (read.uri) read.generation = shared_->server->document_generation(*read.uri);
  read.seq = READ_ARRIVAL_SEQ.fetch_add(1);
  if (request.id) shared_->server->cancellation.begin(*request.id);
  auto id = request.id;
  read.request = std::move(request);
  if (!shared_->reads.push(std::move(read))) {
    if (id) shared_->server->cancellation.finish(*id);
    return false;
  }
  return true;
}

void Scheduler::shutdown() {
  mutation_tx_.reset();
  shared_->reads.close();
  if (mutation_worker_.joinable()) mutation_worker_.join();
  for (auto& runner : read_runners_)
    if (runner.joinable()) runner.join();
}

} // namespace vandrel::lsp
