/*
 * Judges where a cursor stands by combining a recorded line walk with a short rescan. The walk
 * stores each line's class and the scanner state at its start; a guard copies that state and scans
 * only from the line start to the offset, leaving the walk unchanged for the next question. The
 * regex guards share `code_state_before`, while the POD guard relies on `is_ignored_code_context`,
 * which in turn asks the heredoc guard first. The free functions wrap the same methods with a walk
 * of their own.
 */
#include "ide/completion/lexical/guards.hpp"

#include <algorithm>
#include <cctype>

#include "base/utf8.hpp"

namespace vandrel::ide::completion::lexical {

namespace {

// The end of the text counts as a boundary. Callers check `offset <= text.size()` first, since a
// larger offset would read out of range.
bool gd_char_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || !base::is_utf8_continuation(static_cast<unsigned char>(text[offset]));
}

// Whether `offset` lies in code interpolated into the string literal that
// opened at `opener` and is still open there: inside `@{ ... }` or
// `${ ... }` (as in "@{[ $self->name ]}" and "${\ $self->name }") of a
// literal that interpolates ("", ``, qq, qx). Plain text stays text.
bool gd_in_interpolated_code(std::string_view text, std::size_t opener, std::size_t offset) {
  if (opener >= offset) return false;
  std::size_t body = opener + 1;
  // Quotes and backticks have a one-byte opener. Of the `q` forms only `qq` and `qx` go on,
  // because `q` and `qw` do not interpolate.
  if (text[opener] != '"' && text[opener] != '`') {
    if (text[opener] != 'q' || opener + 1 >= text.size() || (text[opener + 1] != 'q' && text[opener + 1] != 'x'))
      return false;
    const auto start = quote_like_literal_start(text, opener);
    if (!start || start->kind != LiteralKind::StringLike) return false;
    body = opener + start->consumed;
  }
  // Depth 0 is the literal's plain text; above 0 the cursor is in code. In `"@{[ {` it goes to 1
  // at `@{` and 2 at the inner brace, and each `}` takes one off, so after `"@{x} y` it is back at
  // 0.
  std::size_t depth = 0;
  bool escaped = false;
  for (std::size_t at = body; at < offset && at < text.size(); ++at) {
    const char c = text[at];
    if (depth == 0) {
      // A backslash hides the next byte from the test below, so `\@{` stays text.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if ((c == '$' || c == '@') && at + 1 < offset && text[at + 1] == '{') {
        depth = 1;
        // Steps over the `{` just counted; otherwise the next round would count it again and the
        // block would never close.
        ++at;
      }
      continue;
    }
    if (c == '{') ++depth;
    else if (c == '}') --depth;
  }
  return depth > 0;
}

} // namespace

bool LexicalGuards::is_in_string(std::size_t offset) const {
  const std::string_view text = walk_.text();
  if (offset > text.size() || !gd_char_boundary(text, offset)) return false;
  // The byte before the cursor picks the line, so at the start of a line the previous one is
  // scanned to its end, newline included.
  auto idx = walk_.line_containing(offset == 0 ? 0 : offset - 1);
  if (!idx) return false;
  const WalkLine& line = walk_.lines()[*idx];
  if (line.kind != LineClass::Code) return false;
  LiteralScanState state = line.state_at_start;
  state.scan_segment(text, line.start, offset);
  const bool in_literal = state.in_quote() || (state.active && state.active->kind == LiteralKind::StringLike);
  // Interpolated code such as `"@{[ $self->` is answered as code. Single-quoted strings skip that
  // test, since nothing interpolates in them.
  return in_literal && !(!state.in_single_quote && gd_in_interpolated_code(text, state.opened_at, offset));
}

bool LexicalGuards::is_in_heredoc_with_boundary(std::size_t offset, bool count_terminator) const {
  const std::string_view text = walk_.text();
  if (offset == 0) return false;
  offset = std::min(offset, text.size());
  const auto& lines = walk_.lines();
  if (lines.empty()) return false;
  // At or past the end of the last line there is no line to classify; what counts is whether a
  // heredoc is still waiting for its terminator.
  if (offset >= lines.back().end) return walk_.heredoc_pending_at_end();
  // Looks up `offset` itself, not the byte before it, so a cursor at the very start of a body's
  // first line is already inside.
  auto idx = walk_.line_containing(offset);
  if (!idx) return false;
  switch (lines[*idx].kind) {
  case LineClass::HeredocBody: return true;
  case LineClass::HeredocTerminator: return count_terminator;
  default: return false;
  }
}

bool LexicalGuards::is_ignored_code_context(std::size_t offset) const {
  if (is_in_heredoc_with_boundary(offset, true)) return true;
  const std::string_view text = walk_.text();
  const std::size_t e = std::min(offset, text.size());
  if (e == 0) return false;
  auto idx = walk_.line_containing(e - 1);
  if (!idx) return false;
  const WalkLine& line = walk_.lines()[*idx];
  LiteralScanState state = line.state_at_start;
  // The cursor may cut a directive line so short that it no longer reads as one, for instance
  // right after the `=` of `=head1`. What stands before the cursor is then scanned like code.
  const bool cut_changes_directive =
      line.kind == LineClass::PodDirective && !is_pod_directive_line(line_text(text, line.start, e));
  if (line.kind == LineClass::Code || cut_changes_directive) state.scan_segment(text, line.start, e);
  // Regexes count as well as strings, and interpolated code gets no exception here, unlike in
  // `is_in_string`.
  return state.in_quote() || state.active.has_value();
}

bool LexicalGuards::is_in_pod_block(std::size_t offset) const {
  const std::string_view text = walk_.text();
  if (offset == 0) return false;
  // The cursor's own line, up to the cursor, then the earlier lines from the
  // nearest back: the first "=cut" says no, the first directive outside a
  // heredoc or literal says yes. Only lines starting with "=" can be either.
  const auto verdict = [&](std::size_t ls, std::string_view line) -> std::optional<bool> {
    if (is_pod_end_marker(line)) return false;
    // The context is tested at the line's start, so a `=head1` inside a heredoc body or an open
    // literal does not begin a POD block.
    if (is_pod_directive_line(line) && !is_ignored_code_context(ls)) return true;
    return std::nullopt;
  };
  const std::size_t end = std::min(offset, text.size());
  const std::size_t nl = text.rfind('\n', end - 1);
  const std::size_t ls = nl == std::string_view::npos ? 0 : nl + 1;
  if (const auto said = verdict(ls, line_text(text, ls, end))) return *said;
  // With `ls` at 0 there is no earlier line, and with 1 the only earlier line is a bare newline.
  if (ls <= 1) return false;
  const auto& lines = walk_.lines();
  const auto& candidates = walk_.equals_lines();
  // Finds the first `=` line starting at or after the cursor's line; stepping back from there
  // visits the earlier ones, nearest first. This needs `equals_lines` in text order.
  auto it = std::lower_bound(candidates.begin(), candidates.end(), ls,
                             [&](std::size_t index, std::size_t start) { return lines[index].start < start; });
  while (it != candidates.begin()) {
    const WalkLine& line = lines[*--it];
    if (const auto said = verdict(line.start, line_text(text, line.start, line.end))) return *said;
  }
  return false;
}

// The scanner state just before `offset` on a code line, or none (heredoc
// body, POD, an offset inside a literal's opener).
std::optional<LiteralScanState> LexicalGuards::code_state_before(std::size_t offset) const {
  const std::string_view text = walk_.text();
  if (offset > text.size() || !gd_char_boundary(text, offset)) return std::nullopt;
  if (is_in_heredoc_with_boundary(offset, true)) return std::nullopt;
  auto idx = walk_.line_containing(offset == 0 ? 0 : offset - 1);
  if (!idx) return std::nullopt;
  const WalkLine& line = walk_.lines()[*idx];
  if (line.kind != LineClass::Code) return std::nullopt;
  LiteralScanState state = line.state_at_start;
  state.scan_segment(text, line.start, offset);
  // `skip_until` still set means the scan ended inside a literal's opener, where the state
  // describes neither code nor body.
  if (state.skip_until) return std::nullopt;
  return state;
}

// In the replacement of `s///e`: the literal closes ahead with an "e"
// among its modifiers. The look-ahead is bounded; an unclosed literal is
// taken as no /e.
namespace {
// Takes the literal and the escape flag by value, so looking ahead leaves the caller's state
// alone. In `s/a/f($1)/ge` with the cursor after `f`, the last slash closes the literal and the
// letters `ge` contain an `e`, so the answer is true.
bool gd_replacement_is_code(std::string_view text, std::size_t offset, ActiveLiteral literal, bool escape) {
  const std::size_t limit = std::min(text.size(), offset + 64 * 1024);
  for (std::size_t at = offset; at < limit; ++at) {
    if (!literal.advance(text[at], escape)) continue;
    for (std::size_t m = at + 1; m < text.size() && std::isalpha(static_cast<unsigned char>(text[m])); ++m)
      if (text[m] == 'e') return true;
    return false;
  }
  return false;
}
} // namespace

bool LexicalGuards::is_in_regex(std::size_t offset) const {
  const auto state = code_state_before(offset);
  if (!state || state->in_quote() || !state->active || state->active->kind != LiteralKind::RegexLike) return false;
  const ActiveLiteral& literal = *state->active;
  // One section left with its opener already read means the cursor is in the replacement, not the
  // pattern. Under `/e` that part is Perl code, so it does not count as regex.
  if (literal.substitution && literal.sections_left == 1 && !literal.awaiting_opener &&
      gd_replacement_is_code(walk_.text(), offset, literal, state->escape_pending))
    return false;
  return true;
}

std::optional<bool> LexicalGuards::regex_closes_at(std::size_t offset) const {
  const std::string_view text = walk_.text();
  if (offset >= text.size()) return std::nullopt;
  const auto state = code_state_before(offset);
  if (!state || state->in_quote() || !state->active || state->active->kind != LiteralKind::RegexLike)
    return std::nullopt;
  ActiveLiteral literal = *state->active;
  bool escape = state->escape_pending;
  // Feeds just the byte at `offset` to a copy of the literal; `advance` reports true only when
  // that byte ends it.
  if (!literal.advance(text[offset], escape)) return std::nullopt;
  return literal.translit;
}

bool is_in_string(std::string_view text, std::size_t offset) { return LexicalGuards(text).is_in_string(offset); }
bool is_in_heredoc_with_boundary(std::string_view text, std::size_t offset, bool count_terminator) {
  return LexicalGuards(text).is_in_heredoc_with_boundary(offset, count_terminator);
}
bool is_ignored_code_context(std::string_view text, std::size_t offset) {
  return LexicalGuards(text).is_ignored_code_context(offset);
}
bool is_in_pod_block(std::string_view text, std::size_t offset) { return LexicalGuards(text).is_in_pod_block(offset); }

bool is_in_regex(std::string_view text, std::size_t offset) { return LexicalGuards(text).is_in_regex(offset); }

// Expects the text between the quote and the cursor. `Foo/Ba` qualifies; `Foo::Ba` and `lib.pl`
// fail on the colon and the dot, and `/abs` fails on its first character.
bool is_open_quoted_require_module_context(std::string_view typed, char quote) {
  if (typed.find(quote) != std::string_view::npos) return false;
  if (typed.empty()) return true;
  if (std::string_view("$%./@\\`").find(typed[0]) != std::string_view::npos) return false;
  if (typed.find('.') != std::string_view::npos || typed.find(':') != std::string_view::npos) return false;
  return true;
}

} // namespace vandrel::ide::completion::lexical
