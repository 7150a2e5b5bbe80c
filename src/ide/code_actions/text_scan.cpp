// Lexical helpers of the code actions (see text_scan.hpp).
#include "ide/code_actions/text_scan.hpp"

#include <cctype>

#include "base/text.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <vector>

namespace vandrel::ide::code_actions {

namespace k = parser::kinds;

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool has_whole_word(std::string_view text, std::string_view word) {
  // A rejected hit resumes one byte later. For `foo` in `xfoo foo` the hit at 1 fails because of
  // the `x` and the one at 5 counts. Sigils are not word characters, so `foo` is also found in
  // `$foo`.
  for (std::size_t p = text.find(word); p != std::string_view::npos; p = text.find(word, p + 1)) {
    const bool before = p > 0 && is_word_char(text[p - 1]);
    const bool after = p + word.size() < text.size() && is_word_char(text[p + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

std::size_t line_start_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  if (offset == 0) return 0;
  // Searching from `offset - 1` makes an offset that sits on a newline belong to the line it ends:
  // in `ab\ncd`, offset 2 gives 0 and offset 3 gives 3. The zero check above keeps the subtraction
  // from wrapping.
  const std::size_t nl = text.rfind('\n', offset - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t line_end_of(std::string_view text, std::size_t offset) {
  const std::size_t nl = text.find('\n', std::min(offset, text.size()));
  return nl == std::string_view::npos ? text.size() : nl;
}

bool on_char_boundary(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  // UTF-8 continuation bytes have the form 10xxxxxx, so an offset on one would cut a character in
  // half.
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

bool valid_range(std::string_view text, std::size_t start, std::size_t end) {
  return start <= end && end <= text.size() && on_char_boundary(text, start) && on_char_boundary(text, end);
}

std::optional<std::string> quoted_name(std::string_view message) {
  const std::size_t open = message.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = message.find('\'', open + 1);
  // With no closing quote, the name runs to the end of the message.
  return std::string(message.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
}

std::pair<std::string, std::string> split_sigil(std::string_view name) {
  // Takes the whole run of sigils, so `%$h` splits into `%$` and `h`.
  std::size_t i = 0;
  while (i < name.size() && (name[i] == '$' || name[i] == '@' || name[i] == '%' || name[i] == '&' || name[i] == '*')) ++i;
  return {std::string(name.substr(0, i)), std::string(name.substr(i))};
}

// The underscore goes after the sigil, `$x` becoming `$_x`, so the variable keeps its type.
std::string make_unused_name(std::string_view name) {
  if (!name.empty() && (name[0] == '$' || name[0] == '@' || name[0] == '%'))
    return std::string(1, name[0]) + "_" + std::string(name.substr(1));
  return "_" + std::string(name);
}

namespace {

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// The offset just after the quoted run opening at `i`, or the text size.
std::size_t skip_quoted(std::string_view text, std::size_t i) {
  // The caller must pass an `i` that is on a quote, since that byte decides what closes the run.
  const char q = text[i];
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    // The byte after a backslash is stepped over, so an escaped quote does not close the run.
    if (text[j] == '\\') {
      ++j;
      continue;
    }
    if (text[j] == q) return j + 1;
  }
  return text.size();
}

} // namespace

std::optional<std::size_t> find_matching_parenthesis(std::string_view text) {
  if (text.empty() || text[0] != '(') return std::nullopt;
  // In `(a[1], f(2))` the parenthesis at 10 only lowers `round` from 2 to 1, and the one at 11 is
  // the answer. The counts stop at zero so that a stray closer cannot make them negative.
  int round = 0, square = 0, curly = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (is_quote(c)) {
      i = skip_quoted(text, i);
      continue;
    }
    if (c == '(') ++round;
    else if (c == '[') ++square;
    else if (c == '{') ++curly;
    else if (c == ')') {
      if (round == 1 && square == 0 && curly == 0) return i;
      round = std::max(0, round - 1);
    } else if (c == ']') square = std::max(0, square - 1);
    else if (c == '}') curly = std::max(0, curly - 1);
    ++i;
  }
  return std::nullopt;
}

std::optional<std::size_t> bare_call_args_end(std::string_view text) {
  int depth = 0;
  std::size_t stop = std::string_view::npos;
  bool comment = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (is_quote(c)) {
      i = skip_quoted(text, i);
      continue;
    }
    // Any `#` outside quotes before the semicolon refuses the call, even the one in `$#list`,
    // because this scan does not tell the two apart.
    if (c == '#') comment = true;
    // A word perl reads as a low-precedence operator or a statement
    // modifier ends the call's list before it: the list is not the text's.
    if (depth == 0 && is_word_char(c) && (i == 0 || !is_word_char(text[i - 1]))) {
      std::size_t w = i;
      while (w < text.size() && is_word_char(text[w])) ++w;
      const std::string_view word = text.substr(i, w - i);
      std::size_t b = i;
      while (b > 0 && base::is_ascii_space(text[b - 1])) --b;
      // A sigil, `::` or `->` in front makes the word a name, as in `$if`, and a following `=>`
      // makes it a hash key. Neither ends the list.
      const bool named = b > 0 && std::string_view("$@%&*:>-{").find(text[b - 1]) != std::string_view::npos;
      std::size_t a = w;
      while (a < text.size() && base::is_ascii_space(text[a])) ++a;
      const bool key = text.substr(a, 2) == "=>";
      for (std::string_view op : {"or", "and", "xor", "if", "unless", "while", "until", "for", "foreach"})
        if (word == op && !named && !key) return std::nullopt;
      i = w;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') {
      // Closing what the text did not open: the call sits inside an
      // expression that goes on after it.
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (c == ';' && depth == 0) {
      stop = i;
      break;
    }
    ++i;
  }
  if (comment) return std::nullopt;
  std::string_view args = text;
  if (stop != std::string_view::npos) {
    // Only blanks may follow the semicolon. `FH, $f;` gives 6, the length without the semicolon.
    if (!base::trim(text.substr(stop + 1)).empty()) return std::nullopt;
    args = text.substr(0, stop);
  }
  while (!args.empty() && base::is_ascii_space(args.back())) args.remove_suffix(1);
  return args.size();
}

bool has_non_statement_trailing_text(std::string_view text) {
  text = base::trim(text);
  if (text.empty()) return false;
  return !(text[0] == ';' && base::trim(text.substr(1)).empty());
}

std::string strip_strings_and_comments(std::string_view line) {
  std::string out;
  char run = 0;
  bool escape = false;
  for (const char c : line) {
    if (run == 0) {
      if (c == '"' || c == '\'') {
        out += ' ';
        run = c;
        escape = false;
      } else if (c == '#') {
        break;
      } else {
        out += c;
      }
      continue;
    }
    // Writes one space per character, not per byte, by skipping continuation bytes: a quoted `é`
    // is four bytes and becomes three spaces. Character columns therefore survive, but byte
    // offsets may not.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += ' ';
    if (c == run && !escape) run = 0;
    // The flag flips on each backslash, so after `\\` the next quote does close the string.
    escape = c == '\\' ? !escape : false;
  }
  return out;
}

namespace {

// The commas of `args` outside quoted runs and brackets.
std::vector<std::size_t> top_level_commas(std::string_view args) {
  std::vector<std::size_t> commas;
  int depth = 0;
  for (std::size_t i = 0; i < args.size();) {
    const char c = args[i];
    if (is_quote(c)) {
      i = skip_quoted(args, i);
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') depth = std::max(0, depth - 1);
    else if (c == ',' && depth == 0) commas.push_back(i);
    ++i;
  }
  return commas;
}

// The mode and target of a two-argument open's second argument: a quoted
// literal whose text starts with a mode gives that mode and the literal
// without it; a literal opening a pipe, duplicating a handle or naming
// "-" gives none; anything else reads.
std::optional<std::pair<std::string, std::string>> mode_and_target(std::string_view second) {
  const char q = second.empty() ? 0 : second.front();
  // The size test rejects a lone quote, whose first and last byte are the same.
  if ((q != '"' && q != '\'') || second.size() < 2 || second.back() != q) return std::pair<std::string, std::string>{"'<'", std::string(second)};
  // An expression such as `"a" . "b"` also starts and ends with a quote; the quotes left inside
  // `body` give it away.
  std::string_view body = second.substr(1, second.size() - 2);
  // A backslash or a quote of the other kind inside makes the literal's
  // reading ours to get wrong: leave it.
  if (body.find(q) != std::string_view::npos) return std::nullopt;
  std::string_view inner = base::trim(body);
  if (inner.empty() || inner == "-" || inner.front() == '|' || inner.back() == '|') return std::nullopt;
  std::string mode;
  // Longer modes must come first, or `>>log` would match `>` and leave `>log` as the file.
  for (std::string_view m : {"+>>", "+<", "+>", ">>", "<", ">"}) {
    if (inner.substr(0, m.size()) == m) {
      mode = std::string(m);
      break;
    }
  }
  std::string_view rest = inner.substr(mode.size());
  if (!rest.empty() && (rest.front() == '&' || rest.front() == '=')) return std::nullopt;
  rest = base::trim(rest);
  if (rest.empty() || rest == "-") return std::nullopt;
  if (mode.empty()) mode = "<";
  // In a double-quoted literal the mode may come from an interpolation;
  // only a mode written out moves.
  if (q == '"' && inner.front() == '$') return std::pair<std::string, std::string>{"'<'", std::string(second)};
  return std::pair<std::string, std::string>{"'" + mode + "'", std::string(1, q) + std::string(rest) + std::string(1, q)};
}

} // namespace

std::optional<OpenRewrite> parse_two_arg_open_call(std::string_view fragment) {
  std::size_t i = 0;
  while (i < fragment.size() && base::is_ascii_space(fragment[i])) ++i;
  if (fragment.substr(i, 4) != "open") return std::nullopt;
  std::size_t e = i + 4;
  // Requiring a space or parenthesis keeps `opendir` from matching.
  if (e >= fragment.size() || !(base::is_ascii_space(fragment[e]) || fragment[e] == '(')) return std::nullopt;
  while (e < fragment.size() && base::is_ascii_space(fragment[e])) ++e;
  if (e >= fragment.size()) return std::nullopt;
  const std::string_view rest = fragment.substr(e);
  std::string_view args;
  std::size_t end = 0;
  if (rest[0] == '(') {
    const auto p = find_matching_parenthesis(rest);
    // Text after the closing parenthesis, such as `or die`, refuses the rewrite, except for a
    // single semicolon.
    if (!p || has_non_statement_trailing_text(rest.substr(*p + 1))) return std::nullopt;
    args = rest.substr(1, *p - 1);
    end = e + *p + 1;
  } else {
    const auto len = bare_call_args_end(rest);
    if (!len) return std::nullopt;
    args = rest.substr(0, *len);
    end = e + *len;
  }
  if (base::trim(args).empty()) return std::nullopt;
  const auto commas = top_level_commas(args);
  // Exactly one comma means two arguments, so a three-argument open is left alone.
  if (commas.size() != 1) return std::nullopt;
  const std::string_view first = base::trim(args.substr(0, commas[0]));
  const std::string_view second = base::trim(args.substr(commas[0] + 1));
  if (first.empty() || second.empty()) return std::nullopt;
  const auto target = mode_and_target(second);
  if (!target) return std::nullopt;
  // `open(FH, ">$f");` becomes `open(FH, '>', "$f")` over the range 0 to 15, leaving the semicolon
  // in place.
  return OpenRewrite{i, end, "open(" + std::string(first) + ", " + target->first + ", " + target->second + ")"};
}

PragmaPlace pragma_place(std::string_view text, const parser::Node* root) {
  PragmaPlace place;
  if (text.size() > 1 && text.substr(0, 2) == "#!") {
    const std::size_t nl = text.find('\n');
    // The `#!` line fills the text, so the place is its end; the true flag marks an end reached
    // with no line break before it.
    if (nl == std::string_view::npos) return {text.size(), true};
    place.offset = nl + 1;
  }
  if (!root) return place;
  const auto* program = root->kind.get_if<k::Program>();
  if (!program) return place;
  for (const parser::Node& statement : program->statements) {
    const auto* package = statement.kind.get_if<k::Package>();
    if (!package) continue;
    if (package->block) break; // a package block scopes its own pragmas
    // The package node's end may come before its semicolon, so blanks are skipped to find it.
    // Without one, the earlier place stands.
    std::size_t p = std::min(statement.location.end, text.size());
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p >= text.size() || text[p] != ';') break;
    ++p;
    std::size_t q = p;
    while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || text[q] == '\r')) ++q;
    // A trailing comment stays with its package line: in `package A; # x\n` the place is 15, after
    // the newline.
    if (q < text.size() && text[q] == '#') q = line_end_of(text, q);
    if (q >= text.size()) return {text.size(), true};
    if (text[q] == '\n') return {q + 1, false};
    // Other code follows on the same line, so the place is directly after the semicolon.
    return {p, false};
  }
  return place;
}

} // namespace vandrel::ide::code_actions
