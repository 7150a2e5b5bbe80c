// Whether to colour a stream: NO_COLOR, FORCE_COLOR, CLICOLOR_FORCE,
// CLICOLOR, TERM and TERM_PROGRAM, then whether the stream is a terminal.
#pragma once

#include "app/cli/environment.hpp"

namespace vandrel::app {

bool should_use_ansi(bool is_terminal, const EnvLookup& env);
// `should_use_ansi` for standard output of this process.
bool should_use_ansi_stdout(const EnvLookup& env);

} // namespace vandrel::app
