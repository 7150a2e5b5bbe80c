// Tuning from the environment: only the values end-to-end runs need.
#include "lsp/server/runtime_tuning.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vandrel::lsp {

RuntimeTuning runtime_tuning_from_env() {
  RuntimeTuning tuning;
  if (const char* v = std::getenv("VANDREL_DIAGNOSTIC_DEBOUNCE_MS")) {
    std::uint64_t ms = 0;
    auto [end, ec] = std::from_chars(v, v + std::strlen(v), ms);
    if (ec == std::errc() && *end == '\0') tuning.diagnostic_debounce_ms = ms;
  }
  return tuning;
}

} // namespace vandrel::lsp
