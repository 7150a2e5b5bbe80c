// The regex explainer. Byte-oriented: the tables only name ASCII constructs,
// and other bytes make no rows.
#include "ide/hover/regex_hover.hpp"

#include <array>

#include "semantic/support/chars.hpp"

namespace vandrel::ide::hover {

namespace {

// One row of the escape table: the letter after the backslash and the wording for its row. The
// meaning is a view of a string literal, so copies of an entry stay valid.
struct RegexEscapeMeaning {
  char letter;
  std::string_view meaning;
};

// The declared size must match the list: too many entries do not compile, and too few leave
// entries whose letter is the null byte. `explain_regex_pattern` handles `N`, `p`, `P`, `g`, `k`
// and the digits 1 to 9 before it looks here, so an entry for one of those would not be reached.
constexpr std::array<RegexEscapeMeaning, 24> kRegexSimpleEscapes{{
    {'0', "Null character"},
    {'A', "Start of string (unaffected by multiline mode)"},
    {'B', "Non-word boundary"},
    {'D', "Any non-digit character"},
    {'G', "Where the previous match left off (pos())"},
    {'H', "Non-horizontal-whitespace character"},
    {'S', "Any non-whitespace character"},
    {'V', "Non-vertical-whitespace character"},
    {'W', "Any non-word character"},
    {'X', "Extended Unicode grapheme cluster"},
    {'Z', "End of string (allows optional trailing newline)"},
    {'a', "Alarm (bell) character"},
    {'b', "Word boundary"},
    {'d', "Any decimal digit (0-9)"},
    {'e', "Escape character"},
    {'f', "Form feed character"},
    {'h', "Horizontal whitespace (space or tab)"},
    {'n', "Newline character"},
    {'r', "Carriage return character"},
    {'s', "Any whitespace character (space, tab, newline, etc.)"},
    {'t', "Tab character"},
    {'v', "Vertical whitespace character"},
    {'w', "Any word character (alphanumeric + underscore)"},
    {'z', "Absolute end of string"},
}};

// Index of the first `close` at or after `from` (end of the pattern when none).
std::size_t regex_find_byte(std::string_view pattern, std::size_t from, char close) {
  // `from` may equal the pattern's size, as for a pattern ending in `\p{`; find then reports
  // nothing and the size is returned. Callers compare the result with the size to tell a missing
  // closer from a real one.
  const auto at = pattern.find(close, from);
  return at == std::string_view::npos ? pattern.size() : at;
}

} // namespace

// Scans from the left, passing over whole literals, because whether a byte opens a literal depends
// on what stands before it. The result is a view into `line` and must not outlive it.
std::optional<std::string_view> find_regex_pattern_in_line(std::string_view line, std::size_t c) {
  std::size_t s = 0;
  while (s < line.size()) {
    const char ch = line[s];
    if (ch == '/') {
      const char before = s == 0 ? '\0' : line[s - 1];
      // A slash right after a word character, a quote or a closing bracket is read as division: in
      // `$x/2` the byte before is `x`, so the slash opens nothing.
      const bool opens = s == 0 || !(before == '"' || before == '\'' || before == ']' || before == '}' ||
                                     before == ')' || semantic::chars::is_word(before));
      if (!opens) {
        ++s;
        continue;
      }
      // An escaped byte is stepped over with its backslash, so `\/` does not close the literal. A
      // backslash at the very end of the line carries `close` past the size, which the test below
      // treats as unclosed.
      std::size_t close = s + 1;
      while (close < line.size() && line[close] != '/') close += line[close] == '\\' ? 2 : 1;
      // An opening slash with no partner ends the search for the whole line, not just for this
      // slash.
      if (close >= line.size()) return std::nullopt;
      // The cursor must be strictly between the slashes. For `/ab/`, `s` is 0 and `close` is 3, so
      // columns 1 and 2 match and the view is the two bytes from 1; columns 0 and 3 give nothing.
      if (s < c && c < close) return line.substr(s + 1, close - s - 1);
      // Going on after the closing slash keeps letters inside this pattern, such as an `s` before
      // a bracket, from being tried as operators.
      s = close + 1;
      continue;
    }
    // An operator needs at least one more byte for its delimiter, and the reads of `line[s + 1]`
    // below rely on this check.
    if (s + 1 >= line.size()) break;
    std::size_t delimiter_at = 0;
    if (ch == 'q' && line[s + 1] == 'r' && s + 2 < line.size()) {
      delimiter_at = s + 2;
    } else if (ch == 'm' || ch == 's') {
      delimiter_at = s + 1;
    } else {
      ++s;
      continue;
    }
    const char open = line[delimiter_at];
    // A word character cannot be the delimiter, and an operator cannot continue a word. In
    // `items(` the `m` is followed by `s`, and the `s` is preceded by `m`, so neither starts a
    // literal.
    if (semantic::chars::is_word(open) || (s > 0 && semantic::chars::is_word(line[s - 1]))) {
      ++s;
      continue;
    }
    const char close = semantic::chars::closing_for(open);
    std::size_t end = delimiter_at + 1;
    // Counts nested pairs when the delimiters differ. In `m{a{2}}` the brace at 3 raises the depth
    // to 1, the one at 5 lowers it to 0, and the one at 6 ends the literal, giving `a{2}`. When
    // both delimiters are the same byte, nothing nests and the first unescaped one closes.
    std::size_t depth = 0;
    while (end < line.size()) {
      const char b = line[end];
      if (b == '\\') {
        end += 2;
        continue;
      }
      if (close != open && b == open) {
        ++depth;
      } else if (b == close) {
        if (depth == 0) break;
        --depth;
      }
      ++end;
    }
    // `end` equals the line's size when no closer was found, and the rest of the line is then the
    // pattern. A final backslash pushes `end` one further, and such a literal is refused.
    if (delimiter_at < c && c < end && end <= line.size()) {
      return line.substr(delimiter_at + 1, std::min(end, line.size()) - delimiter_at - 1);
    }
    s = end + 1;
  }
  return std::nullopt;
}

// Called with `index` just after an atom. At the end of the pattern, or at a byte that starts no
// quantifier, it changes nothing, so callers need no check of their own.
void apply_quantifier(std::string& token, std::string& meaning, std::string_view pattern, std::size_t& index) {
  if (index >= pattern.size()) return;
  const char q = pattern[index];
  const char next = index + 1 < pattern.size() ? pattern[index + 1] : '\0';
  // These one-byte forms extend only the meaning; the token keeps the atom's text. For `.+?` the
  // row is `.` with "one or more (lazy …)", and `index` moves by 2.
  if (q == '*' || q == '+' || q == '?') {
    const char* base = q == '*' ? "zero or more" : q == '+' ? "one or more" : "zero or one";
    if (next == '+' && q != '?') {
      meaning += ", ";
      meaning += base;
      meaning += " (possessive — no backtracking)";
      index += 2;
    } else if (next == '?') {
      meaning += q == '?' ? ", zero or one (lazy — prefers zero)"
                          : std::string(", ") + base + " (lazy — matches as few as possible)";
      index += 2;
    } else {
      meaning += q == '?' ? ", zero or one (optional, greedy)" : std::string(", ") + base + " (greedy)";
      index += 1;
    }
    return;
  }
  if (q == '{') {
    const std::size_t close = regex_find_byte(pattern, index, '}');
    // Without a closing brace the rest of the pattern goes into the token. For `\d{2,3}?`, `index`
    // is 2, `close` is 6 and `after` is 7, so the token becomes `\d{2,3}` and the `?` at 7 only
    // marks it lazy.
    const std::size_t after = close < pattern.size() ? close + 1 : pattern.size();
    token += pattern.substr(index, after - index);
    index = after;
    if (index < pattern.size() && pattern[index] == '+') {
      meaning += ", counted repetition (possessive)";
      ++index;
    } else if (index < pattern.size() && pattern[index] == '?') {
      meaning += ", counted repetition (lazy)";
      ++index;
    } else {
      meaning += ", counted repetition";
    }
  }
}

// Plain characters make no row, so a quantifier after one gets a row of its own, while one after a
// dot, a class or a known escape is folded in. `a+.+` gives two rows: `+`, then `.` with "one or
// more (greedy)". Each branch must advance `i`, or the loop would not end.
std::vector<RegexRow> explain_regex_pattern(std::string_view pattern) {
  std::vector<RegexRow> rows;
  std::size_t i = 0;
  const auto add = [&rows](std::string token, std::string meaning) {
    rows.push_back({std::move(token), std::move(meaning)});
  };
  while (i < pattern.size()) {
    const char b = pattern[i];
    switch (b) {
    case '$': add("$", "End of string/line anchor"); ++i; break;
    case '^': add("^", "Start of string/line anchor"); ++i; break;
    case '*': add("*", "Quantifier: zero or more"); ++i; break;
    case '+': add("+", "Quantifier: one or more"); ++i; break;
    case '?': add("?", "Quantifier: zero or one (optional)"); ++i; break;
    case '|': add("| ", "Alternation (OR)"); ++i; break;
    case '.': {
      std::string token = ".", meaning = "Any character except newline";
      ++i;
      apply_quantifier(token, meaning, pattern, i);
      add(std::move(token), std::move(meaning));
      break;
    }
    case '[': {
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '^') ++j;
      while (j < pattern.size() && pattern[j] != ']') j += pattern[j] == '\\' ? 2 : 1;
      // The class scan may overshoot on a final backslash, so the end is clamped. In `[a\]b]+` the
      // scan jumps from the backslash at 2 to 4, finds the closer at 5, and `end` is 6, where the
      // `+` is folded.
      const std::size_t end = j < pattern.size() ? j + 1 : pattern.size();
      std::string token(pattern.substr(i, end - i));
      std::string meaning = token.rfind("[^", 0) == 0 ? "Negated character class" : "Character class";
      i = end;
      apply_quantifier(token, meaning, pattern, i);
      add(std::move(token), std::move(meaning));
      break;
    }
    case '(': {
      if (i + 2 < pattern.size() && pattern[i + 1] == '?') {
        const char kind = pattern[i + 2];
        const char after = i + 3 < pattern.size() ? pattern[i + 3] : '\0';
        switch (kind) {
        case '!': add("(?!", "Negative lookahead assertion"); i += 3; break;
        case '#': add("(?#", "Comment — ignored by the regex engine"); i += 3; break;
        case '\'': add("(?'name'", "Named capture group (single-quote form)"); i += 3; break;
        case ':': add("(?:", "Non-capturing group"); i += 3; break;
        case '=': add("(?=", "Positive lookahead assertion"); i += 3; break;
        case '>': add("(?>", "Atomic group (no backtracking into this group)"); i += 3; break;
        case '|': add("(?|", "Branch reset group — resets capture numbering per branch"); i += 3; break;
        case '<':
          if (after == '=') {
            add("(?<=", "Positive lookbehind assertion");
            i += 4;
          } else if (after == '!') {
            add("(?<!", "Negative lookbehind assertion");
            i += 4;
          } else {
            // Only `(?<` is consumed; the letters of the name and the `>` then pass through the
            // default case without rows.
            add("(?<name>", "Named capture group (angle-bracket form)");
            i += 3;
          }
          break;
        // For `(?i)` just the first two bytes are consumed, and `i` and `)` make no rows.
        default: add("(?", "Special group (inline modifier or other extension)"); i += 2; break;
        }
      } else {
        add("(", "Capture group — captures matched text");
        ++i;
      }
      break;
    }
    case '\\': {
      // A lone backslash at the end has nothing to explain; stepping over it ends the loop.
      if (i + 1 >= pattern.size()) {
        ++i;
        break;
      }
      const char e = pattern[i + 1];
      const char opener = i + 2 < pattern.size() ? pattern[i + 2] : '\0';
      // Handles escapes that take a bracketed argument. Without the opening bracket the two bytes
      // are skipped with no row. `\p{Lu}+` takes bytes 0 to 5 as its token and folds the `+`;
      // where `fold` is false, as for `\k<x>+`, the quantifier gets its own row.
      const auto with_argument = [&](char open, char close, std::string meaning, bool fold) {
        if (opener != open) {
          i += 2;
          return;
        }
        const std::size_t closing = regex_find_byte(pattern, i + 3, close);
        const std::size_t end = closing < pattern.size() ? closing + 1 : pattern.size();
        std::string token(pattern.substr(i, end - i));
        i = end;
        if (fold) apply_quantifier(token, meaning, pattern, i);
        add(std::move(token), std::move(meaning));
      };
      if (e == 'N') {
        with_argument('{', '}', "Named Unicode character", false);
      } else if (e == 'p') {
        with_argument('{', '}', "Unicode property — matches characters with this property", true);
      } else if (e == 'P') {
        with_argument('{', '}', "Unicode property complement — matches characters WITHOUT this property", true);
      } else if (e == 'g') {
        with_argument('{', '}', "Named or numbered backreference", false);
      } else if (e == 'k') {
        with_argument('<', '>', "Named backreference (angle-bracket form)", false);
      } else if (e >= '1' && e <= '9') {
        std::string token(pattern.substr(i, 2));
        std::string meaning = "Backreference to capture group ";
        meaning += e;
        i += 2;
        apply_quantifier(token, meaning, pattern, i);
        add(std::move(token), std::move(meaning));
      } else {
        std::optional<std::string_view> simple;
        for (const auto& entry : kRegexSimpleEscapes)
          if (entry.letter == e) simple = entry.meaning;
        // Both bytes are consumed even when the letter is not in the table, so the dot in `\.` is
        // not explained as "any character".
        i += 2;
        if (simple) {
          std::string token(pattern.substr(i - 2, 2));
          std::string meaning(*simple);
          apply_quantifier(token, meaning, pattern, i);
          add(std::move(token), std::move(meaning));
        }
      }
      break;
    }
    default: ++i; break;
    }
  }
  return rows;
}

std::optional<std::string> regex_hover_card(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return std::nullopt;
  // The first line whose end is not before the offset.
  const std::size_t line_start = offset == 0 ? 0 : [&] {
    // Searching from `offset - 1` keeps an offset that sits on a newline with the line it ends. In
    // "a\nb", offset 1 gives line start 0 and offset 2 gives 2. Offset 0 is handled apart because
    // the subtraction would wrap.
    const auto nl = text.rfind('\n', offset - 1);
    return nl == std::string_view::npos ? std::size_t{0} : nl + 1;
  }();
  auto line_end = text.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = text.size();
  const auto pattern = find_regex_pattern_in_line(text.substr(line_start, line_end - line_start), offset - line_start);
  if (!pattern) return std::nullopt;
  const auto rows = explain_regex_pattern(*pattern);
  // A pattern of plain characters only, such as `/foo/`, has no rows and so no card.
  if (rows.empty()) return std::nullopt;
  std::string card = "**Regex Pattern**\n\n| Token | Meaning |\n|-------|-------|\n";
  for (const auto& row : rows) {
    card += "| `";
    card += row.token;
    card += "` | ";
    card += row.meaning;
    card += " |\n";
  }
  return card;
}

} // namespace vandrel::ide::hover
