// The test explorer's commands and request: run a test (by the id
// discovery gave it) or an open test file, answer a subtest asked for by
// name alone, and `experimental/testDiscovery`. One core call each.
#pragma once

#include "lsp/commands/command_table.hpp"

namespace vandrel::lsp {

CommandHandler on_run_test;
CommandHandler on_run_test_file;
CommandHandler on_run_subtest;

HandlerFunction handle_test_discovery_dispatch;

} // namespace vandrel::lsp
