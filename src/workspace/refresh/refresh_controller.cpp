// Per-kind refresh throttling with a trailing send.
#include "workspace/refresh/refresh_controller.hpp"

#include <spdlog/spdlog.h>

namespace vandrel::workspace {

std::string_view refresh_method(RefreshKind kind) {
  switch (kind) {
  case RefreshKind::FoldingRange: return "workspace/foldingRange/refresh";
  case RefreshKind::InlayHint: return "workspace/inlayHint/refresh";
  case RefreshKind::InlineValue: return "workspace/inlineValue/refresh";
  case RefreshKind::CodeLens: return "workspace/codeLens/refresh";
  case RefreshKind::SemanticTokens: return "workspace/semanticTokens/refresh";
  case RefreshKind::Diagnostic: return "workspace/diagnostic/refresh";
  }
  // Only a value outside the enumeration gets here and yields an empty name.
  return {};
}

bool RefreshSupport::supports(RefreshKind kind) const {
  switch (kind) {
  case RefreshKind::FoldingRange: return folding_range;
  case RefreshKind::InlayHint: return inlay_hint;
  case RefreshKind::InlineValue: return inline_value;
  case RefreshKind::CodeLens: return code_lens;
  case RefreshKind::SemanticTokens: return semantic_tokens;
  case RefreshKind::Diagnostic: return diagnostic;
  }
  return false;
}

RefreshController::RefreshController(Send send, Support support, std::shared_ptr<DelayedTaskRunner> timer, Now now)
    : shared_(std::make_shared<Shared>()), timer_(std::move(timer)) {
  // The callbacks and slots live in the shared block, so a timer task can refer to them without
  // pointing at the controller itself.
  shared_->send = std::move(send);
  shared_->support = std::move(support);
  shared_->now = now ? std::move(now) : Now([] { return Clock::now(); });
}

void RefreshController::arm(const std::shared_ptr<Shared>& shared, DelayedTaskRunner& timer,
                            const std::shared_ptr<DelayedTaskRunner>& keep, RefreshKind kind, Clock::duration delay) {
  // The task holds weak pointers only: a strong one to the timer would make the timer's queue own
  // the timer, and one to the shared block would keep it alive past the controller. A task that
  // fires after the controller is gone does nothing.
  std::weak_ptr<Shared> weak = shared;
  std::weak_ptr<DelayedTaskRunner> weak_timer = keep;
  timer.run_after(delay, [weak, weak_timer, kind] {
    auto s = weak.lock();
    auto t = weak_timer.lock();
    if (s) send_trailing(s, t, kind);
  });
}

void RefreshController::send_trailing(const std::shared_ptr<Shared>& shared,
                                      const std::shared_ptr<DelayedTaskRunner>& timer, RefreshKind kind) {
  auto& slot = shared->slots[static_cast<std::size_t>(kind)];
  std::lock_guard lock(slot.mutex);
  // Cleared before any return, so that a later held-back refresh can arm a timer again.
  slot.timer_armed = false;
  if (!slot.owed) return; // a regular send since then already covered it
  const auto now = shared->now();
  // Take a send at 0 ms, a refresh held back at 100 with its timer due at 350, a regular send at
  // 350 and another held back at 400. If the timer task then runs at 410, it re-arms for the
  // remaining 290 ms.
  if (slot.last_sent && now < *slot.last_sent + min_interval) {
    // Sent again meanwhile and held back once more: wait for that interval.
    if (timer) {
      slot.timer_armed = true;
      arm(shared, *timer, timer, kind, *slot.last_sent + min_interval - now);
    }
    return;
  }
  // The debt is dropped before the support check and the send, so an unsupported or failed
  // trailing refresh is not retried by itself.
  slot.owed = false;
  if (!shared->support || !shared->support().supports(kind)) return;
  if (auto err = shared->send(kind)) {
    spdlog::warn("Failed to send trailing {} request error={}", refresh_method(kind), *err);
    return;
  }
  slot.last_sent = now;
}

std::optional<std::string> RefreshController::refresh_all() {
  for (const RefreshKind kind : kRefreshKinds)
    if (auto err = refresh(kind)) return err;
  return std::nullopt;
}

std::optional<std::string> RefreshController::refresh(RefreshKind kind) {
  auto& s = *shared_;
  // An unsupported kind leaves its slot untouched and counts as success, so refresh_all goes on to
  // the next kind.
  if (!s.support || !s.support().supports(kind)) return std::nullopt;
  auto& slot = s.slots[static_cast<std::size_t>(kind)];
  std::lock_guard lock(slot.mutex);
  const auto now = s.now();
  if (slot.last_sent) {
    // A clock reading behind the last send counts as no time elapsed, which keeps the wait within
    // 350 ms. A send at 1000 and a call at 1100 give a delay of 250.
    const auto elapsed = now > *slot.last_sent ? now - *slot.last_sent : Clock::duration::zero();
    if (elapsed < min_interval) {
      slot.owed = true;
      // One armed timer serves a whole burst, as later calls only mark the refresh as owed. The
      // slot's lock is held here, so run_after must not run the task inline: send_trailing takes
      // the same non-recursive mutex.
      if (!slot.timer_armed && timer_) {
        slot.timer_armed = true;
        arm(shared_, *timer_, timer_, kind, min_interval - elapsed);
      }
      return std::nullopt;
    }
  }
  // On failure the last instant and the debt stay as they were, so the failed attempt does not
  // delay the next call.
  if (auto err = s.send(kind)) return err;
  slot.last_sent = s.now();
  slot.owed = false;
  return std::nullopt;
}

} // namespace vandrel::workspace
