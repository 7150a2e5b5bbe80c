// The perlcritic runs of one server: at most one per document at a time
// (a request for other text of the same document kills the older run and
// waits until it has gone), at most `max_parallel` children at once, one
// waiting request per document (a newer one replaces it). A request for
// the text a run is already checking joins that run. Results of finished
// runs go into the analyzer's cache. Runs happen on the object's own
// worker threads, never on the caller's.
// Thread-safety: every call may come from any thread.
#pragma once

#include "ide/critic/critic_analyzer.hpp"

#include <functional>
#include <future>
#include <memory>
#include <string>

namespace vandrel::ide::critic {

class CriticRuns {
public:
  using Done = std::function<void(const CriticOutcome&)>;

  explicit CriticRuns(std::size_t max_parallel = 2);
  ~CriticRuns(); // cancels every run and waits for the workers
  CriticRuns(const CriticRuns&) = delete;
  CriticRuns& operator=(const CriticRuns&) = delete;

  // The outcome of checking `text` as document `key`; `done` (optional) is
  // called on a worker once it is known (also when superseded: the outcome
  // then carries a cancelled error).
  std::shared_future<CriticOutcome> request(std::shared_ptr<CriticAnalyzer> analyzer, const std::string& key,
                                            std::string text, Done done = {});

  // Kills the document's run and drops its waiting request.
  void cancel(const std::string& key);
  void cancel_all();

  // Children running now (for tests and benchmarks).
  std::size_t running() const;

private:
  struct Impl;
  std::shared_ptr<Impl> impl_; // shared with the workers, which may outlive this object by one run
};

} // namespace vandrel::ide::critic
