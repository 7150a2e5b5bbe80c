// The refactorings that rewrite whole statements: "Extract to subroutine"
// (a bare block's contents moved into a new named sub), "Convert to postfix
// if" (a one-statement `if` block) and "Add error checking to '…'" (an I/O
// call made a statement of its own gets `or die`). Each is offered only
// where the rewrite provably keeps what the code did; anything the text
// and tree cannot settle means no action.
// Pure functions of text and tree; never fail.
#pragma once

#include "ide/code_actions/code_action.hpp"

#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::code_actions {

// Appends, for the statements the range [start, end] touches (visiting
// bodies of blocks, conditionals, loops and named subs), the three
// refactorings in tree order.
void statement_refactorings(std::string_view text, const parser::Node& root, std::size_t start, std::size_t end,
                            std::vector<CodeAction>& out);

} // namespace vandrel::ide::code_actions
