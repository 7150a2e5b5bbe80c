// The command a references lens runs: the references of the symbol at a
// document position, for an editor that hands lens commands to the server
// rather than running a find-references of its own.
#pragma once

#include "lsp/commands/command_table.hpp"

namespace vandrel::lsp {

// Arguments: [document URI, {"line", "character"}]; answers the locations
// `textDocument/references` gives there, the declaration included.
CommandHandler on_find_references;

} // namespace vandrel::lsp
