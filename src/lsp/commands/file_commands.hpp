// The commands on one workspace file: run it, run one of its subroutines,
// jump to its test or to the module it uses, and the debug commands that
// answer that no debugger is available. Each decodes its arguments, passes
// the file through the core's path gate and makes one core call.
#pragma once

#include "lsp/commands/command_table.hpp"

namespace vandrel::lsp {

CommandHandler on_run_file;
CommandHandler on_run_test_sub;
CommandHandler on_run_tests;
CommandHandler on_run_critic;
CommandHandler on_go_to_implementation;
CommandHandler on_go_to_test;
CommandHandler on_debug_file;
CommandHandler on_debug_test;
CommandHandler on_debug_tests;

} // namespace vandrel::lsp
