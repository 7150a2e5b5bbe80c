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
