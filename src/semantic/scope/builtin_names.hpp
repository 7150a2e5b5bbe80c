// What Perl itself provides without a declaration: its global and special
// variables, the builtin function names that may stand bare under strict
// subs, the handles it opens, and the builtins that default to `$_` or take a
// filehandle. Pure predicates over fixed tables.
#pragma once

#include <cstddef>
#include <string_view>

namespace vandrel::semantic {

// Perl's own variables (`$_`, `@ARGV`, `%ENV`, `$1`, `${^WARNING_BITS}`...),
// by sigil and name without sigil. Lower-case names are never globals,
// except `a` and `b`.
bool is_builtin_global(std::string_view sigil, std::string_view name);
// A variable that `use English` declares (`$EVAL_ERROR`, `@LAST_MATCH_START`).
bool is_english_variable(std::string_view sigil, std::string_view name);
// A builtin name that needs no import and may stand bare (`time`, `shift`).
bool is_builtin_bareword(std::string_view name);
// STDIN, STDOUT, STDERR, ARGV, ARGVOUT, DATA.
bool is_standard_handle(std::string_view name);
// __PACKAGE__, __FILE__, __LINE__, __SUB__, __CLASS__, __DATA__, __END__.
bool is_compile_time_token(std::string_view name);
// The builtins whose argument `index` may be a bareword filehandle or
// dirhandle (`open(FH, ...)`, `opendir(DH, ...)`, `pipe(R, W)`).
bool takes_handle_argument(std::string_view builtin, std::size_t index);
bool is_topic_defaulting_builtin(std::string_view name);
bool is_topic_modifying_builtin(std::string_view name);

} // namespace vandrel::semantic
