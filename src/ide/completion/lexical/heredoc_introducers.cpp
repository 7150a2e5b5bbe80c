// Which `<<` on a line introduce heredocs. `<<` is also the shift operator,
// and a bareword before it may be a filehandle, a function or a constant, so
// the surrounding characters and words decide; an ambiguous introducer is
// kept only when no constant of that name is declared and its terminator
// line really follows.
#include <algorithm>
#include <cctype>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "ide/completion/lexical/literal_scan.hpp"
#include "ide/completion/lexical/scan_chars.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::completion::lexical {

namespace heredoc_scan {

bool one_of(std::string_view w, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), w) != words.end();
}
bool print_word(std::string_view w) { return one_of(w, {"say", "print", "printf"}); }

// The nearest non-empty run of non-white-space characters ending at or before x.
std::string_view token_before(std::string_view line, std::size_t x) {
  // For `print  FH` with `x` at the `F`, the blanks are skipped first and the result is `print`.
  // Only white space before `x` gives an empty view, which matches none of the word lists.
  std::size_t i = std::min(x, line.size());
  while (i > 0 && scan_chars::is_space(line[i - 1])) --i;
  std::size_t j = i;
  while (j > 0 && !scan_chars::is_space(line[j - 1])) --j;
  return line.substr(j, i - j);
}

// Returns `end` itself when no word character stands before it; callers use that to recognise a
// missing word.
std::size_t identifier_start(std::string_view line, std::size_t end) {
  std::size_t s = end;
  while (s > 0 && scan_chars::is_word(line[s - 1])) --s;
  return s;
}

// Index of the nearest non-blank byte before `at`.
std::optional<std::size_t> nonblank_before(std::string_view line, std::size_t at) {
  while (at > 0 && scan_chars::is_blank(line[at - 1])) --at;
  if (at == 0) return std::nullopt;
  return at - 1;
}

// `end` is just past the `}`. In `print {$fh} <<EOT` the word before the brace is `print`, so a
// heredoc may follow; in `$h{x} << 2` it is `$h`, so the `}` ends a value and `<<` shifts.
bool is_braced_output_filehandle_context(std::string_view line, std::size_t end) {
  const std::size_t brace = line.substr(0, end).rfind('{');
  if (brace == std::string_view::npos) return false;
  return print_word(token_before(line, brace));
}

bool is_bareword_output_filehandle_context(std::string_view line, std::size_t word_start) {
  return print_word(token_before(line, word_start));
}

// Tells `print $fh <<EOT` from `$x = $n << 2`: the token before the sigil is `print` in the first
// and `=` in the second.
bool is_output_filehandle_context(std::string_view line, std::size_t word_start) {
  auto sigil = nonblank_before(line, word_start);
  if (!sigil || !scan_chars::is_in(line[*sigil], "$%&*@")) return false;
  return print_word(token_before(line, *sigil));
}

// A method's result is a value, so `$obj->count << 2` shifts. Blanks between the arrow and the
// name are allowed.
bool before_word_has_method_arrow(std::string_view line, std::size_t word_start) {
  std::size_t i = word_start;
  while (i > 0 && scan_chars::is_blank(line[i - 1])) --i;
  return i >= 2 && line.substr(i - 2, 2) == "->";
}

// An operator or opening bracket before the word makes the word an operand: in `$x = FLAG << 3`
// the byte before `FLAG` is `=`, so `<<` is a shift. A word that starts the line gives false and
// is treated like a function call.
bool is_bareword_shift_operand_context(std::string_view line, std::size_t word_start) {
  if (word_start == 0) return false;
  auto c = nonblank_before(line, word_start);
  if (!c) return false;
  if (token_before(line, word_start) == "print") return false;
  return scan_chars::is_in(line[*c], "!%&(*+,-/:;=?[^{|~");
}

std::optional<std::string_view> no_space_bareword_before_marker(std::string_view line, std::size_t p) {
  if (p == 0 || scan_chars::is_blank(line[p - 1])) return std::nullopt;
  const std::size_t s = identifier_start(line, p);
  if (s == p) return std::nullopt;
  return line.substr(s, p - s);
}

// Recognises `print FH<<EOT`, which reads equally as a heredoc sent to `FH` or as a constant being
// shifted; `candidate_at` marks it for confirmation.
bool is_ambiguous_no_space_output_filehandle_context(std::string_view line, std::size_t p) {
  if (p == 0 || scan_chars::is_blank(line[p - 1])) return false;
  const std::size_t s = identifier_start(line, p);
  if (s == p) return false;
  return print_word(token_before(line, s));
}

// `say`, `die`, `warn` and `print` take a list, so `die<<EOT` is clear. Any other word directly
// against `<<` could be a constant.
bool is_ambiguous_no_space_bareword_word(std::string_view word) {
  return !one_of(word, {"say", "die", "warn", "print"});
}

// Accepts the name bare or in matching quotes and returns what follows it. The bare form does not
// check where the word ends: `FOOBAR` with the name `FOO` gives `BAR`, so callers must reject a
// remainder that begins with a word character.
std::optional<std::string_view> strip_constant_name_prefix(std::string_view text, std::string_view name) {
  if (text.substr(0, name.size()) == name) return text.substr(name.size());
  if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
    const char q = text[0];
    if (text.size() >= name.size() + 2 && text.substr(1, name.size()) == name && text[name.size() + 1] == q)
      return text.substr(name.size() + 2);
  }
  return std::nullopt;
}

// Byte length of the Unicode white-space character at `at`, or 0.
std::size_t uws_len(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  const auto ch = base::decode_utf8(s, at);
  return lexer::is_unicode_whitespace(ch.cp) ? ch.len : 0;
}
// Whether a `use constant` up to `until` declares `marker`.
bool declared_constant(std::string_view text, std::size_t until, std::string_view marker) {
  // Declarations after `until` do not count, so only those up to the end of the introducer's line
  // can turn `<<` into a shift.
  const std::string_view head = text.substr(0, std::min(until, text.size()));
  std::size_t ls = 0;
  while (ls < head.size()) {
    const std::size_t nl = head.find('\n', ls);
    const std::size_t le = nl == std::string_view::npos ? head.size() : nl;
    std::string_view line = head.substr(ls, le - ls);
    ls = le + 1;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = base::trim_start(line, base::unicode_white_space);
    if (line.substr(0, 3) != "use") continue;
    std::size_t i = 3;
    const std::size_t w1 = uws_len(line, i);
    // White space must follow `use`; otherwise a longer word beginning with those letters would
    // pass.
    if (w1 == 0) continue;
    i += w1;
    while (std::size_t n = uws_len(line, i)) i += n;
    if (line.substr(i, 8) != "constant") continue;
    i += 8;
    const std::size_t w2 = uws_len(line, i);
    if (w2 == 0) continue;
    i += w2;
    const std::string_view rest = base::trim_start(line.substr(i), base::unicode_white_space);
    // The brace form declares several names. With the marker `B`, the body of `{ A => 1, B => 2 }`
    // is split at the comma and the second piece matches.
    if (!rest.empty() && rest[0] == '{') {
      std::string_view body = rest.substr(1);
      if (auto close = body.find('}'); close != std::string_view::npos) body = body.substr(0, close);
      std::size_t ps = 0;
      while (ps <= body.size()) {
        const std::size_t comma = body.find(',', ps);
        const std::size_t pe = comma == std::string_view::npos ? body.size() : comma;
        const std::string_view piece = base::trim_start(body.substr(ps, pe - ps), base::unicode_white_space);
        if (auto rem = strip_constant_name_prefix(piece, marker)) {
          // Inside braces the name must be followed by `=>`, and the word-character test keeps `AB
          // => 1` from matching `A`.
          if (!rem->empty() && !scan_chars::is_word((*rem)[0]) && base::trim_start(*rem, base::unicode_white_space).substr(0, 2) == "=>") return true;
        }
        if (comma == std::string_view::npos) break;
        ps = comma + 1;
      }
    } else if (auto rem = strip_constant_name_prefix(rest, marker)) {
      // The single form needs no arrow, so `use constant FOO;` declares the name as well.
      if (rem->empty() || !scan_chars::is_word((*rem)[0])) return true;
    }
  }
  return false;
}

// Looks from offset `from` for a line that closes `delimiter`, skipping lines inside other heredoc
// bodies, open literals and POD, where the same text would not end this heredoc. It and
// `extract_heredoc_delimiters_from_source_line` call each other for nested introducers.
bool terminator_follows(std::string_view text, std::size_t from, const HeredocDelimiter& delimiter,
                           std::size_t* budget) {
  std::deque<HeredocDelimiter> nested;
  bool pod = false;
  LiteralScanState state;
  std::size_t ls = from;
  while (ls < text.size()) {
    // Each visited line costs one unit, and nested searches draw on the same counter, which bounds
    // the total work. When it runs out the answer is no, and the ambiguous introducer is dropped.
    if (*budget == 0) return false;
    --*budget;
    const std::size_t nl = text.find('\n', ls);
    const std::size_t le = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view lt = line_text(text, ls, le);
    const std::size_t line_start = ls;
    ls = le;
    if (!nested.empty()) {
      // Bodies follow in the order of their introducers, so only the front of the queue can be
      // closed, and its lines are not scanned as code.
      if (nested.front().matches_close(lt)) nested.pop_front();
      continue;
    }
    // Must be read before `scan_segment` below, which moves the state on to the end of this line.
    const bool open_at_start = state.anything_open();
    bool ordinary = false;
    if (open_at_start) {
    } else if (is_pod_end_marker(lt)) {
      pod = false;
    } else if (pod || is_pod_directive_line(lt)) {
      pod = true;
    } else {
      if (delimiter.matches_close(lt)) return true;
      pod = false;
      ordinary = true;
    }
    const auto [closed, resume] = state.scan_segment(text, line_start, le);
    // For such a delimiter no nested introducers are gathered, so the first matching line outside
    // literals and POD settles the search.
    if (delimiter.statement_word) continue;
    std::vector<HeredocDelimiter> found;
    if (ordinary) found = extract_heredoc_delimiters_from_source_line(text, lt, le, 0, budget);
    else if (open_at_start && closed && resume)
      found = extract_heredoc_delimiters_from_source_line(text, lt, le, *resume - line_start, budget);
    // Appending keeps source order: for `<<A, <<B` the body of `A` is consumed before that of `B`.
    for (auto& d : found) nested.push_back(std::move(d));
  }
  return false;
}

// The delimiter after `<<` at p, or nothing when this `<<` introduces none.
std::optional<HeredocDelimiter> candidate_at(std::string_view line, std::size_t p) {
  // 1. Does an operand stand here?
  bool accept = true;
  // Nothing but blanks before `<<` leaves `accept` true, as does a byte that none of the branches
  // names, such as the dot in `$x . <<EOT`.
  if (auto ci = nonblank_before(line, p)) {
    const char c = line[*ci];
    const auto uc = static_cast<unsigned char>(c);
    // After an operator, separator or opening bracket Perl expects a value, so `<<` cannot be a
    // shift.
    if (scan_chars::is_in(c, "!%&(*+,-/:;=?[^{|~")) {
      accept = true;
    } else if (scan_chars::is_in(c, "\"')]`") || (uc >= '0' && uc <= '9')) {
      // A closing quote or bracket, or a digit, ends a value, so `1 << 3` and `$x[0] << 2` are
      // shifts.
      accept = false;
    } else if (c == '}') {
      accept = is_braced_output_filehandle_context(line, *ci + 1);
    } else if ((uc >= 'a' && uc <= 'z') || (uc >= 'A' && uc <= 'Z') || c == '_') {
      std::size_t ws = identifier_start(line, *ci + 1);
      // A qualified name (`CORE::warn`) is one word.
      while (ws >= 3 && line.substr(ws - 2, 2) == "::" && scan_chars::is_word(line[ws - 3])) ws = identifier_start(line, ws - 2);
      // The word is a variable's name, and a variable before `<<` is shifted unless it is the
      // filehandle of a print.
      if (ws > 0 && scan_chars::is_in(line[ws - 1], "$%&*@")) {
        accept = is_output_filehandle_context(line, ws);
      } else if (is_bareword_output_filehandle_context(line, ws)) {
        accept = true;
      } else if (before_word_has_method_arrow(line, ws)) {
        accept = false;
      } else if (one_of(line.substr(ws, *ci + 1 - ws),
                           {"sprintf", "push", "unshift", "join", "return", "die", "warn", "eval"})) {
        // Builtins that take a list: an operand follows, never a shift.
        accept = true;
      } else if (scan_chars::is_blank(line[p - 1])) {
        // With a blank before `<<`, the context of the word decides: `foo <<EOT` at the start of a
        // line is accepted, `= FLAG << 3` is not.
        accept = !is_bareword_shift_operand_context(line, ws);
      } else {
        // A word directly against `<<` is let through here, and part 3 marks it for confirmation
        // unless it is one of the clear list-taking words.
        accept = true;
      }
    }
  }
  if (!accept) return std::nullopt;

  // 2. The delimiter.
  HeredocDelimiter d;
  std::size_t q = p + 2;
  // Remembers blanks between `<<` and the delimiter. Only a quoted delimiter may follow them: `<<
  // "EOT"` introduces a heredoc, while `<< EOT` is rejected further down.
  bool spaced = false;
  if (q < line.size() && scan_chars::is_blank(line[q])) {
    while (q < line.size() && scan_chars::is_blank(line[q])) ++q;
    spaced = true;
  } else if (q < line.size() && line[q] == '~') {
    // The `~` form allows an indented terminator, and blanks may stand between the `~` and a
    // quoted name.
    d.indented = true;
    ++q;
    if (q < line.size() && scan_chars::is_blank(line[q])) {
      while (q < line.size() && scan_chars::is_blank(line[q])) ++q;
      spaced = true;
    }
  }
  if (q >= line.size()) return std::nullopt;
  const char first = line[q];
  if (first == '"' || first == '\'' || first == '`') {
    if (q + 1 >= line.size()) return std::nullopt;
    std::string out;
    bool closed = false;
    std::size_t i = q + 1;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        const char n = line[i + 1];
        // A backslash is dropped only before the quote in use or another backslash. `"A\"B"`
        // yields `A"B`, while in `"A\tB"` both the backslash and the `t` stay.
        if (n == first || n == '\\') {
          out += n;
        } else {
          out += c;
          out += n;
        }
        i += 2;
        continue;
      }
      if (c == first) {
        closed = true;
        break;
      }
      out += c;
      ++i;
    }
    // An unclosed quote on this line leaves the terminator unknown, so no introducer is reported.
    if (!closed) return std::nullopt;
    d.terminator = std::move(out);
  } else if (first == '\\') {
    // `<<\EOT` names its terminator after the backslash, which must be followed directly by a word
    // character.
    if (spaced || q + 1 >= line.size() || !scan_chars::is_word(line[q + 1])) return std::nullopt;
    std::size_t e = q + 1;
    while (e < line.size() && scan_chars::is_word(line[e])) ++e;
    d.terminator = std::string(line.substr(q + 1, e - q - 1));
  } else {
    if (!scan_chars::is_word(first) || spaced) return std::nullopt;
    std::size_t e = q;
    while (e < line.size() && scan_chars::is_word(line[e])) ++e;
    d.terminator = std::string(line.substr(q, e - q));
  }

  // 3. Marker and flags.
  const auto ns = no_space_bareword_before_marker(line, p);
  std::optional<std::string_view> kw;
  if (p > 0 && scan_chars::is_blank(line[p - 1])) {
    if (auto wi = nonblank_before(line, p)) {
      const std::size_t ws = identifier_start(line, *wi + 1);
      // Catches a word between a control keyword and `<<`: in `return FLAG <<EOT` the word is
      // `FLAG` and the token before it is `return`, so `kw` becomes `FLAG`. In a plain `return
      // <<EOT` the word is `return` itself and nothing is ambiguous.
      if (ws <= *wi && scan_chars::is_word(line[*wi]) &&
          one_of(token_before(line, ws), {"if", "for", "while", "until", "return", "unless", "foreach"}))
        kw = line.substr(ws, *wi + 1 - ws);
    }
  }
  const bool ambiguous_fh = is_ambiguous_no_space_output_filehandle_context(line, p);
  // Set wherever a constant shifted by a bareword would look the same; the caller then checks the
  // rest of the document.
  d.needs_confirmation = ambiguous_fh || (ns && is_ambiguous_no_space_bareword_word(*ns)) || kw.has_value();
  bool ns_statement = false;
  if (ns && !one_of(*ns, {"say", "die", "warn", "print"})) {
    const std::size_t ns_start = p - ns->size();
    auto before = nonblank_before(line, ns_start);
    // True when the word begins a statement, as in `foo<<EOT` at the start of a line or after `;`
    // or a brace.
    ns_statement = !before || scan_chars::is_in(line[*before], ";{}");
  }
  d.statement_word = ambiguous_fh || ns_statement;
  // The marker is the word that, if declared as a constant, proves this `<<` a shift.
  if (ns) d.marker = std::string(*ns);
  else if (kw) d.marker = std::string(*kw);
  return d;
}

} // namespace heredoc_scan

// Gathers candidates outside strings, regexes and comments, then drops ambiguous ones the document
// does not support. `start` is an index within `line`, while `line_end` is the offset in `text`
// where the next line begins. Results keep source order, which is the order in which the bodies
// follow.
std::vector<HeredocDelimiter> extract_heredoc_delimiters_from_source_line(std::string_view text, std::string_view line,
                                                                          std::size_t line_end, std::size_t start,
                                                                          std::size_t* budget) {
  std::vector<HeredocDelimiter> collected;
  if (start >= line.size() || line.size() - start < 2) return collected;
  // Most lines hold no "<<": nothing to scan for.
  if (line.find("<<", start) == std::string_view::npos) return collected;
  bool sq = false, dq = false, bt = false, escape = false;
  std::optional<ActiveLiteral> active;
  std::size_t i = start;
  while (i < line.size()) {
    const char b = line[i];
    if (active) {
      if (active->advance(b, escape)) {
        active.reset();
        // Skips the modifiers after the closing delimiter, so the `s` in `m/x/s` is not taken for
        // the start of a substitution.
        ++i;
        while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
        continue;
      }
      ++i;
      continue;
    }
    if (sq || dq || bt) {
      if (escape) escape = false;
      else if (b == '\\') escape = true;
      else if ((sq && b == '\'') || (dq && b == '"') || (bt && b == '`')) sq = dq = bt = false;
      ++i;
      continue;
    }
    if (b == '\'') sq = true;
    else if (b == '"') dq = true;
    else if (b == '`') bt = true;
    else if (b == '#') break;
    else {
      // Literals are tried before `<<`, so one inside a regex or `qq` text is never offered as a
      // candidate.
      auto lit = quote_like_literal_start(line, i);
      if (!lit) lit = slash_regex_literal_start(line, i);
      if (lit) {
        active = ActiveLiteral::from(*lit);
        i += lit->consumed;
        continue;
      }
      if (b == '<' && i + 1 < line.size() && line[i + 1] == '<') {
        if (auto d = heredoc_scan::candidate_at(line, i)) collected.push_back(std::move(*d));
        sq = dq = bt = false;
        // Moves one byte only, so the delimiter is scanned as ordinary text and a quoted one
        // passes as a string; a second introducer on the line is still found.
        ++i;
        continue;
      }
    }
    ++i;
  }
  std::size_t local_budget = 200'000;
  // The local counter serves a caller without a budget, and the recursive calls below it share it.
  if (!budget) budget = &local_budget;
  std::vector<HeredocDelimiter> survivors;
  for (auto& d : collected) {
    // Clear introducers are kept without looking for a terminator, so a heredoc whose end has not
    // been typed yet is still recognised.
    if (d.needs_confirmation) {
      if (d.marker && heredoc_scan::declared_constant(text, line_end, *d.marker)) continue;
      if (!heredoc_scan::terminator_follows(text, line_end, d, budget)) continue;
    }
    survivors.push_back(std::move(d));
  }
  return survivors;
}

} // namespace vandrel::ide::completion::lexical
