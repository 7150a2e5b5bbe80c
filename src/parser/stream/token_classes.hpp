// Small classifications of parser token kinds shared by several parse files.
#pragma once

#include "lexer/token_kind.hpp"

#include <initializer_list>
#include <optional>
#include <string_view>

namespace vandrel::parser {

// The fixed operator text of an assignment token kind ("=", "+=", "//=", ...),
// or nothing for any other kind.
std::optional<std::string_view> assignment_op_text(std::optional<lexer::TokenKind> kind);

// Whether `kind` is present and one of `kinds`.
inline bool one_of(std::optional<lexer::TokenKind> kind, std::initializer_list<lexer::TokenKind> kinds) {
  if (!kind) return false;
  for (lexer::TokenKind k : kinds)
    if (*kind == k) return true;
  return false;
}

// `and`, `or`, `not`, `xor`.
bool is_word_operator(std::optional<lexer::TokenKind> kind);
// `,` and `=>`.
bool is_separator(std::optional<lexer::TokenKind> kind);
// `my`, `our`, `local`, `state`.
bool is_declarator_kind(std::optional<lexer::TokenKind> kind);
// The statement-modifier keywords: if unless while until for foreach when.
bool is_modifier_keyword(std::optional<lexer::TokenKind> kind);
// Tokens after which no operand can follow in the same expression:
// `? ) } ] ;` and the end of input.
bool is_expression_closer(std::optional<lexer::TokenKind> kind);
// Tokens that can only continue an expression (assignments, binary and
// conditional operators but `+ - * / % ** ~`): a bare builtin before them
// takes no operand.
bool is_operator_kind(std::optional<lexer::TokenKind> kind);

// The keywords of compound statements and of package and module lines (if
// elsif else unless while until for foreach package use): never an operand.
bool is_compound_or_module_keyword(lexer::TokenKind kind);

// The tokens that end an expression inside a list: `)`, `}`, `]`, `;`, `,`
// and the end of input.
bool is_expression_end(lexer::TokenKind kind);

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
