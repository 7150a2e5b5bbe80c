#include "ide/inline_rules/context.hpp"

#include "base/utf16.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/inline_rules/line_scan.hpp"
#include "lexer/builtins.hpp"
#include "lexer/perl_lexer.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace vandrel::ide::inline_rules {

namespace {

struct TextLine {
  std::string_view text; // without LF and the CR before it
  std::size_t start = 0;
  std::size_t end = 0; // start of the next line (past the LF)
};

// Calls `fn(line)` on the lines of a text (no empty piece after a final
// LF, none at all for the empty text) until it returns false.
template <typename Fn> void for_text_lines(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view piece = text.substr(start, stop - start);
    if (nl != std::string_view::npos && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!fn(TextLine{piece, start, end})) return;
    start = end;
  }
}

bool is_ws_at(std::string_view s, std::size_t i) {
  return base::is_unicode_white_space(base::decode_utf8(s, i).cp);
}

// The text up to the first white-space character.
std::string_view first_word(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto ch = base::decode_utf8(s, i);
    if (base::is_unicode_white_space(ch.cp)) break;
    i += ch.len;
  }
  return s.substr(0, i);
}

// The white-space character or one of `!(),;{}` just before byte `at`.
bool declarator_boundary_before(std::string_view s, std::size_t at) {
  if (at == 0) return true;
  const char c = s[at - 1];
  if (c == '!' || c == '(' || c == ')' || c == ',' || c == ';' || c == '{' || c == '}') return true;
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const auto ch = base::decode_utf8(s, start);
  return start + ch.len == at && base::is_unicode_white_space(ch.cp);
}

constexpr std::array<std::string_view, 12> kPodCommands{"=pod",  "=end",   "=for",   "=over",  "=item",  "=back",
                                                         "=head1", "=head2", "=head3", "=head4", "=begin", "=encoding"};

// Lines that start after the cursor cannot put it in POD (nor in a format
// body below), so the scans stop there.
bool in_pod(std::string_view text, std::size_t cursor) {
  bool pod = false;
  bool inside = false;
  bool past = false;
  std::size_t last_pod_start = 0;
  for_text_lines(text, [&](const TextLine& l) {
    if (l.start > cursor) {
      past = true;
      return false;
    }
    if (!pod && !l.text.empty() && l.text.front() == '=') {
      const std::string_view word = first_word(l.text);
      pod = std::find(kPodCommands.begin(), kPodCommands.end(), word) != kPodCommands.end();
    }
    if (!pod) return true;
    last_pod_start = l.start;
    if (l.start <= cursor && cursor < l.end) {
      inside = true;
      return false;
    }
    if (!l.text.empty() && l.text.front() == '=' && first_word(l.text) == "=cut") pod = false;
    return true;
  });
  if (inside) return true;
  return !past && pod && last_pod_start <= cursor;
}

// Which of the lines before `end` are POD, by the same commands: a
// declaration or `use` written in a POD example declares nothing.
std::vector<bool> pod_lines(const std::vector<std::string_view>& lines, std::size_t end) {
  std::vector<bool> out(std::min(end, lines.size()), false);
  bool pod = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string_view l = lines[i];
    const bool command = !l.empty() && l.front() == '=';
    if (!pod && command) {
      const std::string_view word = first_word(l);
      pod = std::find(kPodCommands.begin(), kPodCommands.end(), word) != kPodCommands.end();
    }
    out[i] = pod;
    if (pod && command && first_word(l) == "=cut") pod = false;
  }
  return out;
}

bool starts_format(std::string_view line) {
  const std::string_view code = base::trim(code_before_line_comment(line), base::unicode_white_space);
  if (code.size() <= 6 || code.substr(0, 6) != "format" || code.back() != '=') return false;
  const char after = code[6];
  return is_ws_at(code, 6) || after == '!' || after == '(' || after == ')' || after == ',' || after == ';' ||
         after == '{' || after == '}';
}

bool in_format_body(std::string_view text, std::size_t cursor) {
  bool body = false;
  bool inside = false;
  bool past = false;
  std::size_t body_start = 0;
  for_text_lines(text, [&](const TextLine& l) {
    if (l.start > cursor) {
      past = true;
      return false;
    }
    if (!body) {
      if (l.text.find("format") != std::string_view::npos && starts_format(l.text)) {
        body = true;
        body_start = l.end;
      }
      return true;
    }
    if (base::trim(l.text, base::unicode_white_space) == ".") {
      body = false;
      return true;
    }
    if (l.start <= cursor && cursor < l.end && body_start <= cursor) {
      inside = true;
      return false;
    }
    return true;
  });
  if (inside) return true;
  return !past && body && body_start <= cursor;
}

struct ProtectedRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool start_inclusive = false;
  bool end_inclusive = false;

  bool holds(std::size_t at) const {
    return (start < at || (at == start && start_inclusive)) && (at < end || (at == end && end_inclusive));
  }
};

std::optional<ProtectedRange> protected_range(const lexer::Token& t) {
  using lexer::TokenType;
  switch (t.token_type) {
  case TokenType::RegexMatch:
  case TokenType::Substitution:
  case TokenType::Transliteration:
  case TokenType::QuoteRegex:
  case TokenType::StringLiteral:
  case TokenType::QuoteSingle:
  case TokenType::QuoteDouble:
  case TokenType::QuoteWords:
  case TokenType::QuoteCommand:
  case TokenType::InterpolatedString:
    return ProtectedRange{t.start, t.end, false, false};
  case TokenType::HeredocBody:
  case TokenType::FormatBody:
  case TokenType::DataBody:
    return ProtectedRange{t.start, t.end, true, false};
  case TokenType::Error:
    if (t.message.find("unterminated string") != std::string::npos || t.message.find("unclosed") != std::string::npos)
      return ProtectedRange{t.start, t.end, false, true};
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

// What a `{` right after `previous` opens when it is no subscript.
enum class BraceOpens : std::uint8_t {
  Statements, // a block of statements whose `}` may end a statement
  // An anonymous sub, a `do`, `eval`, `map`, `grep` or `sort` block: a
  // value, so its `}` ends no statement (`return sub { ... }` closing a sub
  // without a `;`).
  CodeValue,
  // An anonymous hash after an operator, comma, `(`, `[` or `return`: no
  // statements inside, and its `}` ends none.
  HashValue,
};

BraceOpens brace_after(lexer::TokenType type, std::string_view w) {
  using lexer::TokenType;
  switch (type) {
  case TokenType::Operator:
  case TokenType::Comma:
  case TokenType::FatArrow:
  case TokenType::LeftParen:
  case TokenType::LeftBracket:
    return BraceOpens::HashValue;
  case TokenType::Keyword: {
    // `try`, `catch` and `finally` too: often subs taking a block (`my $r =
    // try { ... }`, Tk's `catch { ... }`), whose call needs its `;`. The
    // built-in `catch ($e) {` has its `{` after a parenthesis.
    if (w == "sub" || w == "do" || w == "eval" || w == "map" || w == "grep" || w == "sort" || w == "try" ||
        w == "catch" || w == "finally")
      return BraceOpens::CodeValue;
    if (w == "return" || w == "and" || w == "or" || w == "not" || w == "xor") return BraceOpens::HashValue;
    return BraceOpens::Statements;
  }
  case TokenType::Identifier:
    // A builtin takes no block: `bless {`, `push @{$r}, {`, and the
    // expression of `print {$fh}` hold no statements either. Any other
    // name may be a sub taking a block (`on_scope_end { ... }`, `first {
    // ... } @list`): its `}` need not end the statement, so no statement is
    // offered right after it.
    return lexer::is_builtin(w) ? BraceOpens::HashValue : BraceOpens::CodeValue;
  default:
    return BraceOpens::Statements;
  }
}

// Whether perl reads the `{` just before `after`, where a statement starts,
// as an anonymous hash: nothing but `}` follows it, or its first term, a
// word or a quoted string, is followed by `=>`, or by a comma unless the
// word starts with a lower-case letter (perl's own guess, from the text).
bool statement_brace_is_hash(std::string_view text, std::size_t after) {
  const auto is_word = [](char c) { return is_ident_char(c) || static_cast<unsigned char>(c) >= 0x80; };
  std::size_t s = after;
  while (s < text.size()) {
    if (text[s] == '#') {
      const std::size_t nl = text.find('\n', s);
      s = nl == std::string_view::npos ? text.size() : nl;
    } else if (base::is_ascii_space(text[s])) {
      ++s;
    } else {
      break;
    }
  }
  if (s >= text.size()) return false;
  const char c = text[s];
  if (c == '}') return true;
  std::size_t t = s;
  if (c == '\'' || c == '"' || c == '`') {
    for (++t; t < text.size() && text[t] != c; ++t)
      if (text[t] == '\\') ++t;
    ++t;
  } else if (is_word(c)) {
    while (t < text.size() && is_word(text[t])) ++t;
  } else {
    return false;
  }
  while (t < text.size() && base::is_ascii_space(text[t])) ++t;
  if (t >= text.size()) return false;
  if (text[t] == '=' && t + 1 < text.size() && text[t + 1] == '>') return true;
  return text[t] == ',' && !(c >= 'a' && c <= 'z');
}

// A block's meaning for a `return` typed in it.
enum class BlockKind : std::uint8_t {
  Plain,   // a condition's, loop's or bare block: what holds it decides
  Sub,     // a sub's body, or an `eval` or `sort` block: `return` leaves it
  Special, // BEGIN, END, defer and the like: runs at another time
};

bool is_special_block_word(std::string_view w) {
  return w == "BEGIN" || w == "END" || w == "INIT" || w == "CHECK" || w == "UNITCHECK" || w == "ADJUST" ||
         w == "defer" || w == "finally";
}

struct OpenSpan {
  std::size_t from = 0;
  std::size_t to = 0;
};

// Whether a statement that begins with `word` declares into the block it
// opens: a loop's or condition's variable lives on inside it.
bool opens_scope_of_its_head(std::string_view word) {
  return word == "if" || word == "unless" || word == "while" || word == "until" || word == "for" ||
         word == "foreach" || word == "given" || word == "when";
}

struct LexScan {
  std::vector<ProtectedRange> ranges;
  std::size_t statement_start = 0;
  std::size_t statement_end = 0;
  bool statement_list = true; // no `(`, `[` or anonymous hash open at the cursor
  bool statement_position = true;
  bool in_sub = false;
  bool body_follows = false;
  // The parts of the statements still open around the cursor that come
  // before it: a `my` there declares nothing the cursor sees yet (perl
  // makes it visible from the next statement on), inside the block of
  // `my $cb = sub { ... }` or `my $x = try { ... }` too. A loop's or
  // condition's variable lives on into its block.
  std::vector<OpenSpan> unfinished;
  // The offsets of the `{` and `}` tokens before the cursor, in order: not
  // those inside strings, patterns or comments (`grep { !/^#/ }`).
  std::vector<std::size_t> braces;
};

// Whether a statement goes on after a `}` followed by `next` (an `elsif`
// branch, a list or an operator), so the brace ends no statement.
bool continues_after_brace(const lexer::Token& next) {
  using lexer::TokenType;
  switch (next.token_type) {
  case TokenType::RightParen:
  case TokenType::RightBracket:
  case TokenType::Comma:
  case TokenType::Semicolon:
  case TokenType::Arrow:
  case TokenType::FatArrow:
  case TokenType::Operator:
    return true;
  case TokenType::Keyword:
  case TokenType::Identifier:
    return one_of(next.text, {"elsif", "else", "continue", "while", "until", "if", "unless", "for", "foreach", "catch",
                              "finally", "and", "or", "xor", "x", "cmp", "isa", "eq", "ne", "lt", "gt", "le", "ge"});
  default:
    return false;
  }
}

bool only_blanks(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool is_trivia(lexer::TokenType t) {
  return t == lexer::TokenType::Whitespace || t == lexer::TokenType::Newline || t == lexer::TokenType::Comment ||
         t == lexer::TokenType::Pod;
}

// One lexer run from the start of the text: the protected tokens that begin
// at or before the cursor (later ones cannot hold it), and the statement
// around the cursor at the cursor's brace depth: it starts after the last
// `;`, block-ending `}` or opening `{` of that depth and ends with the
// first of them after the cursor (an unmatched `}` excluded). A `}` that an
// `elsif`, `else`, operator or list goes on from ends nothing. Reading stops
// once both are known.
LexScan lex_around_cursor(std::string_view text, std::size_t cursor) {
  using lexer::TokenType;
  LexScan scan;
  scan.statement_end = text.size();
  lexer::LexerConfig config;
  config.collect_string_parts = false;
  lexer::PerlLexer lex(text, config);
  lex.emit_heredoc_bodies = true;
  std::optional<lexer::Token> slot;
  // Open `(`, `[` and `{`; statements are cut only where no `(` or `[` is
  // open inside the innermost `{`.
  std::vector<char> open;
  std::size_t braces = 0;
  std::vector<std::size_t> starts{0}; // statement start per brace depth
  std::vector<bool> expression{false}; // per brace depth: opened as an expression
  std::vector<BlockKind> kinds{BlockKind::Plain}; // per brace depth
  std::vector<std::size_t> opened_at{0};          // per brace depth: offset of its `{`
  // Per brace depth: the statement there is a `use` or `no`, whose `{` is
  // an anonymous hash (`use constant {`).
  std::vector<bool> use_statement{false};
  // Per brace depth: the first word of the statement there, past a label.
  std::vector<std::string_view> head_word{std::string_view()};
  const auto in_statement_list = [&] { return open.empty() || open.back() == '{'; };
  const auto close_brace = [&] {
    while (!open.empty()) {
      const char c = open.back();
      open.pop_back();
      if (c == '{') {
        --braces;
        return;
      }
    }
  };
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t at_cursor = kNone; // brace depth at the cursor, once passed
  bool end_found = false;
  std::size_t pending_end = kNone; // a `}` whose meaning waits for the next token
  bool pending_after = false;
  // The last significant token: a `{` right after a variable or glob, `]`,
  // `}` or `->` opens a subscript (`$arg{cb}`, `*{$glob}{CODE}`,
  // `@{$r}{qw(a b)}`), whose `}` ends no statement. Perl reads it so across
  // blanks and line breaks too (`${ $r } {key}`, a chain of subscripts
  // over lines), but where a block's `}` ends a line, a `{` on the next
  // more likely starts a block of its own.
  TokenType previous_type = TokenType::Eof;
  bool previous_closed_subscript = false; // the last `}` closed a subscript or hash
  // The last token was the `{` of a `map`, `grep` or `sort` block: perl
  // reads a `{` right after it as an anonymous hash (`map { { $_ => 1 } }`).
  bool previous_opened_list_block = false;
  char previous_sigil = '\0';
  std::size_t previous_end = kNone;
  std::string_view previous_text;
  std::size_t last_heredoc_start = kNone;
  std::size_t last_before = kNone; // end of the last token before the cursor
  bool fresh = true;               // the next token starts a statement
  bool label_possible = false;     // the statement's first token may be a label
  // A `sub` (or a statement's `method`) whose body's `{` has not come yet.
  enum class SubState : std::uint8_t { None, AfterKeyword, Pending } sub_state = SubState::None;
  bool sub_named = false;
  bool sub_special = false;
  bool next_seen = false;
  const auto at_cursor_point = [&] {
    scan.statement_start = starts[braces];
    scan.statement_list = in_statement_list();
    scan.statement_position =
        scan.statement_list && (last_before == kNone || last_before <= starts[braces]);
    for (std::size_t d = braces; d > 0; --d) {
      if (kinds[d] == BlockKind::Plain) continue;
      scan.in_sub = kinds[d] == BlockKind::Sub;
      break;
    }
    for (std::size_t d = 0; d < braces; ++d)
      if (expression[d + 1] || !opens_scope_of_its_head(head_word[d]))
        scan.unfinished.push_back({starts[d], opened_at[d + 1]});
    scan.unfinished.push_back({starts[braces], cursor});
  };
  while (lex.next_token(slot)) {
    const lexer::Token& t = *slot;
    if (t.token_type == TokenType::Eof) break;
    if (is_trivia(t.token_type)) continue;
    if ((t.token_type == TokenType::LeftBrace || t.token_type == TokenType::RightBrace) && t.start < cursor)
      scan.braces.push_back(t.start);
    const bool subscript_brace =
        t.token_type == TokenType::LeftBrace && previous_end != kNone && previous_end <= t.start &&
        ((previous_type != TokenType::RightBrace || previous_closed_subscript) ||
         only_blanks(text.substr(previous_end, t.start - previous_end))) &&
        ((previous_type == TokenType::Identifier && (previous_sigil == '$' || previous_sigil == '@' ||
                                                      previous_sigil == '%' || previous_sigil == '*')) ||
         previous_type == TokenType::RightBracket || previous_type == TokenType::RightBrace ||
         previous_type == TokenType::Arrow || previous_sigil == '>');
    // What a `{` opens depends on the token before it.
    const TokenType prior_type = previous_type;
    const std::string_view prior_text = previous_text;
    const bool after_arrow = previous_type == TokenType::Arrow || previous_sigil == '>';
    const bool after_list_block = previous_opened_list_block;
    previous_opened_list_block = false;
    previous_type = t.token_type;
    previous_text = t.text;
    // The sigil of a variable, or the `>` an arrow ends with however lexed.
    // Compared by hand: a call to `ends_with` per token shows in a profile.
    const std::size_t n = t.text.size();
    previous_sigil = n == 0 ? '\0' : n >= 2 && t.text[n - 2] == '-' && t.text[n - 1] == '>' ? '>' : t.text.front();
    previous_end = t.end;
    if (pending_end != kNone) {
      // A block's `}` followed by a subscript's `{` was a dereference block.
      if (!continues_after_brace(t) && !subscript_brace) {
        if (pending_after) {
          scan.statement_end = pending_end;
          end_found = true;
        } else {
          starts[braces] = pending_end;
        }
        fresh = true;
      }
      pending_end = kNone;
    }
    const bool head = fresh;
    fresh = false;
    if (head) {
      use_statement[braces] = t.text == "use" || t.text == "no";
      head_word[braces] = t.token_type == TokenType::Keyword || t.token_type == TokenType::Identifier
                              ? std::string_view(t.text)
                              : std::string_view();
      label_possible = t.token_type == TokenType::Identifier;
    } else if (label_possible) {
      // `LINE: while (...)`: the statement's word comes after the label.
      label_possible = false;
      if (t.token_type == TokenType::Operator && t.text == ":") fresh = true;
    }
    if (sub_state == SubState::AfterKeyword) {
      // A name, or straight on to a signature, attributes or the body;
      // anything else (`sub =>`, `$h{sub}`) was no sub.
      if (t.token_type == TokenType::Identifier || t.token_type == TokenType::Keyword) {
        sub_state = SubState::Pending;
        sub_named = true;
        sub_special = is_special_block_word(t.text);
      } else if (t.token_type == TokenType::LeftBrace || t.token_type == TokenType::LeftParen ||
                 (t.token_type == TokenType::Operator && t.text == ":")) {
        sub_state = SubState::Pending;
      } else {
        sub_state = SubState::None;
      }
    }
    if (t.token_type == TokenType::Keyword && ((t.text == "sub" && !after_arrow) || (t.text == "method" && head))) {
      sub_state = SubState::AfterKeyword;
      sub_named = false;
      sub_special = false;
    }
    if (!next_seen && t.start >= cursor) {
      next_seen = true;
      scan.body_follows = t.token_type == TokenType::LeftBrace || t.token_type == TokenType::LeftParen ||
                          (t.token_type == TokenType::Operator && t.text == ":");
    }
    if (t.start <= cursor) {
      if (auto r = protected_range(t)) {
        if (t.token_type == TokenType::HeredocBody) {
          // The terminator line too: text typed on it, at its start or end,
          // would end the heredoc elsewhere.
          const std::size_t line_end = text.find('\n', t.end);
          r->end = line_end == std::string_view::npos ? text.size() : line_end;
          r->end_inclusive = true;
        }
        scan.ranges.push_back(*r);
      }
    }
    if (t.token_type == TokenType::HeredocStart) last_heredoc_start = t.start;
    if (t.token_type == TokenType::HeredocBody && t.end <= cursor && last_heredoc_start != kNone &&
        starts[braces] > last_heredoc_start) {
      // The statement that introduced the body ended before it: the next
      // one starts after the terminator line, not inside the body.
      const std::size_t line_end = text.find('\n', t.end);
      starts[braces] = line_end == std::string_view::npos ? text.size() : line_end + 1;
    }
    if (end_found && t.start > cursor) break;
    if (end_found) continue;
    const bool before = t.end <= cursor;
    if (!before && at_cursor == kNone) {
      at_cursor = braces;
      at_cursor_point();
    }
    if (before) last_before = t.end;
    switch (t.token_type) {
    case TokenType::LeftParen: open.push_back('('); break;
    case TokenType::LeftBracket: open.push_back('['); break;
    case TokenType::RightParen:
    case TokenType::RightBracket:
      if (!open.empty() && open.back() != '{') open.pop_back();
      break;
    case TokenType::LeftBrace: {
      // `package NAME {` and `class NAME {` open statements.
      const BraceOpens this_brace =
          prior_type == TokenType::Eof ||
                  (prior_type == TokenType::Identifier && one_of(head_word[braces], {"package", "class"}))
              ? BraceOpens::Statements
              : brace_after(prior_type, prior_text);
      if (subscript_brace || this_brace == BraceOpens::HashValue || use_statement[braces] || after_list_block ||
          (head && this_brace == BraceOpens::Statements && sub_state != SubState::Pending &&
           statement_brace_is_hash(text, t.end))) {
        open.push_back('s');
        break;
      }
      const bool after_keyword = prior_type == TokenType::Keyword;
      BlockKind kind = BlockKind::Plain;
      if (after_keyword && is_special_block_word(prior_text)) kind = BlockKind::Special;
      else if (after_keyword && (prior_text == "eval" || prior_text == "sort")) kind = BlockKind::Sub;
      bool value = this_brace == BraceOpens::CodeValue;
      previous_opened_list_block = after_keyword && one_of(prior_text, {"map", "grep", "sort"});
      if (sub_state == SubState::Pending) {
        kind = sub_special ? BlockKind::Special : BlockKind::Sub;
        value = !sub_named; // `sub ($x) { ... }` is a value, `sub f :lvalue {` a statement
        sub_state = SubState::None;
      }
      open.push_back('{');
      ++braces;
      if (starts.size() <= braces) {
        starts.resize(braces + 1);
        expression.resize(braces + 1);
        kinds.resize(braces + 1);
        opened_at.resize(braces + 1);
        use_statement.resize(braces + 1);
        head_word.resize(braces + 1);
      }
      starts[braces] = t.end;
      expression[braces] = value;
      kinds[braces] = kind;
      opened_at[braces] = t.start;
      use_statement[braces] = false;
      head_word[braces] = std::string_view();
      fresh = true;
      break;
    }
    case TokenType::RightBrace: {
      previous_closed_subscript = !open.empty() && open.back() == 's';
      if (previous_closed_subscript) {
        open.pop_back();
        break;
      }
      if (!before && braces == at_cursor) {
        // Closes the block around the cursor's statement.
        scan.statement_end = t.start;
        end_found = true;
        break;
      }
      const bool closes_expression = braces < expression.size() && expression[braces];
      close_brace();
      if (!closes_expression && in_statement_list() && (before || braces == at_cursor)) {
        pending_end = t.end;
        pending_after = !before;
      }
      break;
    }
    case TokenType::Semicolon:
      if (!in_statement_list()) break;
      sub_state = SubState::None; // `sub name;` declares no body
      fresh = true;
      if (before) {
        starts[braces] = t.end;
      } else if (braces == at_cursor) {
        scan.statement_end = t.end;
        end_found = true;
      }
      break;
    default:
      break;
    }
  }
  if (pending_end != kNone && pending_after && !end_found) scan.statement_end = pending_end;
  if (pending_end != kNone && !pending_after) starts[braces] = pending_end;
  if (at_cursor == kNone) at_cursor_point();
  return scan;
}

bool in_line_comment(std::string_view prefix, std::string_view current_line, std::size_t line_start,
                     std::size_t column, const std::vector<ProtectedRange>& ranges) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != '#' || (i > 0 && prefix[i - 1] == '$')) continue; // `$#array` is code
    const std::size_t at = line_start + i;
    const bool quoted = std::any_of(ranges.begin(), ranges.end(),
                                    [&](const ProtectedRange& r) { return r.start <= at && at < r.end; });
    if (quoted) continue;
    if (at == 0 && column != 1 && current_line.substr(0, 2) == "#!") continue;
    return true;
  }
  return false;
}

bool in_unfinished_match(std::string_view prefix) {
  const std::size_t eq = prefix.rfind("=~");
  const std::size_t ne = prefix.rfind("!~");
  std::size_t at = std::string_view::npos;
  if (eq != std::string_view::npos) at = eq;
  if (ne != std::string_view::npos && (at == std::string_view::npos || ne > at)) at = ne;
  if (at == std::string_view::npos) return false;
  const std::string_view rest = base::trim_start(prefix.substr(at + 2), base::unicode_white_space);
  if (rest.empty() || rest.front() != '/') return false;
  if (rest == "/") return true;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '\\') {
      ++i;
      continue;
    }
    if (rest[i] == '/') return false;
  }
  return true;
}

struct EnclosingSub {
  std::optional<std::string> name;
  std::size_t start_line = 0;
};

// Each `sub NAME` line starts the scan afresh, so it starts at the last one
// at or above the cursor.
EnclosingSub enclosing_sub(const std::vector<std::string_view>& lines, std::size_t cursor_line) {
  EnclosingSub current;
  std::int32_t depth = 0;
  bool opened = false;
  const std::size_t last = std::min(cursor_line + 1, lines.size());
  std::size_t first = last;
  while (first > 0 && !parse_sub_name(lines[first - 1])) --first;
  if (first == 0) return current;
  for (std::size_t i = first - 1; i < last; ++i) {
    if (auto name = parse_sub_name(lines[i])) {
      current = {std::move(name), i};
      depth = 0;
      opened = false;
    }
    if (!current.name) continue;
    const BraceScan scan = structural_brace_scan(lines[i]);
    depth += scan.balance;
    opened = opened || scan.opened;
    if (depth <= 0 && opened && i < cursor_line) current = {};
  }
  if (!current.name) current.start_line = 0;
  return current;
}

struct VariableGroup {
  std::vector<std::string> names;
  std::int32_t depth = 0;
  std::size_t column = 0; // of its declarator on its line
  std::size_t offset = 0; // of its declarator in the text
};

constexpr std::array<std::string_view, 3> kDeclarators{"my", "our", "state"};

bool declarator_follower(std::string_view code, std::size_t at) {
  const char c = code[at];
  return c == '$' || c == '%' || c == '(' || c == '@' || is_ws_at(code, at);
}

// Whether each byte of `code` lies outside quotes (by the quote rules),
// looking at the text before it.
std::vector<bool> outside_quotes(std::string_view code) {
  std::vector<bool> out(code.size() + 1, true);
  bool dq = false;
  bool sq = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    out[i] = !dq && !sq;
    const char c = code[i];
    if (dq || sq) {
      if (c == '\\') {
        if (i + 1 < code.size()) out[i + 1] = false;
        ++i;
        continue;
      }
      if (c == '"' && dq) dq = false;
      else if (c == '\'' && sq) sq = false;
    } else if (c == '"') {
      dq = true;
    } else if (c == '\'') {
      sq = true;
    }
  }
  out[code.size()] = !dq && !sq;
  return out;
}

std::string_view last_word(std::string_view s) {
  s = base::trim_end(s, base::unicode_white_space);
  std::size_t i = s.size();
  while (i > 0) {
    std::size_t start = i - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (is_ws_at(s, start)) break;
    i = start;
  }
  return s.substr(i);
}

// The word after a label written without a blank (`OUTER:for`), or the
// word itself; a package separator (`Foo::for`) is no label.
std::string_view past_label(std::string_view word) {
  const std::size_t colon = word.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || word[colon - 1] == ':') return word;
  return word.substr(colon + 1);
}

// Whether the `(` at `at` opens the condition or head of a compound
// statement (`if`, `while`, `for` ...): a `my` anywhere inside it, however
// deep (`while (defined(my $line = <>))`), lives in that statement's block.
bool opens_condition(std::string_view code, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && (code[end - 1] == ' ' || code[end - 1] == '\t')) --end;
  std::size_t start = end;
  while (start > 0 && is_ident_char(code[start - 1])) --start;
  if (start > 0 && one_of(code.substr(start - 1, 1), {"$", "@", "%", "&", ">"})) return false;
  // `OUTER:while (` is labelled; `Foo::while (` calls a sub.
  if (start > 1 && code[start - 1] == ':' && code[start - 2] == ':') return false;
  return one_of(code.substr(start, end - start), {"if", "unless", "while", "until", "for", "foreach", "elsif"});
}

// Follows the parentheses of `code` before `to`, outside quotes: each `(`
// pushes whether it opens a condition, each `)` pops.
void follow_parens(std::string_view code, std::size_t to, std::vector<bool>& open) {
  if (code.find_first_of("()") == std::string_view::npos) return;
  base::QuoteState quotes;
  for (std::size_t i = 0; i < to && i < code.size(); ++i) {
    if (!quotes.outside(code[i])) continue;
    if (code[i] == '(') open.push_back(opens_condition(code, i));
    else if (code[i] == ')' && !open.empty()) open.pop_back();
  }
}

// Whether the `{` at `at` opens a subscript or a dereference (`$h{k}`,
// `$r->{k}`, `$a[0]{k}`, `@{$r}`), which holds no declarations of its own:
// a `my` in `if (my $x = $h->{k}) {` lives in the block after it.
bool subscript_brace(std::string_view code, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && (code[end - 1] == ' ' || code[end - 1] == '\t')) --end;
  if (end == 0) return false;
  const char c = code[end - 1];
  if (c == '}' || c == ']' || c == '$' || c == '@' || c == '%' || c == '*' || c == '&') return true;
  if (c == '>') return end >= 2 && code[end - 2] == '-';
  std::size_t start = end;
  while (start > 0 && (is_ident_char(code[start - 1]) || code[start - 1] == ':')) --start;
  return start < end && start > 0 && (code[start - 1] == '$' || code[start - 1] == '@' || code[start - 1] == '%');
}

// `code` is a view into the text that starts at `text`; `conditions` are
// the parentheses still open from the lines above (a condition written over
// several lines).
// `word_above` is the last word of the code line above, for a loop
// keyword that ends it (`foreach\n  my $file (...)`).
void scan_declarations(const char* text, std::string_view code, std::int32_t depth,
                       const std::vector<bool>& conditions, std::string_view word_above,
                       std::vector<VariableGroup>& groups) {
  std::vector<bool> outside;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c != 'm' && c != 'o' && c != 's') continue;
    for (const std::string_view kw : kDeclarators) {
      if (code.compare(i, kw.size(), kw) != 0) continue;
      const std::size_t after = i + kw.size();
      if (after >= code.size() || !declarator_boundary_before(code, i) || !declarator_follower(code, after)) continue;
      if (outside.empty()) outside = outside_quotes(code);
      if (!outside[i]) continue;
      std::string_view rest = base::trim_start(code.substr(after), base::unicode_white_space);
      std::vector<std::string> names;
      if (!rest.empty() && rest.front() == '(') {
        const std::size_t close = rest.find(')');
        names = collect_variable_mentions(rest.substr(1, close == std::string_view::npos ? std::string_view::npos
                                                                                         : close - 1));
      } else {
        auto mentions = collect_variable_mentions(rest);
        if (!mentions.empty()) names.push_back(std::move(mentions.front()));
      }
      if (names.empty()) break;
      const std::string_view before = code.substr(0, i);
      std::int32_t group_depth = depth + structural_brace_scan(before).balance;
      // A loop variable, or one declared in a condition, lives in the
      // block that follows.
      std::string_view word = last_word(before);
      if (word.empty()) word = word_above;
      if (!word.empty() && word.back() == '(')
        word = word.size() > 1 ? word.substr(0, word.size() - 1) : last_word(before.substr(0, before.rfind('(')));
      word = past_label(word);
      bool scoped = word == "for" || word == "foreach" || word == "while" || word == "until" || word == "if" ||
                    word == "unless" || word == "elsif";
      if (!scoped && (!conditions.empty() || before.find('(') != std::string_view::npos)) {
        std::vector<bool> open = conditions;
        follow_parens(code, i, open);
        scoped = std::find(open.begin(), open.end(), true) != open.end();
      }
      if (scoped) ++group_depth;
      groups.push_back({std::move(names), group_depth, i, static_cast<std::size_t>(code.data() - text) + i});
      break;
    }
  }
}

// Over the lines of the scope text: the protocol lines from `start_line` up
// to the cursor line, then the line prefix, all views into `text`. A
// declaration in one of the `unfinished` spans is not visible yet, and one
// inside a string or heredoc body (`quoted`, in text order) is none. Those
// of the taken names declared in the cursor's own block go to `own_block`.
std::vector<std::string> visible_variables(std::string_view text, const std::vector<std::string_view>& lines,
                                           const std::vector<bool>& pod, std::size_t start_line,
                                           std::size_t cursor_line, std::string_view prefix,
                                           const std::vector<OpenSpan>& unfinished,
                                           const std::vector<ProtectedRange>& quoted,
                                           const std::vector<std::size_t>& brace_tokens,
                                           std::vector<std::string>& own_block) {
  const auto by_start = [](const ProtectedRange& a, const ProtectedRange& b) { return a.start < b.start; };
  std::vector<ProtectedRange> sorted;
  const std::vector<ProtectedRange>* q = &quoted;
  if (!std::is_sorted(quoted.begin(), quoted.end(), by_start)) {
    sorted = quoted;
    std::sort(sorted.begin(), sorted.end(), by_start);
    q = &sorted;
  }
  const auto in_quoted = [&](std::size_t at) {
    auto r = std::upper_bound(q->begin(), q->end(), at,
                              [](std::size_t v, const ProtectedRange& p) { return v < p.start; });
    return r != q->begin() && at < std::prev(r)->end;
  };
  // The same for offsets that never decrease (the scan's, in text order):
  // the tokens' ranges do not overlap, so their ends rise with their starts.
  std::size_t next_quoted = 0;
  const auto in_quoted_ahead = [&](std::size_t at) {
    while (next_quoted < q->size() && (*q)[next_quoted].end <= at) ++next_quoted;
    return next_quoted < q->size() && (*q)[next_quoted].start <= at;
  };
  std::vector<VariableGroup> groups;
  // The groups whose block is still open, innermost last: a `}` that
  // leaves a group's block ends it, though a later block at the same depth
  // opens.
  std::vector<std::size_t> open;
  std::int32_t depth = 0;
  // Parentheses open across lines; a statement's `;` at a line's end closes
  // what a parenthesis in a pattern may have left open.
  std::vector<bool> conditions;
  // Per open brace: whether it opened a scope, not a subscript.
  std::vector<bool> braces;
  std::size_t next_brace = 0;
  std::string_view word_above;
  const auto scan = [&](std::string_view line) {
    const std::string_view t = base::trim_start(line, base::unicode_white_space);
    if (t.empty() || t.front() == '#') return;
    const std::string_view code = code_before_line_comment(line);
    const auto start = static_cast<std::size_t>(line.data() - text.data());
    std::size_t next = groups.size();
    scan_declarations(text.data(), code, depth, conditions, word_above, groups);
    word_above = last_word(code);
    // Most lines close what they open: only those that may leave a
    // parenthesis open, or close one from above, are walked.
    if ((!conditions.empty() || (code.find_first_of("()") != std::string_view::npos &&
                                 std::count(code.begin(), code.end(), '(') != std::count(code.begin(), code.end(), ')'))) &&
        !in_quoted_ahead(start))
      follow_parens(code, code.size(), conditions);
    if (base::trim_end(code, base::unicode_white_space).ends_with(';')) conditions.clear();
    // The lexer's braces on this line, so none in a pattern or string counts
    // (`/^WR\{/`, `'}'`), nor one after a `#` in a pattern.
    while (next_brace < brace_tokens.size() && brace_tokens[next_brace] < start) ++next_brace;
    for (; next_brace < brace_tokens.size() && brace_tokens[next_brace] < start + line.size(); ++next_brace) {
      const std::size_t at = brace_tokens[next_brace] - start;
      if (line[at] != '{' && line[at] != '}') continue;
      for (; next < groups.size() && groups[next].column < at; ++next) open.push_back(next);
      if (line[at] == '{') {
        const bool scope = !subscript_brace(line, at);
        braces.push_back(scope);
        if (scope) ++depth;
        continue;
      }
      const bool scope = braces.empty() || braces.back();
      if (!braces.empty()) braces.pop_back();
      if (!scope) continue;
      --depth;
      while (!open.empty() && groups[open.back()].depth > depth) open.pop_back();
    }
    for (; next < groups.size(); ++next) open.push_back(next);
  };
  for (std::size_t i = start_line; i < cursor_line; ++i)
    if (!pod[i]) scan(lines[i]);
  scan(prefix);
  std::vector<std::string> taken;
  for (auto o = open.rbegin(); o != open.rend() && taken.size() < 8; ++o) {
    const VariableGroup* g = &groups[*o];
    if (g->depth > depth) continue;
    if (std::any_of(unfinished.begin(), unfinished.end(),
                    [&](const OpenSpan& u) { return u.from <= g->offset && g->offset < u.to; }) ||
        in_quoted(g->offset))
      continue;
    for (const std::string& name : g->names) {
      if (taken.size() >= 8) break;
      if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
      taken.push_back(name);
      if (g->depth == depth) own_block.push_back(name);
    }
  }
  return taken;
}

} // namespace

std::optional<PreparedInlineCompletionContext> prepare_context(std::string_view text, std::uint32_t line,
                                                               std::uint32_t character, CursorSpan* span) {
  // Nothing below the cursor line is read.
  const std::vector<std::string_view> lines = normalized_lines(text, line);
  if (line >= lines.size()) return std::nullopt;
  const std::string_view cursor_line = lines[line];
  const std::size_t column = base::utf16_line_col_to_offset(cursor_line, 0, character);
  const std::size_t cursor = base::utf16_line_col_to_offset(text, line, character);

  if (in_pod(text, cursor) || in_format_body(text, cursor)) return std::nullopt;

  const LexScan lexed = lex_around_cursor(text, cursor);
  for (const ProtectedRange& r : lexed.ranges)
    if (r.holds(cursor)) return std::nullopt;

  const std::string_view prefix = cursor_line.substr(0, std::min(column, cursor_line.size()));
  const std::size_t line_start = cursor >= column ? cursor - column : 0;
  if (in_line_comment(prefix, cursor_line, line_start, column, lexed.ranges)) return std::nullopt;
  if (in_unfinished_match(prefix)) return std::nullopt;

  PreparedInlineCompletionContext ctx;
  EnclosingSub sub = enclosing_sub(lines, line);
  ctx.enclosing_sub = std::move(sub.name);
  ctx.line_prefix = std::string(prefix);
  ctx.current_line = std::string(cursor_line);

  for (std::size_t i = line; i-- > 0;) {
    if (!is_blank(lines[i])) {
      ctx.previous_line = std::string(lines[i]);
      break;
    }
  }

  // Each `package` line sets the scanner's whole state, so the scan starts
  // at the last one at or above the cursor.
  PackageScopeScanner packages;
  std::size_t package_line = line + 1;
  std::optional<std::string> package_name;
  while (package_line > 0 && !(package_name = parse_package_name(lines[package_line - 1]))) --package_line;
  if (package_line > 0) {
    packages.advance(lines[package_line - 1], package_name);
    for (std::size_t i = package_line; i <= line; ++i) packages.advance(lines[i], parse_package_name(lines[i]));
  }
  ctx.current_package = packages.package;

  const std::vector<bool> pod = pod_lines(lines, line);
  std::vector<std::string> own_block;
  ctx.visible_variables =
      visible_variables(text, lines, pod, sub.start_line, line, prefix, lexed.unfinished, lexed.ranges, lexed.braces,
                        own_block);

  // The lines of the text before the cursor: those above it, then the prefix.
  const auto take_use = [&](std::string_view l) {
    const std::string_view t = base::trim_start(l, base::unicode_white_space);
    if (t.size() < 4 || t[0] != 'u') return;
    if (auto name = parse_use_name(l);
        name && std::find(ctx.used_modules.begin(), ctx.used_modules.end(), *name) == ctx.used_modules.end())
      ctx.used_modules.push_back(std::move(*name));
  };
  for (std::size_t i = 0; i < line; ++i)
    if (!pod[i]) take_use(lines[i]);
  take_use(prefix);

  if (span) {
    span->cursor = cursor;
    span->statement_start = std::min(lexed.statement_start, cursor);
    span->statement_end = std::max(lexed.statement_end, cursor);
    span->statement_position = lexed.statement_position;
    span->in_sub = lexed.in_sub;
    span->body_follows = lexed.body_follows;
    span->rest_blank = text.find_first_not_of(" \t\r\n\f", std::min(cursor, text.size())) == std::string_view::npos;
    span->own_block_variables = std::move(own_block);
  }
  return ctx;
}

} // namespace vandrel::ide::inline_rules
