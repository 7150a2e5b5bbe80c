// `RefreshController`: asks the editor to re-request its views (folding
// ranges, inlay hints, inline values, code lenses, semantic tokens, pulled
// diagnostics) after workspace-wide changes, each kind at most once per
// 350 ms. A refresh the interval holds back is sent when the interval ends,
// so the editor never misses the last change of a burst.
// Thread-safe: each kind has its own lock, held from the interval check
// until its instant is stored; the send callback is called under it.
#pragma once

#include "workspace/refresh/delayed_task_runner.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::workspace {

enum class RefreshKind : std::uint8_t { FoldingRange, InlayHint, InlineValue, CodeLens, SemanticTokens, Diagnostic };
inline constexpr std::array<RefreshKind, 6> kRefreshKinds = {
    RefreshKind::FoldingRange, RefreshKind::InlayHint,      RefreshKind::InlineValue,
    RefreshKind::CodeLens,     RefreshKind::SemanticTokens, RefreshKind::Diagnostic};

// "workspace/foldingRange/refresh" and its five siblings.
std::string_view refresh_method(RefreshKind kind);

// Which refresh requests the editor declared support for.
struct RefreshSupport {
  bool folding_range = false;
  bool inlay_hint = false;
  bool inline_value = false;
  bool code_lens = false;
  bool semantic_tokens = false;
  bool diagnostic = false;
  bool supports(RefreshKind kind) const;
};

class RefreshController {
public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // Queues one refresh request; the error text when the outbound channel is closed.
  using Send = std::function<std::optional<std::string>(RefreshKind)>;
  using Support = std::function<RefreshSupport()>;

  static constexpr std::chrono::milliseconds min_interval{350};

  RefreshController(Send send, Support support, std::shared_ptr<DelayedTaskRunner> timer, Now now = {});

  // Sends every supported kind not sent within the interval; a held-back
  // kind is scheduled for the end of its interval. Returns the first send
  // error; the kinds after it are not tried.
  std::optional<std::string> refresh_all();
  // The same for one kind.
  std::optional<std::string> refresh(RefreshKind kind);

private:
  struct Slot {
    std::mutex mutex;
    std::optional<Clock::time_point> last_sent;
    bool owed = false;        // a held-back refresh is still to be sent
    bool timer_armed = false;
  };
  struct Shared {
    Send send;
    Support support;
    Now now;
    std::array<Slot, 6> slots;
  };
  static void arm(const std::shared_ptr<Shared>& shared, DelayedTaskRunner& timer, const std::shared_ptr<DelayedTaskRunner>& keep,
                  RefreshKind kind, Clock::duration delay);
  static void send_trailing(const std::shared_ptr<Shared>& shared, const std::shared_ptr<DelayedTaskRunner>& timer,
                            RefreshKind kind);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<DelayedTaskRunner> timer_;
};

} // namespace vandrel::workspace
