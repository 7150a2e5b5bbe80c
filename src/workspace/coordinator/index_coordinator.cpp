// Index life-cycle transitions, the parse-storm rule and the limit checks.
#include "workspace/coordinator/index_coordinator.hpp"

#include <spdlog/spdlog.h>

namespace vandrel::workspace {

void IndexInstrumentation::record_state_change(std::string_view) {
  std::lock_guard lock(mutex_);
  ++state_changes_;
}
void IndexInstrumentation::record_phase_change(IndexPhase, IndexPhase) {
  std::lock_guard lock(mutex_);
  ++phase_changes_;
}
void IndexInstrumentation::record_early_exit(ScanStopReason reason, std::uint64_t elapsed_ms, std::size_t indexed,
                                             std::size_t found) {
  std::lock_guard lock(mutex_);
  ++early_exit_counts_[static_cast<std::size_t>(reason)];
  last_early_exit_ = EarlyExit{reason, elapsed_ms, indexed, found};
}
std::size_t IndexInstrumentation::state_changes() const {
  std::lock_guard lock(mutex_);
  return state_changes_;
}
std::size_t IndexInstrumentation::phase_changes() const {
  std::lock_guard lock(mutex_);
  return phase_changes_;
}
std::size_t IndexInstrumentation::early_exits(ScanStopReason reason) const {
  std::lock_guard lock(mutex_);
  return early_exit_counts_[static_cast<std::size_t>(reason)];
}
std::optional<EarlyExit> IndexInstrumentation::last_early_exit() const {
  std::lock_guard lock(mutex_);
  return last_early_exit_;
}

IndexCoordinator::IndexCoordinator(IndexResourceLimits limits, Now now)
    : limits_(limits), now_(now ? std::move(now) : Now([] { return IndexClock::now(); })),
      state_(Building{now_(), 0, 0, IndexPhase::Idle}) {}

IndexState IndexCoordinator::state() const {
  std::shared_lock lock(state_mutex_);
  return state_;
}

bool IndexCoordinator::is_ready() const {
  std::shared_lock lock(state_mutex_);
  return std::holds_alternative<Ready>(state_);
}

void IndexCoordinator::enter_building(IndexPhase phase, std::optional<std::size_t> total) {
  std::unique_lock lock(state_mutex_);
  if (auto* b = std::get_if<Building>(&state_)) {
    if (b->phase != phase) instrumentation_.record_phase_change(b->phase, phase);
    b->phase = phase;
    if (total) b->total = *total;
    return;
  }
  instrumentation_.record_state_change("Building");
  instrumentation_.record_phase_change(IndexPhase::Idle, phase);
  state_ = Building{now_(), 0, total.value_or(0), phase};
}

void IndexCoordinator::transition_to_scanning() { enter_building(IndexPhase::Scanning, std::nullopt); }

void IndexCoordinator::transition_to_indexing(std::size_t total) { enter_building(IndexPhase::Indexing, total); }

void IndexCoordinator::update_scan_progress(std::size_t count) {
  std::unique_lock lock(state_mutex_);
  auto* b = std::get_if<Building>(&state_);
  if (!b) return;
  if (b->phase != IndexPhase::Scanning) instrumentation_.record_phase_change(b->phase, IndexPhase::Scanning);
  b->phase = IndexPhase::Scanning;
  b->total = count;
}

void IndexCoordinator::update_index_progress(std::size_t indexed) {
  std::unique_lock lock(state_mutex_);
  auto* b = std::get_if<Building>(&state_);
  if (!b) return;
  const auto now = now_();
  const auto elapsed = now > b->started
                           ? std::chrono::duration_cast<std::chrono::milliseconds>(now - b->started)
                           : std::chrono::milliseconds(0);
  if (elapsed > limits_.max_scan_duration) {
    lock.unlock();
    transition_to_degraded(ScanTimeout{static_cast<std::uint64_t>(elapsed.count())});
    return;
  }
  b->indexed = indexed;
}

void IndexCoordinator::transition_to_ready(std::size_t file_count, std::size_t symbol_count) {
  {
    std::unique_lock lock(state_mutex_);
    instrumentation_.record_state_change("Ready");
    state_ = Ready{file_count, symbol_count, now_()};
  }
  check_limits();
}

void IndexCoordinator::transition_to_degraded(DegradationReason reason) {
  std::unique_lock lock(state_mutex_);
  std::size_t carried = 0;
  if (const auto* r = std::get_if<Ready>(&state_)) carried = r->symbol_count;
  else if (const auto* d = std::get_if<Degraded>(&state_)) carried = d->symbol_count;
  instrumentation_.record_state_change("Degraded");
  state_ = Degraded{std::move(reason), now_(), carried};
}

void IndexCoordinator::check_limits() {
  const auto counts = index_.counts();
  if (counts.files > limits_.max_files) {
    transition_to_degraded(ResourceLimit{ResourceKind::MaxFiles});
  } else if (counts.symbols > limits_.max_total_symbols) {
    transition_to_degraded(ResourceLimit{ResourceKind::MaxSymbols});
  }
}

void IndexCoordinator::notify_change() {
  const std::size_t pending = pending_parses_.fetch_add(1) + 1;
  if (pending > limits_.parse_storm_threshold) transition_to_degraded(ParseStorm{pending});
}

void IndexCoordinator::notify_parse_complete() {
  std::size_t current = pending_parses_.load();
  while (current > 0 && !pending_parses_.compare_exchange_weak(current, current - 1)) {
  }
  if (pending_parses_.load() != 0) return;
  {
    std::unique_lock lock(state_mutex_);
    const auto* d = std::get_if<Degraded>(&state_);
    if (!d || !std::holds_alternative<ParseStorm>(d->reason)) return;
    instrumentation_.record_state_change("Building");
    state_ = Building{now_(), 0, 0, IndexPhase::Idle};
  }
  check_limits();
}

} // namespace vandrel::workspace
