/*
 * Maps the alternative held by a degradation reason to a fixed phrase by its type alone, so
 * details inside the reason never reach the text.
 */
#pragma once
// The words a degraded index's state is told in (completion's reason,
// rename's refusal).
#include <string>
#include <type_traits>
#include <variant>

#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server::detail {

inline std::string degraded_index_label(const workspace::DegradationReason& reason) {
  // `decay_t` strips the const reference from `r`'s type; without it no `is_same_v` test would
  // match and even an `IoError` would read as a resource limit.
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        // The final `else` takes whichever alternative has no branch of its own, so a newly added
        // one compiles and reads as a resource limit.
        if constexpr (std::is_same_v<R, workspace::ParseStorm>) return "index degraded (parse storm)";
        else if constexpr (std::is_same_v<R, workspace::IoError>) return "index degraded (IO error)";
        else if constexpr (std::is_same_v<R, workspace::ScanTimeout>) return "index degraded (scan timeout)";
        else return "index degraded (resource limit)";
      },
      reason);
}

} // namespace vandrel::server::detail
