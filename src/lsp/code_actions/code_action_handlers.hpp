// `textDocument/codeAction` and `codeAction/resolve`, and the two commands
// the actions carry: "perl.generateTest" (the generated test written to
// t/NAME.t of the document's workspace folder through the editor, created,
// never overwritten) and "vandrel.explainDiagnostic" (the explanation's
// receipt answered, its message shown).
// Each is params read into the core's record (lsp/protocol/
// code_actions_json.hpp), one core call (server/features/code_actions.cpp)
// and the answer written; they run on the blocking pool and hold no lock.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "lsp/commands/command_table.hpp"
#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction handle_code_action_dispatch;
HandlerFunction handle_code_action_resolve_dispatch;

CommandHandler generate_test_command;
CommandHandler explain_diagnostic_command;

} // namespace vandrel::lsp
