// Reads ahead, on a background thread once the index is ready, what a
// first completion would otherwise read while the user waits: the
// directories under the include roots (for `use Foo::`) and the
// workspace's package summaries (parents, roles, exports, generated
// accessors; for methods after an arrow and a module's members). One
// thread at a time, at low priority; a newer ready index stops the running
// pass and starts another (what was read before is found kept).
// Thread-safety: `start` may be called from any thread; the destructor
// stops and joins the pass.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel::workspace {
class IndexCoordinator;
}
namespace vandrel::ide::completion {
class ModuleCompletionScanCache;
}

namespace vandrel::server {

class PackageSummaryWarmer {
public:
  PackageSummaryWarmer() = default;
  ~PackageSummaryWarmer();
  PackageSummaryWarmer(const PackageSummaryWarmer&) = delete;
  PackageSummaryWarmer& operator=(const PackageSummaryWarmer&) = delete;

  // The include roots to list, each list walked as completion walks it
  // (the workspace's, then perl's own); asked on the pass's thread.
  using RootLists = std::function<std::vector<std::vector<std::filesystem::path>>()>;

  void start(std::shared_ptr<workspace::IndexCoordinator> coordinator,
             std::shared_ptr<ide::completion::ModuleCompletionScanCache> listings, RootLists roots);

private:
  std::mutex mutex_; // held only to swap the thread, never to join it
  std::jthread pass_;
};

} // namespace vandrel::server
