/*
 * Follows Perl quotes, quote-like operators, slash regexes, heredocs and POD through a text line
 * by line, without a parser. The LineWalk constructor cuts the text into lines, gives each a
 * class, and hands only code lines to scan_segment, which updates one LiteralScanState kept for
 * the whole walk. Inside a segment the two start functions recognize an opening, and
 * ActiveLiteral::advance then takes the bytes until the literal closes. Segments have to be
 * scanned in text order, since a string left open on one line changes how the next is read.
 */
#include "ide/completion/lexical/literal_scan.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ide/completion/lexical/scan_chars.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::completion::lexical {

namespace literal_scan_detail {

// ASCII punctuation that may delimit a quote-like literal; control
// characters other than white space delimit too (Perl takes any
// non-white-space delimiter, and code such as `s\a...\a...\a` uses them).
bool delimiter_punct(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20) return !(c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') && u != 0;
  // Letters, digits, DEL and bytes from 0x80 up are refused, so no byte of a multi-byte UTF-8
  // character can delimit.
  return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || scan_chars::is_in(c, "[\\]^_`{|}~");
}

std::optional<char> bracket_close(char c) {
  const char32_t close = base::closing_bracket(static_cast<unsigned char>(c));
  // Zero means the byte opens no bracket pair; callers then try it as a delimiter that closes
  // itself.
  if (!close) return std::nullopt;
  return static_cast<char>(close);
}

// Steps over spaces and tabs only, so the look back stays on the same line.
std::size_t skip_blanks_back(std::string_view text, std::size_t at) {
  while (at > 0 && scan_chars::is_blank(text[at - 1])) --at;
  return at;
}

} // namespace literal_scan_detail

ActiveLiteral ActiveLiteral::from(const LiteralStart& start) {
  ActiveLiteral a;
  a.sections_left = start.sections;
  // The opening delimiter is already consumed, so one level is open from the start.
  a.depth = 1;
  a.open_delimiter = start.open_delimiter;
  a.close_delimiter = start.close_delimiter;
  a.awaiting_opener = false;
  a.kind = start.kind;
  a.translit = start.translit;
  a.substitution = start.substitution;
  return a;
}

// Trace of `s{a{b}c}{d}` after its first opener: the inner `{` raises depth to 2 and its `}`
// lowers it to 1, the next `}` ends the first section and sets awaiting_opener, the second `{`
// starts again at depth 1, and the last `}` returns true.
bool ActiveLiteral::advance(char byte, bool& escape) {
  // The flag belongs to the caller, so a backslash that ends one segment still covers the first
  // byte of the next.
  if (escape) {
    escape = false;
    return false;
  }
  // A backslash delimiter closes; it escapes nothing.
  if (byte == '\\' && !(close_delimiter == '\\' && !awaiting_opener)) {
    escape = true;
    return false;
  }
  if (awaiting_opener) {
    // A `;` where the second opener should come gives the literal up, so unfinished input such as
    // `s{a};` does not swallow the code after it.
    if (byte == ';') return true;
    if (auto close = literal_scan_detail::bracket_close(byte)) {
      open_delimiter = byte;
      close_delimiter = *close;
    } else if (byte == '/' || literal_scan_detail::delimiter_punct(byte)) {
      open_delimiter = byte;
      close_delimiter = byte;
    } else {
      // Blanks, letters and digits before the second opener are passed over, as in `s{a} {b}`.
      return false;
    }
    awaiting_opener = false;
    depth = 1;
    return false;
  }
  // Only bracket pairs nest; when both delimiters are the same byte it must fall through to the
  // closing test.
  if (byte == open_delimiter && open_delimiter != close_delimiter) {
    ++depth;
    return false;
  }
  if (byte != close_delimiter) return false;
  const std::size_t was_depth = depth;
  depth = depth > 0 ? depth - 1 : 0;
  if (was_depth > 1) return false;
  const std::size_t was_sections = sections_left;
  sections_left = sections_left > 0 ? sections_left - 1 : 0;
  if (was_sections < 2) return true;
  // In `s/a/b/` the middle slash ends the first section and opens the second, so depth returns to
  // 1 at once. A bracketed section needs an opener of its own.
  if (open_delimiter == close_delimiter) depth = 1;
  else awaiting_opener = true;
  return false;
}

std::optional<LiteralStart> quote_like_literal_start(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  const char letter = text[offset];
  if (!scan_chars::is_in(letter, "qmsty")) return std::nullopt;
  if (offset > 0) {
    const char before = text[offset - 1];
    // A word byte or sigil directly before makes the letter part of a name.
    if (scan_chars::is_word(before) || scan_chars::is_in(before, "$%&*@")) return std::nullopt;
    const std::size_t p = literal_scan_detail::skip_blanks_back(text, offset);
    std::size_t q = p;
    while (q > 0 && scan_chars::is_word(text[q - 1])) --q;
    // In `sub y {` the letter names the subroutine being declared.
    if (text.substr(q, p - q) == "sub") return std::nullopt;
    // After an arrow or a package separator the letter is a member name, as in `$obj->s(1)`.
    if (p >= 2 && (text.substr(p - 2, 2) == "->" || text.substr(p - 2, 2) == "::")) return std::nullopt;
  }
  if (letter == 's') {
    const std::size_t p = literal_scan_detail::skip_blanks_back(text, offset);
    // `-s $file` is a file test. With a word byte before the minus, as in `$n-s/a/b/`, it is a
    // subtraction and the letter may still start an operator.
    if (p > 0 && text[p - 1] == '-' && (p - 1 == 0 || !scan_chars::is_word(text[p - 2]))) return std::nullopt;
  }
  const char next = offset + 1 < text.size() ? text[offset + 1] : '\0';
  LiteralStart start;
  std::size_t op_len = 1;
  switch (letter) {
  case 'q':
    if (next == 'q' || next == 'r' || next == 'w' || next == 'x') {
      op_len = 2;
      start.kind = next == 'r' ? LiteralKind::RegexLike : LiteralKind::StringLike;
    } else {
      start.kind = LiteralKind::StringLike;
    }
    start.sections = 1;
    break;
  case 'm':
    start.kind = LiteralKind::RegexLike;
    start.sections = 1;
    break;
  case 's':
  case 'y':
    start.kind = LiteralKind::RegexLike;
    start.sections = 2;
    start.translit = letter == 'y';
    start.substitution = letter == 's';
    break;
  case 't':
    if (next != 'r') return std::nullopt;
    op_len = 2;
    start.kind = LiteralKind::RegexLike;
    start.sections = 2;
    start.translit = true;
    break;
  default: return std::nullopt;
  }
  std::size_t d = offset + op_len;
  // `tr_decode`, `s_x`: an underscore right after the operator continues a name.
  if (d < text.size() && text[d] == '_') return std::nullopt;
  while (d < text.size() && scan_chars::is_space(text[d])) ++d;
  // As the only thing between braces the letter is a hash key: `$h{s}` or `$h{ y }`.
  const std::size_t before_letter = literal_scan_detail::skip_blanks_back(text, offset);
  if (before_letter > 0 && text[before_letter - 1] == '{' && d < text.size() && text[d] == '}') return std::nullopt;
  // In `s => 1` the letter is a key; without this test `=` would be taken as the delimiter. Here d
  // is at most text.size(), where substr gives an empty view and does not throw.
  if (text.substr(d, 2) == "=>") return std::nullopt;
  if (d >= text.size()) return std::nullopt;
  const char c = text[d];
  if (auto close = literal_scan_detail::bracket_close(c)) {
    start.open_delimiter = c;
    start.close_delimiter = *close;
  } else if (c == '/' || literal_scan_detail::delimiter_punct(c)) {
    start.open_delimiter = c;
    start.close_delimiter = c;
  } else {
    return std::nullopt;
  }
  // For `qq {a}` the operator is 2 bytes and the brace sits at offset 3, so consumed is 4 and
  // scanning resumes at `a`.
  start.consumed = d - offset + 1;
  return start;
}

std::optional<LiteralStart> slash_regex_literal_start(std::string_view text, std::size_t offset) {
  if (offset >= text.size() || text[offset] != '/') return std::nullopt;
  // What comes before decides, also across line breaks (`=` ending one line,
  // the pattern starting the next).
  std::size_t p = offset;
  while (p > 0 && scan_chars::is_space(text[p - 1])) --p;
  bool regex = false;
  if (p == 0) {
    regex = true;
  } else if (scan_chars::is_in(text[p - 1], "!&(,;={|~")) {
    regex = true;
  } else {
    std::size_t q = p;
    while (q > 0 && scan_chars::is_word(text[q - 1])) --q;
    static constexpr std::string_view kWords[] = {"do",   "or",    "if",    "and",   "for",    "map",
                                                  "not",  "when",  "grep",  "eval",  "given",  "split",
                                                  "until", "while", "unless", "return", "foreach"};
    const std::string_view word = text.substr(q, p - q);
    // The whole word before the slash must be listed: `split /,/` starts a pattern, while `$total
    // / 2` divides. After `)` or `}` the word is empty, which also means division.
    regex = !word.empty() && std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
  }
  if (!regex) return std::nullopt;
  return LiteralStart{1, 1, '/', '/', LiteralKind::RegexLike, false, false};
}

namespace {

// The bytes that can change the state of plain code: a quote, a comment, or
// the first byte of a quote-like operator or a slash regex. A run of other
// bytes is passed over at once (the walk runs over the whole document).
constexpr std::array<bool, 256> kCodeStops = [] {
  // Has to hold every byte that the plain-code part of scan_segment acts on; a byte missing here
  // is skipped before any test sees it.
  std::array<bool, 256> stops{};
  for (const char c : std::string_view("\"'`#/qmsty")) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

// What `quote_like_literal_start` rejects first, without its look back
// over blanks: a letter inside a word or after a sigil (`items`, `$self`),
// or an operator followed by a word byte (`my`, `sprintf`, `tree`).
bool letter_starts_no_operator(std::string_view text, std::size_t at) {
  if (at > 0 && (scan_chars::is_word(text[at - 1]) || scan_chars::is_in(text[at - 1], "$%&*@"))) return true;
  const char letter = text[at];
  const char next = at + 1 < text.size() ? text[at + 1] : '\0';
  // Has to agree with op_len in quote_like_literal_start, or real operators would be dropped.
  // `qw(` has length 2 and goes on at `(`; `sort` has length 1 and is ruled out by `o`.
  std::size_t length = 1;
  if (letter == 't') {
    if (next != 'r') return true;
    length = 2;
  } else if (letter == 'q' && (next == 'q' || next == 'r' || next == 'w' || next == 'x')) {
    length = 2;
  }
  return at + length < text.size() && scan_chars::is_word(text[at + length]);
}

} // namespace

std::pair<bool, std::optional<std::size_t>> LiteralScanState::scan_segment(std::string_view text, std::size_t start,
                                                                           std::size_t end) {
  end = std::min(end, text.size());
  // Taken before the loop because scanning changes the state; the answer concerns only what
  // earlier segments left open.
  const bool open_at_start = anything_open();
  bool closed = false;
  std::optional<std::size_t> resume;
  auto note_close = [&](std::size_t after) {
    // Later closes are ignored, so a string both opened and closed after the first close does not
    // move resume.
    if (open_at_start && !resume) {
      closed = true;
      resume = after;
    }
  };
  // Each turn handles one mode, tested in this order: a skip left by an operator, an open quote,
  // an active literal, plain code.
  std::size_t pos = start;
  while (pos < end) {
    if (skip_until) {
      // A target at or beyond this segment's end is kept for the next call.
      if (*skip_until >= end) break;
      pos = std::max(pos, *skip_until);
      skip_until.reset();
      continue;
    }
    // A pending escape must use up its own byte first. In `"a\n"`, running ahead with the flag set
    // would pass `n` and spend the escape on the closing quote.
    if (in_quote() && !escape_pending) {
      // Only a backslash or the closing quote matters inside a quote.
      const char quote = in_double_quote ? '"' : in_single_quote ? '\'' : '`';
      while (pos < end && text[pos] != '\\' && text[pos] != quote) ++pos;
      if (pos == end) break;
    } else if (!in_quote() && !active) {
      while (pos < end && !kCodeStops[static_cast<unsigned char>(text[pos])]) ++pos;
      if (pos == end) break;
    }
    const char b = text[pos];
    if (in_quote()) {
      if (escape_pending) {
        escape_pending = false;
      } else if (b == '\\') {
        escape_pending = true;
      } else if ((in_double_quote && b == '"') || (in_single_quote && b == '\'') || (in_backtick && b == '`')) {
        in_double_quote = in_single_quote = in_backtick = false;
        note_close(pos + 1);
      }
      ++pos;
      continue;
    }
    if (active) {
      if (active->advance(b, escape_pending)) {
        active.reset();
        note_close(pos + 1);
        // The modifiers after the closing delimiter (`}m;`, `/gi`) start nothing.
        ++pos;
        while (pos < end && std::isalpha(static_cast<unsigned char>(text[pos]))) ++pos;
        continue;
      }
      ++pos;
      continue;
    }
    // `$"`, `$'` and `$\`` are variables, not quotes.
    const bool punct_variable = pos > 0 && text[pos - 1] == '$' && !(pos > 1 && text[pos - 2] == '$');
    if ((b == '"' || b == '\'' || b == '`') && punct_variable) {
      ++pos;
      continue;
    }
    if (b == '"') {
      in_double_quote = true;
      opened_at = pos;
    } else if (b == '\'') {
      in_single_quote = true;
      opened_at = pos;
    } else if (b == '`') {
      in_backtick = true;
      opened_at = pos;
    } else if (b == '#') {
      // The rest of the segment is a comment. This relies on the caller passing a single line; a
      // `#` used as a delimiter was already consumed with its operator.
      break;
    } else if (b == '/' || b == 'q' || b == 'm' || b == 's' || b == 't' || b == 'y') {
      if (b != '/' && letter_starts_no_operator(text, pos)) {
        ++pos;
        continue;
      }
      auto lit = quote_like_literal_start(text, pos);
      // The order is free: each function refuses the first byte the other accepts.
      if (!lit) lit = slash_regex_literal_start(text, pos);
      if (lit) {
        active = ActiveLiteral::from(*lit);
        opened_at = pos;
        const std::size_t next = pos + lit->consumed;
        // The delimiter may stand on a later line. For `qw`, a newline and `(a)`, the first
        // segment ends at 3 but next is 4, so the following call resumes at 4 with the literal
        // already active.
        if (next > end) {
          skip_until = next;
          break;
        }
        pos = next;
        continue;
      }
    }
    ++pos;
  }
  return {closed, resume};
}

bool HeredocDelimiter::matches_close(std::string_view line) const {
  if (indented) {
    std::size_t i = 0;
    while (i < line.size() && scan_chars::is_blank(line[i])) ++i;
    // Leading blanks are dropped only for the indented form; trailing ones still prevent a match.
    line.remove_prefix(i);
  }
  return line == terminator;
}

bool is_pod_end_marker(std::string_view line) {
  if (line.substr(0, 4) != "=cut") return false;
  if (line.size() == 4) return true;
  // Decodes the character at byte 4, so `=cutter` is refused.
  return lexer::is_unicode_whitespace(base::decode_utf8(line, 4).cp);
}

bool is_pod_directive_line(std::string_view line) {
  if (line.size() < 2 || line[0] != '=' || is_pod_end_marker(line)) return false;
  const auto c = static_cast<unsigned char>(line[1]);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view line_text(std::string_view text, std::size_t start, std::size_t end) {
  std::string_view s = text.substr(start, end - start);
  // The order matters: the `\r` of a `\r\n` ending is last only once the `\n` is gone.
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// Keeps a view of the text, not a copy, so the caller's buffer must outlive the walk.
LineWalk::LineWalk(std::string_view text) : text_(text) {
  lines_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::deque<HeredocDelimiter> pending;
  bool pod = false;
  LiteralScanState state;
  std::size_t budget = 200'000; // look-ahead lines for ambiguous heredocs, whole walk
  std::size_t ls = 0;
  while (ls < text.size()) {
    const std::size_t nl = text.find('\n', ls);
    const std::size_t le = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view lt = line_text(text, ls, le);
    // The line is not stored yet, so the current size is the index it will get.
    if (text[ls] == '=') equals_lines_.push_back(lines_.size());
    WalkLine wl;
    wl.start = ls;
    wl.end = le;
    // Copied before the line is scanned, so it describes the line's first byte.
    wl.state_at_start = state;
    // Pending heredocs are tested first, so `=cut` or `=head1` in a body stays body text. Bodies
    // close in the order they were introduced, hence only the front is compared.
    if (!pending.empty()) {
      if (pending.front().matches_close(lt)) {
        wl.kind = LineClass::HeredocTerminator;
        pending.pop_front();
      } else {
        wl.kind = LineClass::HeredocBody;
      }
    } else if (pod || is_pod_end_marker(lt)) {
      wl.kind = LineClass::Pod;
      // A `=cut` line belongs to the block it ends, and the next line is code again.
      pod = !is_pod_end_marker(lt);
    } else if (!state.anything_open() && is_pod_directive_line(lt)) {
      // Reached only with no literal open; within a multi-line string `=head1` is scanned as code.
      wl.kind = LineClass::PodDirective;
      pod = true;
    } else {
      wl.kind = LineClass::Code;
      const bool open_at_start = state.anything_open();
      const auto [closed, resume] = state.scan_segment(text, ls, le);
      // Introducers count only outside a literal left open by earlier lines. If it closes on this
      // line, the search starts after it: with ls 100 and resume 105, at byte 5. If it does not
      // close, none are looked for.
      std::vector<HeredocDelimiter> found;
      if (!open_at_start) found = extract_heredoc_delimiters_from_source_line(text, lt, le, 0, &budget);
      else if (closed && resume)
        found = extract_heredoc_delimiters_from_source_line(text, lt, le, *resume - ls, &budget);
      for (auto& d : found) pending.push_back(std::move(d));
      pod = false;
    }
    lines_.push_back(std::move(wl));
    ls = le;
  }
  pending_at_end_ = !pending.empty();
}

std::optional<std::size_t> LineWalk::line_containing(std::size_t offset) const {
  if (lines_.empty()) return std::nullopt;
  // Finds the first line starting after the offset and steps back one. With starts 0, 5 and 9,
  // offset 5 finds index 2 and gives 1.
  auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                             [](std::size_t off, const WalkLine& l) { return off < l.start; });
  if (it == lines_.begin()) return 0;
  return static_cast<std::size_t>(std::distance(lines_.begin(), it) - 1);
}

} // namespace vandrel::ide::completion::lexical
