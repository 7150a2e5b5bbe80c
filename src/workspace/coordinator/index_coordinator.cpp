// Index life-cycle transitions, the parse-storm rule, the limit checks and
// the bounded wait for a building index.
#include "workspace/coordinator/index_coordinator.hpp"

#include <spdlog/spdlog.h>

namespace vandrel::workspace {
namespace {

// Flattens a from/to pair into one index of a 3 by 3 table: from 2 to 1 gives 2 * 3 + 1 = 7.
// Values 0 to 2 fill the slots 0 to 8 without overlap; a fourth enumerator would collide, as (0,
// 3) and (1, 0) both give 3.
std::size_t pair_slot(std::size_t from, std::size_t to) { return from * 3 + to; }

} // namespace

IndexInstrumentation::IndexInstrumentation(Now now) : now_(now ? std::move(now) : Now([] { return IndexClock::now(); })) {
  last_state_change_ = last_phase_change_ = now_();
}

// A clock that stands still or steps back gives 0; cast to unsigned, a negative difference would
// become a huge time. Fractions of a millisecond are cut off at each call.
std::uint64_t IndexInstrumentation::since(IndexClock::time_point then) const {
  const auto t = now_();
  return t > then ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t - then).count())
                  : 0;
}

// Charges the time since the last change to the state being left. A change to the same kind, such
// as Degraded to Degraded, is counted too.
void IndexInstrumentation::record_state_transition(IndexStateKind from, IndexStateKind to) {
  std::lock_guard lock(mutex_);
  const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
  state_time_ms_[f] += since(last_state_change_);
  ++state_transitions_[pair_slot(f, t)];
  // Phases only run within a build, so leaving Building closes the phase still open.
  if (from == IndexStateKind::Building)
    phase_time_ms_[static_cast<std::size_t>(current_phase_)] += since(last_phase_change_);
  current_state_ = to;
  last_state_change_ = now_();
  // Entering or leaving a build puts the phase back to Idle, with the same timestamp as the state
  // change.
  if (from == IndexStateKind::Building || to == IndexStateKind::Building) {
    current_phase_ = IndexPhase::Idle;
    last_phase_change_ = last_state_change_;
  }
}

void IndexInstrumentation::record_phase_transition(IndexPhase from, IndexPhase to) {
  std::lock_guard lock(mutex_);
  phase_time_ms_[static_cast<std::size_t>(from)] += since(last_phase_change_);
  ++phase_transitions_[pair_slot(static_cast<std::size_t>(from), static_cast<std::size_t>(to))];
  current_phase_ = to;
  last_phase_change_ = now_();
}

// Counts add up per reason, but the details are kept for the latest exit only.
void IndexInstrumentation::record_early_exit(ScanStopReason reason, std::uint64_t elapsed_ms, std::size_t indexed,
                                             std::size_t found) {
  std::lock_guard lock(mutex_);
  ++early_exit_counts_[static_cast<std::size_t>(reason)];
  last_early_exit_ = EarlyExit{reason, elapsed_ms, indexed, found};
}

// Holds completed stays only: the time in the current state is added when that state is left.
std::uint64_t IndexInstrumentation::state_time_ms(IndexStateKind state) const {
  std::lock_guard lock(mutex_);
  return state_time_ms_[static_cast<std::size_t>(state)];
}
std::uint64_t IndexInstrumentation::phase_time_ms(IndexPhase phase) const {
  std::lock_guard lock(mutex_);
  return phase_time_ms_[static_cast<std::size_t>(phase)];
}
std::uint64_t IndexInstrumentation::state_transitions(IndexStateKind from, IndexStateKind to) const {
  std::lock_guard lock(mutex_);
  return state_transitions_[pair_slot(static_cast<std::size_t>(from), static_cast<std::size_t>(to))];
}
std::uint64_t IndexInstrumentation::phase_transitions(IndexPhase from, IndexPhase to) const {
  std::lock_guard lock(mutex_);
  return phase_transitions_[pair_slot(static_cast<std::size_t>(from), static_cast<std::size_t>(to))];
}
std::size_t IndexInstrumentation::state_changes() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto c : state_transitions_) n += c;
  return n;
}
std::size_t IndexInstrumentation::phase_changes() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto c : phase_transitions_) n += c;
  return n;
}
std::size_t IndexInstrumentation::early_exits(ScanStopReason reason) const {
  std::lock_guard lock(mutex_);
  return early_exit_counts_[static_cast<std::size_t>(reason)];
}
std::optional<EarlyExit> IndexInstrumentation::last_early_exit() const {
  std::lock_guard lock(mutex_);
  return last_early_exit_;
}

// Members are initialised in the order of their declaration, so `now_` has to be declared before
// `state_` and `instrumentation_`, which both use it here. The state and its measurements thus run
// on the same clock.
IndexCoordinator::IndexCoordinator(IndexResourceLimits limits, Now now)
    : limits_(limits), now_(now ? std::move(now) : Now([] { return IndexClock::now(); })),
      state_(Building{now_(), 0, 0, IndexPhase::Idle}), instrumentation_(now_) {}

IndexState IndexCoordinator::state() const {
  std::shared_lock lock(state_mutex_);
  return state_;
}

bool IndexCoordinator::is_ready() const {
  std::shared_lock lock(state_mutex_);
  return std::holds_alternative<Ready>(state_);
}

// The caller holds `state_mutex_` exclusively. The transition is recorded first, while `state_` is
// still the old state and `next` has not been moved from. The instrumentation takes its own mutex
// inside this one.
void IndexCoordinator::set_state_locked(IndexState next) {
  instrumentation_.record_state_transition(kind_of(state_), kind_of(next));
  state_ = std::move(next);
  state_changed_.notify_all();
}

// Carries the last known symbol count along: Ready with 500 symbols becomes Degraded with 500, and
// a further degradation keeps the 500. A build has no such count and gives 0.
void IndexCoordinator::degrade_locked(DegradationReason reason) {
  std::size_t carried = 0;
  if (const auto* r = std::get_if<Ready>(&state_)) carried = r->symbol_count;
  else if (const auto* d = std::get_if<Degraded>(&state_)) carried = d->symbol_count;
  set_state_locked(Degraded{std::move(reason), now_(), carried});
}

// Within a running build only the phase changes; the start time stays, so scanning again does not
// extend the limit checked in `record_indexed_progress`. From any other state a new build starts.
// Either way the state saved by a parse storm is discarded, as the new scan supersedes it.
void IndexCoordinator::begin_scanning() {
  std::unique_lock lock(state_mutex_);
  interrupted_.reset();
  if (auto* b = std::get_if<Building>(&state_)) {
    if (b->phase != IndexPhase::Scanning) instrumentation_.record_phase_transition(b->phase, IndexPhase::Scanning);
    b->phase = IndexPhase::Scanning;
    state_changed_.notify_all();
    return;
  }
  set_state_locked(Building{now_(), 0, 0, IndexPhase::Scanning});
  // Must follow `set_state_locked`, whose record resets the measured phase to Idle and would undo
  // this one.
  instrumentation_.record_phase_transition(IndexPhase::Idle, IndexPhase::Scanning);
}

void IndexCoordinator::begin_indexing(std::size_t total) {
  // Called before the lock is taken, because it locks the same non-recursive mutex. In a running
  // build it passes through Scanning first, so a build still in Idle records Idle to Scanning and
  // then Scanning to Indexing. Outside a build it does nothing.
  update_scan_progress(total);
  std::unique_lock lock(state_mutex_);
  interrupted_.reset();
  if (auto* b = std::get_if<Building>(&state_)) {
    if (b->phase != IndexPhase::Indexing) instrumentation_.record_phase_transition(b->phase, IndexPhase::Indexing);
    b->phase = IndexPhase::Indexing;
    b->total = total;
    state_changed_.notify_all();
    return;
  }
  set_state_locked(Building{now_(), 0, total, IndexPhase::Indexing});
  instrumentation_.record_phase_transition(IndexPhase::Idle, IndexPhase::Indexing);
}

void IndexCoordinator::update_scan_progress(std::size_t count) {
  std::unique_lock lock(state_mutex_);
  auto* b = std::get_if<Building>(&state_);
  if (!b) return;
  if (b->phase != IndexPhase::Scanning) instrumentation_.record_phase_transition(b->phase, IndexPhase::Scanning);
  b->phase = IndexPhase::Scanning;
  b->total = count;
}

void IndexCoordinator::record_indexed_progress(std::size_t indexed) {
  std::unique_lock lock(state_mutex_);
  auto* b = std::get_if<Building>(&state_);
  if (!b) return;
  const auto now = now_();
  const auto elapsed = now > b->started
                           ? std::chrono::duration_cast<std::chrono::milliseconds>(now - b->started)
                           : std::chrono::milliseconds(0);
  // A build that takes exactly the limit goes on; one millisecond more degrades it.
  // `degrade_locked` replaces the state that `b` points into, so `b` must not be used afterwards,
  // hence the return.
  if (elapsed > limits_.max_scan_duration) {
    degrade_locked(ScanTimeout{static_cast<std::uint64_t>(elapsed.count())});
    return;
  }
  b->indexed = indexed;
}

void IndexCoordinator::transition_to_ready(std::size_t file_count, std::size_t symbol_count) {
  {
    std::unique_lock lock(state_mutex_);
    interrupted_.reset();
    set_state_locked(Ready{file_count, symbol_count, now_()});
  }
  // Runs after the block has released the lock, since `transition_to_degraded` takes it again. An
  // index over its limits is therefore Ready only briefly before it degrades.
  degrade_on_limits();
}

void IndexCoordinator::transition_to_degraded(DegradationReason reason) {
  std::unique_lock lock(state_mutex_);
  interrupted_.reset();
  degrade_locked(std::move(reason));
}

// Reaching a limit exactly is allowed. When both are exceeded, the file limit is the one reported.
std::optional<DegradationReason> IndexCoordinator::check_limits() const {
  const auto counts = index_.counts();
  if (counts.files > limits_.max_files) return ResourceLimit{ResourceKind::MaxFiles};
  if (counts.symbols > limits_.max_total_symbols) return ResourceLimit{ResourceKind::MaxSymbols};
  return std::nullopt;
}

void IndexCoordinator::degrade_on_limits() {
  if (auto violation = check_limits()) transition_to_degraded(std::move(*violation));
}

void IndexCoordinator::notify_change() {
  const std::size_t pending = pending_parses_.fetch_add(1) + 1;
  // With a threshold of 10 the eleventh pending parse starts the storm. The counter is read again,
  // so parses completed in the meantime can still prevent it.
  if (pending_parses_.load() <= limits_.parse_storm_threshold) return;
  std::unique_lock lock(state_mutex_);
  const auto* d = std::get_if<Degraded>(&state_);
  // Only the first step into a storm saves the state. Later calls find the storm already there;
  // saving that would lose the state to return to.
  if (!d || !std::holds_alternative<ParseStorm>(d->reason)) interrupted_ = state_;
  degrade_locked(ParseStorm{pending});
}

void IndexCoordinator::notify_parse_complete() {
  std::size_t current = pending_parses_.load();
  // Decrements but stops at 0, so a surplus completion cannot wrap the counter. A failed exchange
  // reloads `current` and the test is made again.
  while (current > 0 && !pending_parses_.compare_exchange_weak(current, current - 1)) {
  }
  if (pending_parses_.load() == 0) {
    std::unique_lock lock(state_mutex_);
    const auto* d = std::get_if<Degraded>(&state_);
    if (d && std::holds_alternative<ParseStorm>(d->reason)) {
      // Back to what the storm interrupted: a complete index is Ready again
      // (with what the index now holds), a build goes on where it was.
      IndexState back = interrupted_.value_or(IndexState{Building{now_(), 0, 0, IndexPhase::Idle}});
      interrupted_.reset();
      if (std::holds_alternative<Ready>(back)) {
        lock.unlock();
        const auto counts = index_.counts();
        lock.lock();
        back = Ready{counts.files, counts.symbols, now_()};
      }
      set_state_locked(std::move(back));
    }
  }
  // Checked after each completed parse, storm or not. A violation found during a storm replaces
  // the storm as the reason and discards the saved state, so the end of the parses no longer
  // restores it.
  degrade_on_limits();
}

void IndexCoordinator::set_workspace_indexing_active(bool active) {
  {
    // Under the state lock, so that a waiter cannot miss the change.
    std::unique_lock lock(state_mutex_);
    workspace_indexing_active_.store(active);
  }
  state_changed_.notify_all();
}

// Blocks only while a build is running and indexing is active. A timeout of zero returns at once
// with whatever holds now.
IndexWait IndexCoordinator::wait_for_index_ready_if_building(std::chrono::milliseconds timeout) {
  if (!workspace_indexing_active_.load()) return IndexWait::NotIndexing;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::shared_lock lock(state_mutex_);
  const bool settled = state_changed_.wait_until(lock, deadline, [&] {
    return !std::holds_alternative<Building>(state_) || !workspace_indexing_active_.load();
  });
  // The state is looked at before `settled`, so an index that became Ready just at the deadline
  // still counts as Ready.
  if (std::holds_alternative<Ready>(state_)) {
    spdlog::debug("wait_for_index_ready: index is now Ready");
    return IndexWait::Ready;
  }
  if (std::holds_alternative<Degraded>(state_)) {
    spdlog::debug("wait_for_index_ready: index degraded, proceeding");
    return IndexWait::Degraded;
  }
  if (!settled) spdlog::debug("wait_for_index_ready: deadline reached, serving partial index");
  // Here the state is still Building: if the wait settled nonetheless, indexing was switched off;
  // if not, the time ran out.
  return settled ? IndexWait::NotIndexing : IndexWait::DeadlineReached;
}

} // namespace vandrel::workspace
