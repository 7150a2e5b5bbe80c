#include "server/caches/package_summary_warmer.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "ide/completion/sources/modules/module_scan.hpp"
#include "ide/completion/sources/packages/package_models.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace {

// Requests come first: on Linux a thread has its own nice value.
void lower_this_thread_priority() {
#if defined(__linux__)
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

} // namespace

PackageSummaryWarmer::~PackageSummaryWarmer() {
  std::jthread pass;
  {
    std::lock_guard lock(mutex_);
    pass = std::move(pass_);
  }
  // The jthread asks the pass to stop and joins it as it goes.
}

void PackageSummaryWarmer::start(std::shared_ptr<workspace::IndexCoordinator> coordinator,
                                 std::shared_ptr<ide::completion::ModuleCompletionScanCache> listings,
                                 RootLists roots) {
  if (!coordinator) return;
  std::jthread previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(pass_);
  }
  if (previous.joinable()) {
    previous.request_stop();
    previous.join();
  }
  std::jthread pass([coordinator = std::move(coordinator), listings = std::move(listings),
                     roots = std::move(roots)](std::stop_token stop) {
    const auto stopped = [&stop] { return stop.stop_requested(); };
    try {
      // Asked before the priority drops: finding perl's own @INC may run
      // the interpreter, which would inherit the lower priority and could
      // run out of its time on a busy machine.
      const auto lists = listings && roots ? roots() : RootLists::result_type{};
      lower_this_thread_priority();
      std::size_t directories = 0;
      for (const auto& list : lists) {
        if (stopped()) return;
        directories += ide::completion::warm_module_listings(*listings, list, stopped);
      }
      const std::size_t packages = ide::completion::warm_package_model_summaries(coordinator->index(), stopped);
      spdlog::debug("[vandrel::runtime::completion] read ahead directories={} packages={}", directories, packages);
    } catch (...) {
      // Reading ahead is an optimisation: a request reads what is missing.
    }
  });
  std::jthread displaced; // a pass another caller started meanwhile: stopped and joined unlocked
  {
    std::lock_guard lock(mutex_);
    displaced = std::exchange(pass_, std::move(pass));
  }
}

} // namespace vandrel::server
