// Scheduling perlcritic runs per document.
#include "ide/critic/critic_runs.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel::ide::critic {

// State shared by the callers and the workers. A job enters `latest` and `waiting` together, is
// picked by a worker, and is finished once, by that worker or by whoever took it out of `waiting`.
// `mu` guards the containers, the counter and `stopping`; promises and callbacks are completed
// after it is released, so a callback may call `request` or `cancel` without deadlock.
struct CriticRuns::Impl : std::enable_shared_from_this<CriticRuns::Impl> {
  struct Job {
    std::shared_ptr<CriticAnalyzer> analyzer;
    std::string key;
    std::string text;
    std::uint64_t hash = 0;
    std::atomic<bool> cancel{false};
    std::promise<CriticOutcome> promise;
    std::shared_future<CriticOutcome> future;
    std::vector<Done> done;
  };
  using JobPtr = std::shared_ptr<Job>;

  // With a limit of zero no job would ever be picked.
  explicit Impl(std::size_t max_parallel) : max_parallel(std::max<std::size_t>(1, max_parallel)) {}

  // Call it once per job and without `mu`: a second `set_value` throws. The job is by then out of
  // `latest` or marked cancelled, so no request can still append to `done`. The future is ready
  // before the callbacks run.
  static void finish(const JobPtr& job, const CriticOutcome& outcome) {
    job->promise.set_value(outcome);
    for (const auto& done : job->done)
      if (done) done(outcome);
  }

  static CriticOutcome cancelled(std::string why) { return {{}, CriticRunError{std::move(why), true}}; }

  // Needs `mu` held. A job still waiting goes to `dropped`, which the caller finishes after
  // unlocking; a running one just gets its flag set and is finished by its worker.
  void cancel_locked(const std::string& key, std::vector<JobPtr>& dropped) {
    const auto it = latest.find(key);
    if (it == latest.end()) return;
    it->second->cancel.store(true);
    const auto pending = std::find(waiting.begin(), waiting.end(), it->second);
    if (pending != waiting.end()) {
      dropped.push_back(*pending);
      waiting.erase(pending);
    }
    latest.erase(it);
  }

  void worker_loop() {
    while (true) {
      JobPtr job;
      {
        std::unique_lock lock(mu);
        // The first waiting job whose document has no run going: an older
        // run of the same document must be gone before the newer starts.
        auto pick = waiting.end();
        // `pick` points into `waiting` and stays valid because the lock is held from the predicate
        // until the erase. With A running and A, B waiting, B is picked.
        cv.wait(lock, [&] {
          if (stopping) return true;
          if (running >= max_parallel) return false;
          pick = std::find_if(waiting.begin(), waiting.end(),
                              [&](const JobPtr& j) { return !running_keys.contains(j->key); });
          return pick != waiting.end();
        });
        if (stopping) return;
        job = *pick;
        waiting.erase(pick);
        running_keys.insert(job->key);
        ++running;
      }
      CriticOutcome outcome;
      // An earlier run may have stored this very text while the job waited, so the cache is asked
      // before a child is started.
      if (auto hit = job->analyzer->cached(job->key, job->hash)) {
        outcome.violations = std::move(*hit);
      } else {
        outcome = job->analyzer->run_perlcritic(job->text, &job->cancel);
        // A cancelled run that still succeeded is reported as cancelled and not cached; one that
        // failed keeps its own error.
        if (job->cancel.load()) {
          if (outcome.ok()) outcome = cancelled("superseded by a newer version");
        } else if (outcome.ok()) {
          job->analyzer->insert_entry(job->key, job->hash, outcome.violations);
        }
      }
      {
        std::lock_guard lock(mu);
        running_keys.erase(job->key);
        --running;
        // A newer request may own the entry by now; erasing that one would stop later requests
        // from joining it.
        if (const auto it = latest.find(job->key); it != latest.end() && it->second == job) latest.erase(it);
      }
      // A slot and a document have come free. Waking the others before `finish` lets them start
      // while the callbacks run.
      cv.notify_all();
      finish(job, outcome);
    }
  }

  const std::size_t max_parallel;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<JobPtr> waiting;
  std::unordered_map<std::string, JobPtr> latest; // the newest job per document
  std::unordered_set<std::string> running_keys;
  std::size_t running = 0;
  bool stopping = false;
  std::vector<std::thread> workers;
};

CriticRuns::CriticRuns(std::size_t max_parallel) : impl_(std::make_shared<Impl>(max_parallel)) {}

CriticRuns::~CriticRuns() {
  std::vector<Impl::JobPtr> dropped;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    for (auto& [key, job] : impl_->latest) job->cancel.store(true);
    dropped.assign(impl_->waiting.begin(), impl_->waiting.end());
    impl_->waiting.clear();
    // The threads are joined outside the lock, since a worker needs `mu` to see `stopping`.
    workers.swap(impl_->workers);
  }
  impl_->cv.notify_all();
  for (const auto& job : dropped) Impl::finish(job, Impl::cancelled("critic stopped"));
  for (auto& worker : workers) {
    // A callback that dropped the last owner of this object runs this on a
    // worker: that worker ends on its own, holding the shared state.
    if (worker.get_id() == std::this_thread::get_id()) worker.detach();
    else worker.join();
  }
}

std::shared_future<CriticOutcome> CriticRuns::request(std::shared_ptr<CriticAnalyzer> analyzer, const std::string& key,
                                                      std::string text, Done done) {
  const std::uint64_t hash = critic_content_hash(text);
  std::vector<Impl::JobPtr> dropped;
  std::shared_future<CriticOutcome> future;
  {
    std::lock_guard lock(impl_->mu);
    if (const auto it = impl_->latest.find(key); it != impl_->latest.end() && it->second->hash == hash &&
                                                 it->second->analyzer == analyzer && !it->second->cancel.load()) {
      if (done) it->second->done.push_back(std::move(done));
      return it->second->future;
    }
    impl_->cancel_locked(key, dropped);
    auto job = std::make_shared<Impl::Job>();
    job->analyzer = std::move(analyzer);
    job->key = key;
    job->text = std::move(text);
    job->hash = hash;
    job->future = job->promise.get_future().share();
    if (done) job->done.push_back(std::move(done));
    future = job->future;
    if (impl_->stopping) {
      dropped.push_back(job);
    } else {
      impl_->latest[key] = job;
      impl_->waiting.push_back(job);
      // Threads start lazily, one per queued job up to the limit.
      if (impl_->workers.size() < impl_->max_parallel)
        impl_->workers.emplace_back([impl = impl_] { impl->worker_loop(); });
    }
  }
  impl_->cv.notify_all();
  for (const auto& job : dropped) Impl::finish(job, Impl::cancelled("superseded by a newer version"));
  return future;
}

void CriticRuns::cancel(const std::string& key) {
  std::vector<Impl::JobPtr> dropped;
  {
    std::lock_guard lock(impl_->mu);
    impl_->cancel_locked(key, dropped);
  }
  for (const auto& job : dropped) Impl::finish(job, Impl::cancelled("cancelled"));
}

void CriticRuns::cancel_all() {
  std::vector<Impl::JobPtr> dropped;
  {
    std::lock_guard lock(impl_->mu);
    // `cancel_locked` erases from `latest`, so the keys are copied before the loop.
    std::vector<std::string> keys;
    for (const auto& [key, job] : impl_->latest) keys.push_back(key);
    for (const auto& key : keys) impl_->cancel_locked(key, dropped);
  }
  for (const auto& job : dropped) Impl::finish(job, Impl::cancelled("cancelled"));
}

std::size_t CriticRuns::running() const {
  std::lock_guard lock(impl_->mu);
  return impl_->running;
}

} // namespace vandrel::ide::critic
