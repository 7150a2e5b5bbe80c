// The configuration layer runs its probes (the Perl interpreter's include
// path) through the tools layer's child runner, under the names it has
// always used.
#pragma once

#include "tools/child_process.hpp"

namespace vandrel::config {

using tools::ChildCommand;
using tools::ChildRunResult;
using tools::command_exists;
using tools::find_on_path;
using tools::run_child;

} // namespace vandrel::config
