// What a rename starts from: the token under the cursor (sigil included),
// whether the cursor stands where nothing may be renamed (a string, a
// comment, POD, a heredoc or data section, read from the lexer's tokens),
// and the new name checked and given the token's sigil. Pure functions.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::rename {

// The renameable token at a byte offset: an identifier with its sigil
// (`$count`, `@list`, `%h`), a bare word (`greet`), or, `::` joined, a
// package or qualified name (`Foo::Bar`).
struct RenameToken {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The token at `offset`; none on anything else (a number, an operator,
// blanks). A qualified name is one token only when `qualified` is set.
std::optional<RenameToken> rename_token_at(std::string_view text, std::size_t offset, bool qualified = false);

// True when the offset lies inside a string, comment, POD, heredoc body,
// format or data section, except on a variable interpolated into a string.
// `from`: where lexing may start, a statement boundary at or before the
// offset (the start of the top-level statement holding it spares lexing the
// whole file before it).
bool rename_blocked_at(std::string_view text, std::size_t offset, std::size_t from = 0);

// The new name for `token`: the token's sigil carried over (`$count` with
// `total` or `$total` gives `$total`). Errors, in the protocol's words:
// "Invalid identifier: empty rename target", "Invalid identifier: sigil
// '@' does not match '$'", "Invalid identifier: NEW" (as received).
base::Result<std::string, std::string> normalize_rename_target(std::string_view token, std::string_view new_name);

// The name without one leading `$`, `@` or `%`.
std::string_view strip_perl_sigil(std::string_view name);

// Whether `name` is an identifier: a letter (any script) or `_`, then
// letters, digits and `_`; with `qualified`, `::` may join such words.
bool is_perl_identifier(std::string_view name, bool qualified);

} // namespace vandrel::ide::rename
