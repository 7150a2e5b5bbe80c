// `IndexCoordinator`: owns the workspace index and drives its life cycle
// (building, ready, degraded) under the limits. Thread-safe: the state sits
// behind a lock with a condition variable that every change signals, the
// instrumentation behind a mutex taken inside the state lock, the
// pending-parse count is atomic.
#pragma once

#include "workspace/coordinator/index_state.hpp"
#include "workspace/index/workspace_index.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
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

// How long the index spent in each state and phase and how often it moved
// between them; read for reports and tests.
class IndexInstrumentation {
public:
  using Now = std::function<IndexClock::time_point()>;
  explicit IndexInstrumentation(Now now = {});

  void record_state_transition(IndexStateKind from, IndexStateKind to);
  void record_phase_transition(IndexPhase from, IndexPhase to);
  void record_early_exit(ScanStopReason reason, std::uint64_t elapsed_ms, std::size_t indexed, std::size_t found);

  // Whole milliseconds spent in a state or phase that was since left.
  std::uint64_t state_time_ms(IndexStateKind state) const;
  std::uint64_t phase_time_ms(IndexPhase phase) const;
  std::uint64_t state_transitions(IndexStateKind from, IndexStateKind to) const;
  std::uint64_t phase_transitions(IndexPhase from, IndexPhase to) const;
  std::size_t state_changes() const;
  std::size_t phase_changes() const;
  std::size_t early_exits(ScanStopReason reason) const;
  std::optional<EarlyExit> last_early_exit() const;

private:
  std::uint64_t since(IndexClock::time_point then) const;

  Now now_;
  mutable std::mutex mutex_;
  IndexClock::time_point last_state_change_, last_phase_change_;
  IndexStateKind current_state_ = IndexStateKind::Building;
  IndexPhase current_phase_ = IndexPhase::Idle;
  std::array<std::uint64_t, 3> state_time_ms_{};
  std::array<std::uint64_t, 3> phase_time_ms_{};
  std::array<std::uint64_t, 9> state_transitions_{};
  std::array<std::uint64_t, 9> phase_transitions_{};
  std::array<std::size_t, 2> early_exit_counts_{};
  std::optional<EarlyExit> last_early_exit_;
};

// What `wait_for_index_ready_if_building` found.
enum class IndexWait : std::uint8_t { NotIndexing, Ready, Degraded, DeadlineReached };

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

  void begin_scanning();
  void begin_indexing(std::size_t total);
  void update_scan_progress(std::size_t count);
  void record_indexed_progress(std::size_t indexed);
  void transition_to_ready(std::size_t file_count, std::size_t symbol_count);
  void transition_to_degraded(DegradationReason reason);
  // The first limit the index is over, if any.
  std::optional<DegradationReason> check_limits() const;

  // A parse of an open or changed document begins / ends. More than the
  // threshold under way at once degrades the index by parse storm; when the
  // last one ends it returns to the state the storm interrupted.
  void notify_change();
  void notify_parse_complete();
  std::size_t pending_parses() const { return pending_parses_.load(); }

  // Whether a workspace indexing run is under way (set by the run itself).
  bool workspace_indexing_active() const { return workspace_indexing_active_.load(); }
  void set_workspace_indexing_active(bool active);

  // Blocks a request while a workspace indexing run builds the index: until
  // the index is Ready or Degraded, the run stops, or `timeout` passes.
  // Returns at once when no run is under way. Waits on the state's
  // condition variable; the clock is the real one.
  IndexWait wait_for_index_ready_if_building(std::chrono::milliseconds timeout = std::chrono::seconds(2));

private:
  // Callers hold the state lock for writing.
  void set_state_locked(IndexState next);
  void degrade_locked(DegradationReason reason);
  void degrade_on_limits();

  IndexResourceLimits limits_;
  Now now_;
  WorkspaceIndex index_;
  mutable std::shared_mutex state_mutex_;
  std::condition_variable_any state_changed_;
  IndexState state_;
  // The state a parse storm interrupted, restored when the storm is over.
  std::optional<IndexState> interrupted_;
  IndexInstrumentation instrumentation_;
  std::atomic<std::size_t> pending_parses_{0};
  std::atomic<bool> workspace_indexing_active_{false};
};

} // namespace vandrel::workspace
