// `IndexCoordinator`: owns the workspace index and drives its life cycle
// (building, ready, degraded) under the limits. Thread-safe: the state sits
// behind a reader-writer lock, the instrumentation behind a mutex, the
// pending-parse count is atomic; no lock is held while another is taken.
#pragma once

#include "workspace/coordinator/index_state.hpp"
#include "workspace/index/workspace_index.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace vandrel::workspace {

enum class ScanStopReason : std::uint8_t { TimeBudget, FileLimit };

struct EarlyExit {
  ScanStopReason reason = ScanStopReason::TimeBudget;
  std::uint64_t elapsed_ms = 0;
  std::size_t indexed = 0;
  std::size_t found = 0;
};

// Counters of what the index went through; read for reports and tests.
class IndexInstrumentation {
public:
  void record_state_change(std::string_view to);
  void record_phase_change(IndexPhase from, IndexPhase to);
  void record_early_exit(ScanStopReason reason, std::uint64_t elapsed_ms, std::size_t indexed, std::size_t found);

  std::size_t state_changes() const;
  std::size_t phase_changes() const;
  std::size_t early_exits(ScanStopReason reason) const;
  std::optional<EarlyExit> last_early_exit() const;

private:
  mutable std::mutex mutex_;
  std::size_t state_changes_ = 0;
  std::size_t phase_changes_ = 0;
  std::array<std::size_t, 2> early_exit_counts_{};
  std::optional<EarlyExit> last_early_exit_;
};

class IndexCoordinator {
public:
  using Now = std::function<IndexClock::time_point()>;

  explicit IndexCoordinator(IndexResourceLimits limits = {}, Now now = {});

  WorkspaceIndex& index() { return index_; }
  const WorkspaceIndex& index() const { return index_; }
  const IndexResourceLimits& limits() const { return limits_; }
  IndexInstrumentation& instrumentation() { return instrumentation_; }

  IndexState state() const;
  bool is_ready() const;

  void transition_to_scanning();
  void transition_to_indexing(std::size_t total);
  void update_scan_progress(std::size_t count);
  void update_index_progress(std::size_t indexed);
  void transition_to_ready(std::size_t file_count, std::size_t symbol_count);
  void transition_to_degraded(DegradationReason reason);

  void notify_change();
  void notify_parse_complete();
  std::size_t pending_parses() const { return pending_parses_.load(); }

private:
  void enter_building(IndexPhase phase, std::optional<std::size_t> total);
  void check_limits();

  IndexResourceLimits limits_;
  Now now_;
  WorkspaceIndex index_;
  mutable std::shared_mutex state_mutex_;
  IndexState state_;
  IndexInstrumentation instrumentation_;
  std::atomic<std::size_t> pending_parses_{0};
};

} // namespace vandrel::workspace
