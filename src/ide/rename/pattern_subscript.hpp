// Whether perl reads a bracket right after a variable in a pattern as a
// subscript (`/$list[$i]/`, an element of `@list`) or as pattern text
// (`/$x[ab]/`, `$x` before a character class; `/$x{2}/`, a quantifier).
// Pure; no locks.
#pragma once

#include <optional>
#include <string_view>

namespace vandrel::ide::rename {

// `text` starts at the `[` or `{` that follows the variable's name and runs
// to the end of the pattern. True: a subscript; false: pattern text; none
// where perl's guess depends on what this text cannot tell (whether a
// global of a name exists at compile time, whether a feature's keyword is
// on), or the text is not ASCII. `[` follows perl's weighing of the
// bracket's contents; `{` is a quantifier when it is one (`{2}`, `{2,}`,
// `{2,5}`), else a subscript.
std::optional<bool> pattern_bracket_is_subscript(std::string_view text);

} // namespace vandrel::ide::rename
