// Small classifications of parser token kinds shared by several parse files.
#pragma once

#include "lexer/token_kind.hpp"

#include <optional>
#include <string_view>

namespace vandrel::parser {

// The fixed operator text of an assignment token kind ("=", "+=", "//=", ...),
// or nothing for any other kind.
std::optional<std::string_view> assignment_op_text(std::optional<lexer::TokenKind> kind);

// Keywords that begin a statement and at which recovery stops without
// consuming them (my our local state sub if elsif else unless while until
// for foreach package use).
bool is_statement_keyword_stop(lexer::TokenKind kind);

} // namespace vandrel::parser

namespace vandrel::parser {

// A text that begins with a sigil `$`, `%` or `@` (a variable the lexer
// delivered as one token, or a sigil token).
inline bool is_sigil_led(std::string_view text) {
  return !text.empty() && (text[0] == '$' || text[0] == '%' || text[0] == '@');
}

// Whether `token`, right after the argument-less builtin `word`, is that
// builtin's operand: a variable (`shift @a`; a `%` the lexer made an operator
// is the modulus), a frame number for `caller`, and for `localtime` and
// `gmtime`, which take an optional time, also a number or a word
// (`localtime time`) other than an infix word operator.
bool nullary_operand_starts(std::string_view word, const lexer::ParserToken& token);

} // namespace vandrel::parser
