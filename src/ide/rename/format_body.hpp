// A format's body as perl reads it: picture lines and comment lines are
// text perl prints or skips; the line after a picture line with a field
// (`@<<<`, `^<<<`, `@*`, `@#`) holds the arguments, code perl compiles,
// running on to the end of the line where a `{` or `[` opened on it
// closes. The syntax tree keeps the body as text. Pure; no locks.
#pragma once

#include "lexer/token.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::rename {

// The argument code of `body` (from the line after `format NAME =` on; a
// line holding only `.` ends it) as [start, end) offsets into it.
std::vector<std::pair<std::size_t, std::size_t>> format_argument_spans(std::string_view body);

// The significant tokens of `text` (no blanks, comments, POD or data),
// with each format's body read as one `FormatBody` token the way perl
// reads it after `format NAME =` at a statement's start, rather than as
// code.
std::vector<lexer::Token> significant_tokens_with_formats(std::string_view text);

// Where the body of a format begins: the offset of the line after the
// `=` line, given the body token's span; none when something stands after
// the `=` (a heredoc's start, whose body comes first).
std::optional<std::size_t> format_body_start(std::string_view text, std::size_t token_start, std::size_t token_end);

} // namespace vandrel::ide::rename
