// Where inline completion may be offered, and what the cursor sits in. The
// context is refused inside POD, a format body, a string, pattern, heredoc
// or data body, a line comment and an unfinished `=~ /...`; otherwise it
// names the cursor line, the line above, the enclosing sub and package, the
// modules used above and the variables in scope. Plain text heuristics plus
// one run of the Perl lexer; pure.
#pragma once

#include "ide/inline/inline_context.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::inline_rules {

using inline_completion::PreparedInlineCompletionContext;

// What one preparation learned about the text around the cursor beyond the
// context itself.
struct CursorSpan {
  // Byte offset of the cursor (its character clamped to the line's end).
  std::size_t cursor = 0;
  // The statement around the cursor, as the lexer's `;` and braces delimit
  // it: from just after the last one ending before the cursor to the first
  // `;` (included) or unmatched `}` (excluded) after it.
  std::size_t statement_start = 0;
  std::size_t statement_end = 0;
  // Whether a statement may start at the cursor: no `(`, `[` or anonymous
  // hash is open around it, and nothing of the statement around it comes
  // before it (the line above does not end with an operator, a comma, an
  // open `my $x =` ...).
  bool statement_position = true;
  // Whether a `return` typed at the cursor leaves a sub, `eval` or `sort`
  // block that holds it. Not at a file's top level (perl stops there with
  // "Can't return outside a subroutine"), nor in a BEGIN, END, INIT, CHECK,
  // UNITCHECK, ADJUST, defer or finally block (it would cut short code that
  // runs at compile time or at exit, or is refused) unless a sub inside it
  // holds the cursor.
  bool in_sub = false;
  // Whether only blanks follow the cursor: a file header of `use strict;`
  // is offered only there, since code below may not compile under strict.
  bool rest_blank = false;
  // Whether the first token after the cursor is a `{`, `(` or `:`: a `sub
  // NAME` before it already has its body, signature or attributes.
  bool body_follows = false;
  // The visible variables declared in the cursor's own block: another `my`
  // of one of them there masks it (a warning, fatal where warnings are).
  std::vector<std::string> own_block_variables;
};

// `line` is the protocol line, `character` its UTF-16 column. None where no
// code is being typed.
std::optional<PreparedInlineCompletionContext> prepare_context(std::string_view text, std::uint32_t line,
                                                               std::uint32_t character, CursorSpan* span = nullptr);

} // namespace vandrel::ide::inline_rules
