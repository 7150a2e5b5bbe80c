// Scheduler tasks. A read is superseded by its document's generation only
// when a mutation that arrived after the read touched that document: edits
// the read was sent after are exactly what it should see, not a reason to
// refuse it.
#include "lsp/runtime/scheduler.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/thread_pool.hpp"
#include "lsp/protocol/errors.hpp"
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

struct Scheduler::Shared {
  std::shared_ptr<LspServer> server;
  RequestRunner run;
  AppliedCounter applied;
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
    if (id) server->cancelled_requests->finish(*id);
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

// Heap order: the read that should run first is the heap's top.
bool runs_later(const QueuedRead& a, const QueuedRead& b) {
  if (a.priority != b.priority) return a.priority > b.priority;
  return a.seq < b.seq;
}

void mutation_worker(base::ChannelReceiver<QueuedMutation> rx, std::shared_ptr<Scheduler::Shared> shared) {
  while (auto mutation = rx.recv()) {
    auto id = mutation->request.id;
    if (shared->server->exit_status()) {
      // Nothing runs after `exit`.
      shared->applied.store(mutation->seq);
      if (id) shared->server->cancelled_requests->finish(*id);
      continue;
    }
    auto response = shared->run_guarded(std::move(mutation->request));
    shared->applied.store(mutation->seq);
    if (!shared->answer(std::move(response), id)) break; // the writer is gone
  }
  // Reads whose barrier names a mutation that will never run must not hang.
  shared->applied.release_all();
}

class ReadDispatcher {
 public:
  explicit ReadDispatcher(std::shared_ptr<Scheduler::Shared> shared) : shared_(std::move(shared)) {}

  void run(base::ChannelReceiver<QueuedRead>& rx) {
    for (;;) {
      // Step 1: take everything already queued.
      std::optional<QueuedRead> read;
      base::RecvStatus status;
      while ((status = rx.try_recv(read)) == base::RecvStatus::Item) {
        push(std::move(*read));
        read.reset();
      }
      if (status == base::RecvStatus::Closed) break;
      // Step 2: choose, or wait for the next read.
      if (pending_.empty()) {
        auto next = rx.recv();
        if (!next) break;
        push(std::move(*next));
        continue;
      }
      dispatch_one(pop());
      // Step 3: at most four reads in flight.
      wait_below(kMaxConcurrentReads);
    }
    while (!pending_.empty()) dispatch_one(pop());
    wait_below(1);
  }

 private:
  void push(QueuedRead read) {
    if (read.dedup_key) {
      auto [it, inserted] = latest_by_key_.try_emplace(*read.dedup_key, read.seq);
      if (!inserted) it->second = std::max(it->second, read.seq);
    }
    pending_.push_back(std::move(read));
    std::push_heap(pending_.begin(), pending_.end(), runs_later);
  }

  QueuedRead pop() {
    std::pop_heap(pending_.begin(), pending_.end(), runs_later);
    QueuedRead read = std::move(pending_.back());
    pending_.pop_back();
    return read;
  }

  void wait_below(std::size_t limit) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return running_ < limit; });
  }

  void dispatch_one(QueuedRead read) {
    if (read.dedup_key) {
      auto it = latest_by_key_.find(*read.dedup_key);
      if (it != latest_by_key_.end() && it->second > read.seq) {
        shared_->send_cancellation(read, {SupersedeReason::Kind::NewerRequest});
        return;
      }
    }
    if (read.uri && read.generation) {
      auto current = shared_->server->document_generation(*read.uri);
      if (current && *current > *read.generation && shared_->touched_after(*read.uri, read.barrier)) {
        shared_->send_cancellation(read, {SupersedeReason::Kind::GenerationMoved, *read.generation, *current});
        return;
      }
    }
    wait_below(kMaxConcurrentReads); // the permit
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    auto shared = shared_;
    pool_.submit([this, shared, read = std::move(read)]() mutable {
      shared->applied.wait_for(read.barrier);
      auto id = read.request.id;
      if (shared->server->exit_status()) {
        if (id) shared->server->cancelled_requests->finish(*id); // nothing runs after `exit`
      } else {
        shared->answer(shared->run_guarded(std::move(read.request)), id);
      }
      {
        std::lock_guard lock(mu_);
        --running_;
      }
      cv_.notify_all();
    });
  }

  std::shared_ptr<Scheduler::Shared> shared_;
  std::vector<QueuedRead> pending_;
  std::unordered_map<RequestDedupKey, std::uint64_t> latest_by_key_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
  base::ThreadPool pool_{kMaxConcurrentReads}; // last: joined before the rest goes
};

} // namespace

Scheduler::Scheduler(std::shared_ptr<LspServer> server, RequestRunner runner) : shared_(std::make_shared<Shared>()) {
  shared_->server = server;
  shared_->run = runner ? std::move(runner) : RequestRunner([weak = std::weak_ptr<LspServer>(server)](JsonRpcRequest r) {
    auto s = weak.lock();
    return s ? s->handle_request(std::move(r)) : std::nullopt;
  });
  auto [mtx, mrx] = base::bounded_channel<QueuedMutation>(kSchedulerQueueCapacity);
  auto [rtx, rrx] = base::bounded_channel<QueuedRead>(kSchedulerQueueCapacity);
  mutation_tx_ = std::move(mtx);
  read_tx_ = std::move(rtx);
  mutation_worker_ = std::thread([rx = std::move(mrx), shared = shared_]() mutable { mutation_worker(std::move(rx), shared); });
  read_dispatcher_ = std::thread([rx = std::move(rrx), shared = shared_]() mutable {
    ReadDispatcher dispatcher(shared);
    dispatcher.run(rx);
  });
}

Scheduler::~Scheduler() { shutdown(); }

bool Scheduler::send_mutation(JsonRpcRequest request) {
  std::uint64_t seq = ++mutations_enqueued_;
  if (auto uri = mutation_document_uri(request.params.get())) {
    std::lock_guard lock(shared_->touched_mu);
    shared_->last_mutation_by_uri[*uri] = seq;
  }
  if (request.id) shared_->server->cancelled_requests->begin(*request.id);
  auto id = request.id;
  if (!mutation_tx_.send(QueuedMutation{std::move(request), seq})) {
    shared_->applied.store(seq);
    if (id) shared_->server->cancelled_requests->finish(*id);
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
  if (request.id) shared_->server->cancelled_requests->begin(*request.id);
  auto id = request.id;
  read.request = std::move(request);
  if (!read_tx_.send(std::move(read))) {
    if (id) shared_->server->cancelled_requests->finish(*id);
    return false;
  }
  return true;
}

void Scheduler::shutdown() {
  mutation_tx_.reset();
  read_tx_.reset();
  if (mutation_worker_.joinable()) mutation_worker_.join();
  if (read_dispatcher_.joinable()) read_dispatcher_.join();
}

} // namespace vandrel::lsp
