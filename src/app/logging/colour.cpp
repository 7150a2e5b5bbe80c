// The colour decision; the first rule that applies wins.
#include "app/logging/colour.hpp"

#include "app/cli/tuning.hpp"
#include "base/text.hpp"

#include <unistd.h>

namespace vandrel::app {

// Walks the environment rules from strongest to weakest and returns at the first match. NO_COLOR
// counts by being set, whatever its text, and beats FORCE_COLOR. An unset CLICOLOR equals neither
// true nor false and falls through. TERM is tested before the terminal, so a terminal with
// TERM=dumb gets no colour.
bool should_use_ansi(bool is_terminal, const EnvLookup& env) {
  if (env_text(env, "NO_COLOR")) return false;
  if (launcher_env_truthy(env, "FORCE_COLOR") == true) return true;
  if (launcher_env_truthy(env, "CLICOLOR_FORCE") == true) return true;
  if (launcher_env_truthy(env, "CLICOLOR") == false) return false;
  if (auto term = env_text(env, "TERM"); term && base::ascii_lower(*term) == "dumb") return false;
  if (is_terminal) return true;
  // Reached only when the stream is not a terminal.
  if (auto program = env_text(env, "TERM_PROGRAM"); program && base::ascii_lower(*program) == "warpterminal") return true;
  return false;
}

bool should_use_ansi_stdout(const EnvLookup& env) { return should_use_ansi(::isatty(STDOUT_FILENO) == 1, env); }

} // namespace vandrel::app
