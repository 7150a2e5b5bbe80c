// Light lexical helpers the code actions share: line bounds, quoted names
// in diagnostic messages, bracket matching that skips quoted runs, the code
// part of a line, and the reading of a two-argument `open` call. They never
// use the syntax tree and never fail: what they cannot read is "none".
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::code_actions {

// A character of a Perl word (letters, digits, "_").
bool is_word_char(char c);
// Whether `word` stands in `text` with no word character on either side
// (so `main::word` and `$word` count, `words` does not).
bool has_whole_word(std::string_view text, std::string_view word);

// Just after the last line feed before `offset` (0 when none).
std::size_t line_start_of(std::string_view text, std::size_t offset);
// The first line feed at or after `offset`, or the text length.
std::size_t line_end_of(std::string_view text, std::size_t offset);
// Whether `offset` lies inside the text on a UTF-8 character boundary.
bool on_char_boundary(std::string_view text, std::size_t offset);
// start <= end <= text length, both on character boundaries.
bool valid_range(std::string_view text, std::size_t start, std::size_t end);

// The text after the first single quote of `message` up to the next one
// (or the end); none without a single quote.
std::optional<std::string> quoted_name(std::string_view message);
// The leading run of sigil characters and the rest.
std::pair<std::string, std::string> split_sigil(std::string_view name);
// "$x" -> "$_x", "x" -> "_x": the mark perl's conventions read as unused.
std::string make_unused_name(std::string_view name);

// The offset of the ")" closing the "(" at `text[0]`, skipping quoted runs
// and counting each bracket kind apart; none when unclosed.
std::optional<std::size_t> find_matching_parenthesis(std::string_view text);
// Where the arguments of a call written without parentheses end (trailing
// blanks left out); none when a comment or further code follows the ";",
// and none when a closing bracket the text did not open, a low-precedence
// operator or a statement modifier (`or`, `if`, ...) shows that the list
// ends before the text does.
std::optional<std::size_t> bare_call_args_end(std::string_view text);
// True unless what is left is blank or one ";" and blanks.
bool has_non_statement_trailing_text(std::string_view text);

// A line's code: quoted runs blanked, a comment dropped.
std::string strip_strings_and_comments(std::string_view line);

// The rewrite of a two-argument `open` at the start of `fragment` (after
// blanks) into the three-argument form: a literal's leading mode moves to
// the mode argument (`">$out"` -> `'>', "$out"`), any other second
// argument opens for reading; pipes, duplications and "-" are not
// rewritten. Offsets are relative to `fragment`.
struct OpenRewrite {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string replacement;
};
std::optional<OpenRewrite> parse_two_arg_open_call(std::string_view fragment);

// Where a pragma line goes: after a leading "#!" line and after the tree's
// first `package NAME;` statement (never a "package " inside a comment,
// string or heredoc). `needs_line_break` when the place ends a last line
// that has no line feed of its own: the inserted text must start with one.
struct PragmaPlace {
  std::size_t offset = 0;
  bool needs_line_break = false;
};
PragmaPlace pragma_place(std::string_view text, const parser::Node* root);

} // namespace vandrel::ide::code_actions
