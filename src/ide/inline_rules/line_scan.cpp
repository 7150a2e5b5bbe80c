/*
 * Reads Perl line by line with heuristics instead of a parser. walk_quotes is the core: comment
 * cutting, brace balances and brace offsets all go through it, so they agree on what is quoted and
 * where a comment begins. Each walk starts with a fresh quote state, so a line is judged on its
 * own. The functions that return views point into their input, which must outlive the result.
 * PackageScopeScanner is the one part that carries state from line to line, and it needs the lines
 * in document order.
 */
#include "ide/inline_rules/line_scan.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::inline_rules {

bool is_blank(std::string_view s) { return base::trim_start(s, base::unicode_white_space).empty(); }

std::vector<std::string_view> normalized_lines(std::string_view text) {
  return normalized_lines(text, std::string_view::npos);
}

// `last` is an index, so up to `last` + 1 lines come back: "a\nb\nc" with `last` 1 gives "a" and
// "b". With npos the size test cannot fail and the whole text is split.
std::vector<std::string_view> normalized_lines(std::string_view text, std::size_t last) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (out.size() <= last) {
    const std::size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.push_back(piece);
    // The test stands after the push, so the piece behind the final LF is kept even when it is
    // empty.
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string visible_text_since_line(const std::vector<std::string_view>& lines, std::size_t start_line,
                                    std::size_t cursor_line, std::string_view line_prefix) {
  std::string out;
  if (start_line < cursor_line) {
    // The second bound covers a cursor line past the end of `lines`. The cursor's own line is not
    // read from `lines`; it comes from `line_prefix`, which keeps text after the cursor out.
    for (std::size_t i = start_line; i < cursor_line && i < lines.size(); ++i) {
      if (i > start_line) out += '\n';
      out += lines[i];
    }
    out += '\n';
  }
  out += line_prefix;
  return out;
}

namespace {

// How many `#`-delimited bodies follow the `#` at `at` when the word just
// before it is a quote-like operator (`m#a#`, `qw#a b#`: one; `s#a#b#`,
// `tr#a#b#`: two); 0 when that `#` may start a comment.
std::size_t hash_delimited_bodies(std::string_view line, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && is_ident_char(line[start - 1])) --start;
  const std::string_view word = line.substr(start, at - start);
  // A sigil, `>` or `:` before the word makes it a name and not an operator: in `$s#` or `->y#`
  // the `#` may start a comment.
  if (start > 0) {
    const char before = line[start - 1];
    if (before == '$' || before == '@' || before == '%' || before == '&' || before == '*' || before == '>' ||
        before == ':')
      return 0;
  }
  if (word == "m" || word == "q" || word == "qq" || word == "qw" || word == "qr") return 1;
  if (word == "s" || word == "tr" || word == "y") return 2;
  return 0;
}

// Walks `line` with the quote rules, calling `code(i)` for each byte outside
// quotes; stops at the first `#` outside quotes that starts a comment and
// returns its index (npos when there is none). `$#array` and `$#{$r}` name a
// last index, and a quote-like operator may take `#` as its delimiter.
template <typename Fn> std::size_t walk_quotes(std::string_view line, Fn&& code) {
  base::QuoteState quotes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Each byte outside a `#`-delimited body passes through the quote state here, before any other
    // test, so that a `#` or brace inside a string is passed over.
    if (!quotes.outside(line[i])) continue;
    if (line[i] == '#') {
      if (i > 0 && line[i - 1] == '$') continue;
      std::size_t bodies = hash_delimited_bodies(line, i);
      if (bodies == 0) return i;
      std::size_t j = i + 1;
      // For `s#a#b#` the walk starts behind the `#` at 1 with two bodies, closes them at 3 and 5
      // and leaves `j` at 6, so the outer loop resumes at 6. A backslash skips the next byte, so
      // `\#` closes nothing. Quotes and braces inside the bodies reach neither the quote state nor
      // `code`. An unclosed body uses up the rest of the line.
      for (; j < line.size() && bodies > 0; ++j) {
        if (line[j] == '\\') ++j;
        else if (line[j] == '#') --bodies;
      }
      i = j - 1;
      continue;
    }
    code(i);
  }
  return std::string_view::npos;
}

// `keyword` carries its trailing space, so `packages` does not match `package `. The name runs on
// through `:` and stops at the first other byte: `package Foo::Bar;` gives `Foo::Bar`.
std::optional<std::string> name_after_keyword(std::string_view line, std::string_view keyword) {
  const std::string_view t = base::trim_start(line, base::unicode_white_space);
  if (t.size() <= keyword.size() || t.substr(0, keyword.size()) != keyword) return std::nullopt;
  std::size_t i = keyword.size();
  std::size_t j = i;
  while (j < t.size() && is_module_char(t[j])) ++j;
  if (j == i) return std::nullopt;
  return std::string(t.substr(i, j - i));
}

} // namespace

std::string_view code_before_line_comment(std::string_view line) {
  if (line.find('#') == std::string_view::npos) return line;
  const std::size_t hash = walk_quotes(line, [](std::size_t) {});
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

BraceScan structural_brace_scan(std::string_view line) {
  BraceScan scan;
  bool braces = false;
  // A line without braces needs no quote walk. Where there are some, `} else {` gives balance 0
  // with `opened` set, so a zero balance does not mean that nothing was opened.
  for (const char c : line)
    if (c == '{' || c == '}') {
      braces = true;
      break;
    }
  if (!braces) return scan;
  walk_quotes(line, [&](std::size_t i) {
    if (line[i] == '{') {
      ++scan.balance;
      scan.opened = true;
    } else if (line[i] == '}') {
      --scan.balance;
    }
  });
  return scan;
}

std::vector<std::size_t> structural_brace_offsets(std::string_view line) {
  std::vector<std::size_t> out;
  if (line.find_first_of("{}") == std::string_view::npos) return out;
  walk_quotes(line, [&](std::size_t i) {
    if (line[i] == '{' || line[i] == '}') out.push_back(i);
  });
  return out;
}

std::optional<std::string> parse_sub_name(std::string_view line) {
  const std::string_view t = base::trim_start(line, base::unicode_white_space);
  if (t.substr(0, 4) != "sub ") return std::nullopt;
  // Extra white space before the name is accepted; for `sub {` no name character follows, hence no
  // name.
  const std::string_view rest = base::trim_start(t.substr(4), base::unicode_white_space);
  std::size_t j = 0;
  while (j < rest.size() && is_ident_char(rest[j])) ++j;
  if (j == 0) return std::nullopt;
  return std::string(rest.substr(0, j));
}

std::optional<std::string> parse_package_name(std::string_view line) { return name_after_keyword(line, "package "); }
std::optional<std::string> parse_use_name(std::string_view line) { return name_after_keyword(line, "use "); }

namespace {

// The minor number of a perl 5 version as `use` writes it (`v5.36`,
// `5.36.0`, `5.036`, `5.036_001`); a later major version counts as past
// every 5.x. None for anything else.
std::optional<unsigned> perl5_minor(std::string_view v) {
  const bool v_string = !v.empty() && v.front() == 'v';
  if (v_string) v.remove_prefix(1);
  std::size_t i = 0;
  unsigned major = 0;
  while (i < v.size() && base::is_ascii_digit(v[i])) major = major * 10 + static_cast<unsigned>(v[i++] - '0');
  if (i == 0 || major > 1000) return std::nullopt;
  if (major > 5) return 1000;
  if (major < 5 || i == v.size() || v[i] != '.') return std::nullopt;
  const std::string_view rest = v.substr(i + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && base::is_ascii_digit(rest[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  const bool dotted = v_string || (digits < rest.size() && rest[digits] == '.');
  unsigned minor = 0;
  // A leading `v` or a second point makes the part after the first point a plain number: `v5.36`
  // and `5.36.0` give 36. Otherwise it is a decimal fraction padded to three digits: `5.036` gives
  // 36, `5.01` gives 10.
  if (dotted) {
    for (std::size_t k = 0; k < digits && k < 4; ++k) minor = minor * 10 + static_cast<unsigned>(rest[k] - '0');
  } else {
    // A decimal version: the first three digits after the point.
    for (std::size_t k = 0; k < 3; ++k)
      minor = minor * 10 + (k < digits ? static_cast<unsigned>(rest[k] - '0') : 0u);
  }
  return minor;
}

} // namespace

bool enables_signatures(std::string_view line) {
  const std::string_view code = base::trim_start(code_before_line_comment(line), base::unicode_white_space);
  if (!code.starts_with("use ")) return false;
  const std::string_view rest = base::trim_start(code.substr(4), base::unicode_white_space);
  // The match must be a whole word: `-signatures` counts, `my_signatures` does not. The comment
  // was cut off before, so a mention there has no effect.
  for (std::size_t at = rest.find("signatures"); at != std::string_view::npos;
       at = rest.find("signatures", at + 1)) {
    const std::size_t end = at + 10;
    if ((at == 0 || !is_ident_char(rest[at - 1])) && (end == rest.size() || !is_ident_char(rest[end]))) return true;
  }
  std::size_t len = 0;
  while (len < rest.size() && (is_ident_char(rest[len]) || rest[len] == '.')) ++len;
  const auto minor = perl5_minor(rest.substr(0, len));
  return minor && *minor >= 36;
}

std::vector<std::string> collect_variable_mentions(std::string_view text) {
  std::vector<std::string> out;
  // No quote or comment rules apply, so names inside strings and comments are collected too.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '$' && c != '@' && c != '%') continue;
    // A letter or `_` must follow the sigil. `$1` is passed over, and `@$x` yields `$x` because
    // the scan moves on by one byte.
    if (i + 1 >= text.size() || !(is_ascii_alpha(text[i + 1]) || text[i + 1] == '_')) continue;
    std::size_t j = i + 2;
    while (j < text.size() && is_ident_char(text[j])) ++j;
    out.emplace_back(text.substr(i, j - i));
    i = j - 1;
  }
  return out;
}

// Call it once for each line, with the name parsed from that same line. A `package Foo;` line
// stays in effect until the next named line, and braces are not counted for it.
void PackageScopeScanner::advance(std::string_view line, const std::optional<std::string>& name) {
  if (name) {
    package = name;
    block_scoped = base::trim_start(line, base::unicode_white_space).substr(0, 8) == "package " && structural_brace_scan(line).opened;
    depth = 0;
    if (!block_scoped) return;
  } else if (!block_scoped) {
    return;
  }
  depth += structural_brace_scan(line).balance;
  // `package Foo {` brings the depth to 1 and the matching `}` back to 0, which ends the package.
  // A block opened and closed on one line ends at once.
  if (depth > 0) return;
  package.reset();
  block_scoped = false;
}

// Read backwards from the end: `foo($obj` gives `$obj`, and a text ending in `}` or `)` gives an
// empty view.
std::string_view receiver_tail(std::string_view s) {
  std::size_t i = s.size();
  while (i > 0) {
    const char c = s[i - 1];
    if (is_ident_char(c) || c == '$' || c == '%' || c == ':' || c == '@') --i;
    else break;
  }
  return s.substr(i);
}

} // namespace vandrel::ide::inline_rules
