// The open documents' index jobs between a change and the index: each waits
// (replaced by the next change's) until its document has been quiet for a
// moment, then for the index pool, then runs. Private to the core.
// Thread-safety: everything behind `mutex`; `settled` is notified (without
// it) whenever a job leaves, run or not.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "documents/sync_hooks.hpp"

namespace vandrel::server::detail {

struct IndexJobsWaiting {
  struct Waiting {
    documents::BackgroundIndexJob job;
    // Handed to the pool: a newer change only replaces the job, which the
    // pool task takes when it starts.
    bool queued = false;
    // The index holds this very text already (most often a file opened as
    // it is on disk): running the job changes no answer, so readers neither
    // send it on nor wait for it.
    bool same_text = false;
  };
  // Jobs never run (a close, the end of the session) still say they are
  // finished, so the store's count of pending jobs comes back down.
  ~IndexJobsWaiting() {
    for (auto& [uri, waiting] : jobs)
      if (waiting.job.finished) waiting.job.finished();
  }

  std::mutex mutex;
  std::condition_variable settled;
  // By URI as sent.
  std::unordered_map<std::string, Waiting> jobs;
  // The documents whose job is running now; true for a job whose text the
  // index did not hold.
  std::unordered_map<std::string, bool> running;
  // Jobs run since the start, whether the index took their text or not.
  std::uint64_t runs = 0;
};

} // namespace vandrel::server::detail
