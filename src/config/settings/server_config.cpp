// Limits on editor settings values that the settings readers share.
#include "config/settings/server_config.hpp"

#include <cmath>

namespace vandrel::config {
std::uint8_t clamp_critic_severity(std::uint64_t value) {
  if (value == 0) return 1;
  if (value > 5) return 5;
  return static_cast<std::uint8_t>(value);
}

bool is_positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

} // namespace vandrel::config
