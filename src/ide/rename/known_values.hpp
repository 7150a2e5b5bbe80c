// What perl's own operators make of values known in full: the text a
// quoted string builds, `chr`, `sprintf` and an `s///` with a plain pattern
// and replacement. The lexical rename reads the code a string `eval` runs
// through these; each answers none wherever perl's result is not certain
// (an escape, a conversion or a pattern feature left unread), so a caller
// never takes a guess for known code. Pure functions; no tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::rename {

// The value of a decimal integer written as perl stringifies it (`32`,
// `-7`): no leading zero, sign or blank a number would lose. None otherwise.
std::optional<long long> decimal_integer(std::string_view v);

// The text a double-quoted body builds (`\\x%02x` is `\x%02x`), with `$_`
// standing for `topic` when one is given. None on any other interpolation,
// and on an escape whose text depends on more than the body (`\u`, `\Q`,
// `\N{...}`, octal, a wide `\x{...}`).
std::optional<std::string> double_quoted_value(std::string_view body, const std::string* topic);

// The text a single-quoted body builds: `\\` and an escaped delimiter lose
// their backslash, nothing else changes.
std::string single_quoted_value(std::string_view body, char opener, char closer);

// `sprintf` of a format holding only `%%` and `%s`, `%d`, `%x`, `%X`, `%o`
// (with a `0` or `-` flag and a width); numeric conversions take decimal
// integers. None on anything else, or too few arguments.
std::optional<std::string> perl_sprintf(std::string_view format, const std::vector<std::string>& args);

// `s/PATTERN/REPLACEMENT/` (all matches with `global`) on `text`, where the
// pattern is plain characters, `.`, the escapes `\n \t \r \f \e \a`,
// `\s \S \d \D \w \W` and an escaped punctuation character, each maybe
// followed by a greedy `*`, `+` or `?`, and the replacement is plain text
// (no sigil, no backslash). Matched as perl does: leftmost, then longest
// first with backtracking. None on any other pattern, on a text with a
// non-ASCII byte (where `\w` and `.` depend on the string's encoding), and
// when the match takes too many steps.
std::optional<std::string> plain_substitution(std::string_view text, std::string_view pattern,
                                              std::string_view replacement, bool global);

// Where such a pattern matches in `text` (the first match alone unless
// `global`): the spans `plain_substitution` replaces, in order. None as there.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> plain_matches(std::string_view text,
                                                                             std::string_view pattern, bool global);

// A character every match of such a pattern holds, when each match lies
// within one line (no atom can match a newline but a lone final `\n`): a
// plain punctuation or blank character the pattern requires, which no name
// can hold. A line without it holds no match, whatever names it spells.
// None otherwise.
std::optional<char> plain_pattern_line_mark(std::string_view pattern);

} // namespace vandrel::ide::rename
