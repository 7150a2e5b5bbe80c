// Uses of a sub that no reference lists; see delete_guard.hpp.
#include "ide/rename/delete_guard.hpp"

#include "ide/rename/format_body.hpp"
#include "lexer/perl_lexer.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <utility>

namespace vandrel::ide::rename {

namespace {

// Names perl (or the core modules' protocols every package can join) calls
// on its own, with what calls them.
struct Implicit {
  std::string_view name;
  std::string_view caller;
};
constexpr std::array kImplicit = {
    Implicit{"DESTROY", "when an object is freed"},
    Implicit{"AUTOLOAD", "for any sub or method not found"},
    Implicit{"import", "for `use` of the package"},
    Implicit{"unimport", "for `no` of the package"},
    Implicit{"VERSION", "for `use` of the package with a version"},
    Implicit{"can", "for method lookups by name (`->can`, UNIVERSAL)"},
    Implicit{"isa", "for class checks (`->isa`, the `isa` operator)"},
    Implicit{"DOES", "for role checks (`->DOES`)"},
    Implicit{"BEGIN", "at compile time"},
    Implicit{"UNITCHECK", "after compiling the unit"},
    Implicit{"CHECK", "after compiling the program"},
    Implicit{"INIT", "before running the program"},
    Implicit{"END", "when the program ends"},
    Implicit{"CLONE", "when a thread is created"},
    Implicit{"CLONE_SKIP", "when a thread is created"},
    Implicit{"PROPAGATE", "when `die` rethrows the object"},
    Implicit{"DB", "for each statement under the debugger"},
    // tie
    Implicit{"TIESCALAR", "for `tie`"}, Implicit{"TIEARRAY", "for `tie`"}, Implicit{"TIEHASH", "for `tie`"},
    Implicit{"TIEHANDLE", "for `tie`"}, Implicit{"FETCH", "for tied variables"}, Implicit{"STORE", "for tied variables"},
    Implicit{"FETCHSIZE", "for tied arrays"}, Implicit{"STORESIZE", "for tied arrays"},
    Implicit{"EXTEND", "for tied arrays"}, Implicit{"EXISTS", "for tied arrays and hashes"},
    Implicit{"DELETE", "for tied arrays and hashes"}, Implicit{"CLEAR", "for tied arrays and hashes"},
    Implicit{"PUSH", "for tied arrays"}, Implicit{"POP", "for tied arrays"}, Implicit{"SHIFT", "for tied arrays"},
    Implicit{"UNSHIFT", "for tied arrays"}, Implicit{"SPLICE", "for tied arrays"},
    Implicit{"FIRSTKEY", "for tied hashes"}, Implicit{"NEXTKEY", "for tied hashes"},
    Implicit{"SCALAR", "for tied hashes"}, Implicit{"UNTIE", "for `untie`"},
    // tied handles and PerlIO::via layers
    Implicit{"WRITE", "for tied handles and I/O layers"}, Implicit{"PRINT", "for tied handles"},
    Implicit{"PRINTF", "for tied handles"}, Implicit{"READ", "for tied handles and I/O layers"},
    Implicit{"READLINE", "for tied handles"}, Implicit{"GETC", "for tied handles"},
    Implicit{"CLOSE", "for tied handles and I/O layers"}, Implicit{"OPEN", "for tied handles and I/O layers"},
    Implicit{"BINMODE", "for tied handles and I/O layers"}, Implicit{"EOF", "for tied handles and I/O layers"},
    Implicit{"FILENO", "for tied handles and I/O layers"}, Implicit{"SEEK", "for tied handles and I/O layers"},
    Implicit{"TELL", "for tied handles and I/O layers"}, Implicit{"PUSHED", "for I/O layers"},
    Implicit{"POPPED", "for I/O layers"}, Implicit{"FDOPEN", "for I/O layers"}, Implicit{"SYSOPEN", "for I/O layers"},
    Implicit{"FILL", "for I/O layers"}, Implicit{"UNREAD", "for I/O layers"}, Implicit{"FLUSH", "for I/O layers"},
    Implicit{"SETLINEBUF", "for I/O layers"}, Implicit{"CLEARERR", "for I/O layers"},
    Implicit{"ERROR", "for I/O layers"}, Implicit{"UTF8", "for I/O layers"},
    // attributes
    Implicit{"MODIFY_CODE_ATTRIBUTES", "for sub attributes"}, Implicit{"FETCH_CODE_ATTRIBUTES", "for sub attributes"},
    Implicit{"MODIFY_SCALAR_ATTRIBUTES", "for variable attributes"},
    Implicit{"FETCH_SCALAR_ATTRIBUTES", "for variable attributes"},
    Implicit{"MODIFY_ARRAY_ATTRIBUTES", "for variable attributes"},
    Implicit{"FETCH_ARRAY_ATTRIBUTES", "for variable attributes"},
    Implicit{"MODIFY_HASH_ATTRIBUTES", "for variable attributes"},
    Implicit{"FETCH_HASH_ATTRIBUTES", "for variable attributes"},
    // serialisers' hooks
    Implicit{"STORABLE_freeze", "for Storable"}, Implicit{"STORABLE_thaw", "for Storable"},
    Implicit{"STORABLE_attach", "for Storable"}, Implicit{"TO_JSON", "for JSON encoders"},
    Implicit{"FREEZE", "for serialisers"}, Implicit{"THAW", "for serialisers"},
};

bool is_string(lexer::TokenType t) {
  using lexer::TokenType;
  return t == TokenType::StringLiteral || t == TokenType::QuoteSingle || t == TokenType::QuoteDouble ||
         t == TokenType::InterpolatedString;
}

// The text between a string token's delimiters: `'x'`, `"x"`, `q{x}`,
// `qq (x)`, `qw/x y/`.
std::string_view string_body(std::string_view token) {
  std::size_t p = 0;
  while (p < token.size() && (token[p] == 'q' || token[p] == 'w' || token[p] == 'x')) ++p;
  while (p < token.size() && (token[p] == ' ' || token[p] == '\t' || token[p] == '\n' || token[p] == '\r')) ++p;
  if (p + 2 > token.size()) return {};
  return token.substr(p + 1, token.size() - p - 2);
}

// Whether `word` names `name`: the name itself or qualified (`Pkg::name`,
// `Pkg'name` being perl's old spelling).
bool names(std::string_view word, std::string_view name) {
  if (word == name) return true;
  if (word.size() <= name.size() || !word.ends_with(name)) return false;
  const std::string_view head = word.substr(0, word.size() - name.size());
  return head.ends_with("::") || head.ends_with('\'');
}

bool name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char closing(char open) {
  switch (open) {
  case '{': return '}';
  case '(': return ')';
  case '[': return ']';
  case '<': return '>';
  default: return open;
  }
}

// The end of a delimited part starting after its opening delimiter `open`
// at `p` (the offset of the closing delimiter), nested brackets and
// backslash escapes skipped; npos when it does not close.
std::size_t part_end(std::string_view s, std::size_t p, char open) {
  const char close = closing(open);
  std::size_t depth = 1;
  for (; p < s.size(); ++p) {
    if (s[p] == '\\') {
      ++p;
      continue;
    }
    if (close != open && s[p] == open) ++depth;
    else if (s[p] == close && --depth == 0) return p;
  }
  return std::string_view::npos;
}

// The replacement of a substitution token (`s/a/b/e`, `s{a} {b}e`) when
// perl runs it as code; none otherwise. Offsets are the token's.
std::optional<std::pair<std::size_t, std::size_t>> substitution_code(std::string_view s) {
  if (s.size() < 4 || s[0] != 's') return std::nullopt;
  std::size_t p = 1;
  while (p < s.size() && blank(s[p])) ++p;
  if (p >= s.size()) return std::nullopt;
  const char open = s[p];
  const std::size_t pattern_end = part_end(s, p + 1, open);
  if (pattern_end == std::string_view::npos) return std::nullopt;
  std::size_t q = pattern_end;
  char second = open;
  if (closing(open) != open) {
    // A bracketed pattern: blanks and comments, then the replacement's own delimiter.
    q = pattern_end + 1;
    while (q < s.size() && (blank(s[q]) || s[q] == '#')) {
      if (s[q] == '#')
        while (q < s.size() && s[q] != '\n') ++q;
      else
        ++q;
    }
    if (q >= s.size()) return std::nullopt;
    second = s[q];
  }
  const std::size_t end = part_end(s, q + 1, second);
  if (end == std::string_view::npos) return std::nullopt;
  if (s.substr(end + 1).find('e') == std::string_view::npos) return std::nullopt;
  return std::pair{q + 1, end};
}

// Whether tokens[i] is a hash key: before `=>`, or alone in a subscript's
// braces (`$h{x}`, `$h->{'x'}`, `$h[0]{x}`), never a block's (`eval { x }`).
bool hash_key(const std::vector<lexer::Token>& tokens, std::size_t i) {
  using lexer::TokenType;
  if (i + 1 < tokens.size() && tokens[i + 1].text == "=>") return true;
  if (i < 2 || i + 1 >= tokens.size() || tokens[i - 1].token_type != TokenType::LeftBrace ||
      tokens[i + 1].token_type != TokenType::RightBrace)
    return false;
  const auto& before = tokens[i - 2];
  if (before.end != tokens[i - 1].start) return false;
  const bool variable = before.token_type == TokenType::Identifier && !before.text.empty() &&
                        (before.text.front() == '$' || before.text.front() == '@' || before.text.front() == '%');
  return variable || before.token_type == TokenType::RightBrace || before.token_type == TokenType::RightBracket ||
         before.token_type == TokenType::Arrow || before.text == "->";
}

// The significant tokens of `text` (their texts are slices of it), a
// format's body one token.
std::vector<lexer::Token> significant_tokens(std::string_view text) { return significant_tokens_with_formats(text); }

bool is_arrow(const lexer::Token& t) { return t.token_type == lexer::TokenType::Arrow || t.text == "->"; }

// Whether tokens[i] is an operand of a string comparison: its value is
// compared, never called.
bool compared(const std::vector<lexer::Token>& tokens, std::size_t i) {
  const auto comparison = [](std::string_view op) {
    return op == "eq" || op == "ne" || op == "lt" || op == "gt" || op == "le" || op == "ge" || op == "cmp";
  };
  return (i > 0 && comparison(tokens[i - 1].text)) || (i + 1 < tokens.size() && comparison(tokens[i + 1].text));
}

// Whether tokens[i] is the event named first to an event emitter's method
// (`$self->emit('finish')`, `->once('close' ...)`): the emitter keeps its
// subscribers in a hash under that name and calls no method of it.
bool event_name(const std::vector<lexer::Token>& tokens, std::size_t i) {
  if (i < 3 || tokens[i - 1].token_type != lexer::TokenType::LeftParen || !is_arrow(tokens[i - 3])) return false;
  const std::string_view method = tokens[i - 2].text;
  return method == "emit" || method == "on" || method == "once" || method == "unsubscribe" ||
         method == "has_subscribers" || method == "subscribers";
}

// Whether the file uses Carp and declares none of the names it exports
// (`croak`, `carp`, `confess`, `cluck`): those words are then Carp's, which
// print their message and never compile it.
bool carp_words_are_carps(const std::vector<lexer::Token>& tokens) {
  bool uses = false;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string_view word = tokens[i].text, next = tokens[i + 1].text;
    if (word == "use" && next == "Carp") uses = true;
    if (word == "sub" && (next == "croak" || next == "carp" || next == "confess" || next == "cluck")) return false;
  }
  return uses;
}

// Whether the string at tokens[i] is only a part of the message of `die`,
// `warn` or Carp's `croak`, `carp`, `confess`, `cluck`: between it and the
// word stand only strings, numbers, variables, `.`, commas and a
// `sprintf(` whose format or argument it is. perl prints such a string
// (`croak "frobnicate() needs a name"`) and never compiles it, so a name in
// it calls nothing. A message built by any other call
// (`die Err->new("x()")`, `$self->throw(...)`) may be anything.
bool message_argument(const std::vector<lexer::Token>& tokens, std::size_t i, bool carp_words) {
  using lexer::TokenType;
  const auto message_word = [&](const lexer::Token& t) {
    if (t.token_type != TokenType::Keyword && t.token_type != TokenType::Identifier) return false;
    const std::string_view w = t.text;
    if (w == "die" || w == "warn" || w == "CORE::die" || w == "CORE::warn") return true;
    const std::string_view bare = w.starts_with("Carp::") ? w.substr(6) : w;
    return (carp_words || bare.size() != w.size()) &&
           (bare == "croak" || bare == "carp" || bare == "confess" || bare == "cluck");
  };
  for (std::size_t j = i; j > 0;) {
    const auto& t = tokens[--j];
    if (message_word(t)) return true;
    if (is_string(t.token_type) || t.token_type == TokenType::Comma || t.token_type == TokenType::Number ||
        t.text == "." || t.text == "sprintf")
      continue;
    if (t.token_type == TokenType::Identifier && (t.text.starts_with('$') || t.text.starts_with('@')) &&
        t.text.find_first_of("{[(") == std::string_view::npos)
      continue;
    if (t.token_type == TokenType::LeftParen && j > 0 && (message_word(tokens[j - 1]) || tokens[j - 1].text == "sprintf"))
      continue;
    return false;
  }
  return false;
}

// Whether `body`, the text of a double-quoted string, interpolates a `$`
// or an `@`.
bool has_interpolation(std::string_view body) {
  for (std::size_t p = 0; p < body.size(); ++p) {
    if (body[p] == '\\') ++p;
    else if (body[p] == '$' || body[p] == '@') return true;
  }
  return false;
}

// Whether a name built at run time from `body`, an interpolating string's
// text (`"ARRAY_$_"`), may be `name`: the literal head before the first
// interpolation, past its last `::`, is a part of the name's start. A
// string that starts with the interpolation may be any name, which no
// rule here holds against a rename.
bool built_name_may_be(std::string_view body, std::string_view name) {
  std::size_t first = 0;
  while (first < body.size() && body[first] != '$' && body[first] != '@') first += body[first] == '\\' ? 2 : 1;
  if (first >= body.size()) return false;
  std::string_view head = body.substr(0, first);
  if (const std::size_t cut = head.rfind("::"); cut != std::string_view::npos) head.remove_prefix(cut + 2);
  return !head.empty() && head.size() < name.size() && name.starts_with(head);
}

// Whether a string token interpolates in `body`, its text between the delimiters.
bool interpolates(const lexer::Token& t, std::string_view body) {
  const bool double_quoted = t.token_type == lexer::TokenType::InterpolatedString || t.text.starts_with('"') ||
                             (t.text.starts_with("qq") && !t.text.starts_with("qq'"));
  return double_quoted && has_interpolation(body);
}

// Whether the `eval` at tokens[i] runs code calling a sub whose name a
// variable holds at run time: `eval "$match(1)"`, `eval("$match" . '(@v)')`.
// Any sub of the package in effect there may be the one called.
bool eval_calls_built_name(const std::vector<lexer::Token>& tokens, std::size_t i) {
  using lexer::TokenType;
  const auto& t = tokens[i];
  if ((t.token_type != TokenType::Keyword && t.token_type != TokenType::Identifier) || t.text != "eval") return false;
  std::size_t j = i + 1;
  if (j < tokens.size() && tokens[j].token_type == TokenType::LeftParen) ++j;
  if (j >= tokens.size() || !is_string(tokens[j].token_type)) return false;
  std::string_view body = string_body(tokens[j].text);
  if (!interpolates(tokens[j], body)) return false;
  while (!body.empty() && blank(body.front())) body.remove_prefix(1);
  if (body.starts_with('&')) body.remove_prefix(1);
  if (!body.starts_with('$')) return false;
  body.remove_prefix(1);
  const bool braced = body.starts_with('{');
  if (braced) body.remove_prefix(1);
  std::size_t e = 0;
  while (e < body.size() && (name_byte(body[e]) || body[e] == ':')) ++e;
  if (e == 0 || (braced && (e >= body.size() || body[e] != '}'))) return false;
  body.remove_prefix(e + (braced ? 1 : 0));
  while (!body.empty() && blank(body.front())) body.remove_prefix(1);
  if (!body.empty()) return body.front() == '(';
  // The variable alone, the argument list concatenated after it.
  if (j + 2 >= tokens.size() || tokens[j + 1].text != "." || !is_string(tokens[j + 2].token_type)) return false;
  std::string_view rest = string_body(tokens[j + 2].text);
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  return rest.starts_with('(');
}

// The package a written name `word` (ending in `name`) is qualified with:
// none when unqualified, "main" for `::name`.
std::optional<std::string_view> qualifier_of(std::string_view word, std::string_view name) {
  std::string_view head = word.substr(0, word.size() - name.size());
  if (head.empty()) return std::nullopt;
  if (head.ends_with("::")) head.remove_suffix(2);
  else if (head.ends_with('\'')) head.remove_suffix(1);
  if (head.empty() || head == "main") return std::string_view("main");
  return head;
}

// Whether the `size` bytes at `at` of the code text `body` are a whole word
// that may call the sub: not a variable (`$name`, `$Pkg::name`, `@`, `%`,
// `$#`, `*`), not a hash key (`{name}`, `name =>`), and, with
// `method_is_other`, not a method after `->` either.
bool names_sub_in_code(std::string_view body, std::size_t at, std::size_t size, bool method_is_other) {
  const std::size_t end = at + size;
  if ((at > 0 && name_byte(body[at - 1])) || (end < body.size() && name_byte(body[end]))) return false;
  std::size_t head = at;
  while (head >= 2 && body.substr(head - 2, 2) == "::") {
    head -= 2;
    while (head > 0 && name_byte(body[head - 1])) --head;
  }
  if (head > 0) {
    const char sigil = body[head - 1];
    if (sigil == '$' || sigil == '@' || sigil == '%' || sigil == '#' || sigil == '*') return false;
    if (method_is_other && sigil == '>') return false;
  }
  std::size_t before = at;
  while (before > 0 && blank(body[before - 1])) --before;
  std::size_t after = end;
  while (after < body.size() && blank(body[after])) ++after;
  if (before > 0 && body[before - 1] == '{' && after < body.size() && body[after] == '}') return false;
  return !body.substr(after).starts_with("=>");
}

// Whether the glob at tokens[i] is assigned references to variables only
// (`*{"P::b"} = \$x`, `local (*{"${c}::a"}, *{"${c}::b"}) = (\$a, \$b)`):
// perl then fills the scalar, array or hash slot and the glob's sub stays
// as it was, so the string names no sub.
bool glob_gets_variables(const std::vector<lexer::Token>& tokens, std::size_t i) {
  using lexer::TokenType;
  std::size_t j = i + 1;
  const auto glob = [](const lexer::Token& t) { return t.token_type == TokenType::Identifier && t.text.starts_with('*'); };
  while (j < tokens.size() && (tokens[j].token_type == TokenType::Comma || tokens[j].token_type == TokenType::RightParen ||
                               glob(tokens[j])))
    ++j;
  if (j >= tokens.size() || tokens[j].text != "=") return false;
  std::size_t k = j + 1;
  const bool list = k < tokens.size() && tokens[k].token_type == TokenType::LeftParen;
  if (list) ++k;
  std::size_t values = 0;
  while (k + 1 < tokens.size() && tokens[k].text == "\\" && tokens[k + 1].token_type == TokenType::Identifier &&
         !tokens[k + 1].text.empty() &&
         (tokens[k + 1].text.front() == '$' || tokens[k + 1].text.front() == '@' || tokens[k + 1].text.front() == '%')) {
    ++values;
    k += 2;
    if (k < tokens.size() && tokens[k].token_type == TokenType::Comma) ++k;
    else break;
  }
  if (values == 0) return false;
  if (list) {
    if (k >= tokens.size() || tokens[k].token_type != TokenType::RightParen) return false;
    ++k;
  }
  return k >= tokens.size() || tokens[k].token_type == TokenType::Semicolon;
}

// Where `name` stands in `body`, a string's text, called the way code calls
// a sub (`name(`, `Pkg::name (`, `&name(`, `->name(`): text a string eval
// may run (a tag table's `PrintConv => 'Pkg::name($val)'`). Each as the
// offset of the written name's start (its qualifier's) and of the name.
std::vector<std::pair<std::size_t, std::size_t>> code_calls_in_text(std::string_view body, std::string_view name) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at > 0 && name_byte(body[at - 1])) || (end < body.size() && name_byte(body[end]))) continue;
    std::size_t head = at;
    while (head >= 2 && body.substr(head - 2, 2) == "::") {
      head -= 2;
      while (head > 0 && name_byte(body[head - 1])) --head;
    }
    // `$name(`, `@name(`, `&$name(`: a variable, no sub of the name.
    if (head > 0 && (body[head - 1] == '$' || body[head - 1] == '@' || body[head - 1] == '%' ||
                     body[head - 1] == '*' || body[head - 1] == '#'))
      continue;
    std::size_t after = end;
    while (after < body.size() && blank(body[after])) ++after;
    if (after < body.size() && body[after] == '(') out.emplace_back(head, at);
  }
  return out;
}

// Where `name` stands as a sub's name in the argument code of the format
// body token `t` of `text`, as offsets into `text`.
std::vector<std::size_t> format_token_sites(std::string_view text, const lexer::Token& t, std::string_view name) {
  std::vector<std::size_t> out;
  const auto body = format_body_start(text, t.start, t.end);
  if (!body || t.text.find(name) == std::string_view::npos) return out;
  const std::string_view lines = text.substr(*body, std::min(t.end, text.size()) - *body);
  for (const auto& [from, to] : format_argument_spans(lines)) {
    const std::string_view code = lines.substr(from, to - from);
    for (std::size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1))
      if (names_sub_in_code(code, at, name.size(), true)) out.push_back(*body + from + at);
  }
  return out;
}

} // namespace

std::optional<std::pair<std::size_t, std::size_t>> substitution_code_span(std::string_view token) {
  return substitution_code(token);
}

std::vector<std::size_t> format_code_sites(std::string_view text, std::string_view name) {
  std::vector<std::size_t> out;
  if (name.empty() || text.find(name) == std::string_view::npos) return out;
  for (const auto& t : significant_tokens(text))
    if (t.token_type == lexer::TokenType::FormatBody)
      for (const std::size_t at : format_token_sites(text, t, name)) out.push_back(at);
  return out;
}

std::size_t substitution_pattern_end(std::string_view token) {
  std::size_t p = token.starts_with('s') ? 1 : 0;
  while (p < token.size() && blank(token[p])) ++p;
  if (p >= token.size()) return token.size();
  return std::min(part_end(token, p + 1, token[p]), token.size());
}

std::vector<std::size_t> substitution_code_sites(std::string_view text, std::string_view name) {
  using lexer::TokenType;
  std::vector<std::size_t> out;
  if (name.empty() || text.find(name) == std::string_view::npos) return out;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (t.token_type != TokenType::Substitution || t.text.find(name) == std::string_view::npos) continue;
    const auto code = substitution_code(t.text);
    if (!code) continue;
    const std::string_view body = t.text.substr(code->first, code->second - code->first);
    for (std::size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
      if (!names_sub_in_code(body, at, name.size(), false)) continue;
      out.push_back(t.start + code->first + at);
    }
  }
  return out;
}

namespace {

// The offsets in a double-quoted string's text `s` where `name` stands as a
// sub's name in the code of an element's subscript perl interpolates
// (`"$self->[STATE]"`, `"$x[K + 1]"`, `"@x[K]"`, `"$h{K()}"`): a string
// reads `[` and `{` after a variable, after `->` and after another
// subscript as a subscript, whose code perl compiles. A bare key alone in
// braces (`"$h{K}"`, `"$h{-K}"`) is a string, and a method is the
// receiver's. In a pattern (`arrow_only`) perl may read `[` after a
// variable as a character class, never after `->`: only `$x->[K]` and
// `$x->{K()}` are subscripts there (POE::Filter::Line's
// `s/^(.*?)$self->[INPUT_REGEXP]//s`).
std::vector<std::size_t> string_subscript_sites(std::string_view s, std::string_view name, bool arrow_only = false) {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p + 1 < s.size(); ++p) {
    if (s[p] == '\\') {
      ++p;
      continue;
    }
    if (s[p] != '$' && s[p] != '@') continue;
    // The variable: `$x`, `${x}`, `$Pkg::x`.
    std::size_t q = p + 1;
    if (q < s.size() && s[q] == '{') {
      std::size_t e = q + 1;
      while (e < s.size() && name_byte(s[e])) ++e;
      if (e == q + 1 || e >= s.size() || s[e] != '}') continue;
      q = e + 1;
    } else {
      const std::size_t first = q;
      while (q < s.size() && (name_byte(s[q]) || (s[q] == ':' && q + 1 < s.size() && s[q + 1] == ':'))) q += s[q] == ':' ? 2 : 1;
      if (q == first) continue;
    }
    // Its subscripts, each `[...]` or `{...}`, with `->` before any.
    while (q < s.size()) {
      std::size_t open = q;
      if (s.substr(q, 2) == "->") open = q + 2;
      else if (arrow_only) break;
      if (open >= s.size() || (s[open] != '[' && s[open] != '{')) break;
      const char left = s[open], right = left == '[' ? ']' : '}';
      std::size_t depth = 0, close = std::string_view::npos;
      for (std::size_t r = open; r < s.size(); ++r) {
        if (s[r] == '\\') ++r;
        else if (s[r] == left) ++depth;
        else if (s[r] == right && --depth == 0) {
          close = r;
          break;
        }
      }
      if (close == std::string_view::npos) break;
      const std::string_view body = s.substr(open + 1, close - open - 1);
      std::size_t from = 0, to = body.size();
      while (from < to && blank(body[from])) ++from;
      while (to > from && blank(body[to - 1])) --to;
      const bool bare_key = left == '{' && body.substr(from, to - from) == name;
      for (std::size_t at = bare_key ? std::string_view::npos : body.find(name); at != std::string_view::npos;
           at = body.find(name, at + 1)) {
        if (!names_sub_in_code(body, at, name.size(), true)) continue;
        std::size_t before = at;
        while (before > 0 && blank(body[before - 1])) --before;
        if (left == '{' && before > 0 && body[before - 1] == '-') continue; // `{-K}`: a string
        out.push_back(open + 1 + at);
      }
      q = close + 1;
    }
    p = q - 1;
  }
  return out;
}

} // namespace

std::vector<std::size_t> interpolated_code_sites(std::string_view text, std::string_view name) {
  using lexer::TokenType;
  std::vector<std::size_t> out;
  if (name.empty() || text.find(name) == std::string_view::npos) return out;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    const auto type = t.token_type;
    const bool interpolating = type == TokenType::RegexMatch || type == TokenType::QuoteRegex ||
                               type == TokenType::Substitution || type == TokenType::InterpolatedString ||
                               (is_string(type) && t.text.starts_with('"'));
    if (!interpolating || t.text.find(name) == std::string_view::npos) continue;
    const std::string_view s = t.text;
    // A pattern may take `$x[...]` for a character class: strings only.
    if (type == TokenType::InterpolatedString || type == TokenType::QuoteDouble ||
        (type == TokenType::StringLiteral && s.starts_with('"')))
      for (const std::size_t at : string_subscript_sites(s, name)) out.push_back(t.start + at);
    else if (!s.starts_with("m'") && !s.starts_with("qr'") && !s.starts_with("s'"))
      for (const std::size_t at : string_subscript_sites(s, name, true)) out.push_back(t.start + at);
    for (std::size_t open = s.find("@{["); open != std::string_view::npos; open = s.find("@{[", open + 1)) {
      if (open > 0 && s[open - 1] == '\\') continue;
      // The `]}` closing the block's bracket.
      std::size_t depth = 0, end = std::string_view::npos;
      for (std::size_t p = open + 2; p < s.size(); ++p) {
        if (s[p] == '\\') {
          ++p;
        } else if (s[p] == '[') {
          ++depth;
        } else if (s[p] == ']' && --depth == 0) {
          if (p + 1 < s.size() && s[p + 1] == '}') end = p;
          break;
        }
      }
      if (end == std::string_view::npos) continue;
      const std::string_view body = s.substr(open + 3, end - open - 3);
      for (std::size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
        // A method there is one the receiver's class decides.
        if (!names_sub_in_code(body, at, name.size(), true)) continue;
        out.push_back(t.start + open + 3 + at);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::size_t> bareword_invocant_sites(std::string_view text, std::string_view name) {
  std::vector<std::size_t> out;
  if (name.empty() || text.find(name) == std::string_view::npos) return out;
  const std::vector<lexer::Token> tokens = significant_tokens(text);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const auto& t = tokens[i];
    if (t.token_type != lexer::TokenType::Identifier || t.text != name || !is_arrow(tokens[i + 1])) continue;
    if (i > 0 && (is_arrow(tokens[i - 1]) || tokens[i - 1].text == "sub" || tokens[i - 1].text == "package")) continue;
    out.push_back(t.start);
  }
  return out;
}

std::optional<std::string> perl_calls_by_name(std::string_view name) {
  for (const auto& entry : kImplicit)
    if (entry.name == name) return "perl calls '" + std::string(name) + "' by its name " + std::string(entry.caller);
  return std::nullopt;
}

std::vector<NamedUse> sub_named_in_code(std::string_view text, std::string_view name, bool own_file,
                                        std::string_view package) {
  using lexer::TokenType;
  std::vector<NamedUse> out;
  if (name.empty() || text.find(name) == std::string_view::npos) return out;
  const std::vector<lexer::Token> tokens = significant_tokens(text);
  // A file that enters the sub's package calls it by a bare word as its
  // own file does (AnyEvent::Socket's `TCP_CONGESTION`, declared in
  // AnyEvent/constants.pl).
  bool bare_words = own_file;
  for (std::size_t i = 0; !bare_words && !package.empty() && i + 1 < tokens.size(); ++i)
    bare_words = tokens[i].text == "package" && tokens[i + 1].text == package;
  std::optional<bool> carp_words; // read once a string needs it
  const auto message = [&](std::size_t i) {
    if (!carp_words) carp_words = carp_words_are_carps(tokens);
    return message_argument(tokens, i, *carp_words);
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    // `eval "$match(1)"` in the sub's file: a call of any of its subs.
    if (own_file && eval_calls_built_name(tokens, i)) {
      out.push_back({t.start, "string eval of a built name"});
      continue;
    }
    // `\&{"ARRAY_$_"}`: a code reference of a name built at run time.
    if (is_string(t.token_type) && i >= 2 && i + 1 < tokens.size() && tokens[i - 1].token_type == TokenType::LeftBrace &&
        tokens[i + 1].token_type == TokenType::RightBrace && tokens[i - 2].text == "&" &&
        t.text.find(name) == std::string_view::npos && interpolates(t, string_body(t.text)) &&
        built_name_may_be(string_body(t.text), name)) {
      out.push_back({t.start, "built name"});
      continue;
    }
    if (t.text.find(name) == std::string_view::npos) continue;
    if (t.token_type == TokenType::Substitution) {
      if (!substitution_code_sites(t.text, name).empty()) out.push_back({t.start, "substitution code"});
      continue;
    }
    if (t.token_type == TokenType::FormatBody) {
      if (const auto sites = format_token_sites(text, t, name); !sites.empty())
        out.push_back({sites.front(), "format code"});
      continue;
    }
    const lexer::Token* last = i > 0 ? &tokens[i - 1] : nullptr;
    if (is_string(t.token_type)) {
      // A hash key (`{'x'}`, `'x' => ...`) names a slot, not a sub.
      if (hash_key(tokens, i)) continue;
      std::string_view body = string_body(t.text);
      if (!body.empty() && body.front() == '&') body.remove_prefix(1);
      // A message perl prints names nothing, but the code it interpolates
      // (`"@{[ name() ]}"`) runs.
      const bool printed = message(i);
      if (names(body, name)) {
        if (!printed) out.push_back({t.start, "string"});
      } else if (t.text.starts_with('"') && !string_subscript_sites(t.text, name).empty()) {
        out.push_back({t.start, "interpolated code"});
      } else if (printed) {
        if (interpolates(t, body) && !interpolated_code_sites(t.text, name).empty())
          out.push_back({t.start, "interpolated code"});
      } else if (const auto calls = code_calls_in_text(body, name); !calls.empty()) {
        out.push_back({t.start + static_cast<std::size_t>(body.data() - t.text.data()) + calls.front().second,
                       "code in a string"});
      }
    } else if (t.token_type == TokenType::QuoteWords) {
      const std::string_view body = string_body(t.text);
      std::size_t p = 0;
      while (p < body.size()) {
        while (p < body.size() && (body[p] == ' ' || body[p] == '\t' || body[p] == '\n' || body[p] == '\r')) ++p;
        std::size_t e = p;
        while (e < body.size() && body[e] != ' ' && body[e] != '\t' && body[e] != '\n' && body[e] != '\r') ++e;
        std::string_view word = body.substr(p, e - p);
        if (!word.empty() && word.front() == '&') word.remove_prefix(1);
        if (!word.empty() && names(word, name)) {
          out.push_back({t.start, "quoted word"});
          break;
        }
        p = e;
      }
    } else if (t.token_type == TokenType::Identifier || t.token_type == TokenType::Keyword) {
      std::string_view word = t.text;
      char sigil = 0;
      if (!word.empty() && (word.front() == '&' || word.front() == '*')) {
        sigil = word.front();
        word.remove_prefix(1);
      } else if (last && last->token_type == TokenType::Operator && !last->text.empty() &&
                 (last->text.back() == '&' || last->text.back() == '*') && last->end == t.start) {
        sigil = last->text.back();
      }
      if (!names(word, name)) continue;
      const bool after_word = last && (last->token_type == TokenType::Keyword || last->token_type == TokenType::Identifier);
      if (sigil == '&') {
        out.push_back({t.start, "code reference"});
      } else if (sigil == '*') {
        out.push_back({t.start, "glob"});
      } else if (after_word && last->text == "sort") {
        out.push_back({t.start, "sort"});
      } else if (last && (last->token_type == TokenType::Arrow || last->text == "->")) {
        // A method call: its receiver's class is not known here.
        out.push_back({t.start, "method call"});
      } else if (t.token_type == TokenType::Identifier && (bare_words || word.size() > name.size())) {
        // A bare word of the file: a call without parentheses (a constant,
        // `eval { name }`), unless it declares, names a package or is a key.
        // Written `Pkg::name` it is one in any file (`BEGIN { Pkg::name }`).
        if (after_word && (last->text == "sub" || last->text == "package" || last->text == "use" ||
                           last->text == "no" || last->text == "require" || last->text == "method"))
          continue;
        if (hash_key(tokens, i)) continue;
        out.push_back({t.start, "bare word"});
      }
    }
  }
  return out;
}

std::vector<StringNaming> strings_naming_sub(std::string_view text, std::string_view pkg, std::string_view name) {
  using lexer::TokenType;
  std::vector<StringNaming> out;
  if (name.empty() || text.find(name) == std::string_view::npos) return out;
  const std::vector<lexer::Token> tokens = significant_tokens(text);
  std::optional<bool> carp_words; // read once a string needs it
  // The package in effect, and those a `package NAME {` block hides until
  // its brace closes (by brace depth).
  std::string_view current = "main";
  std::vector<std::pair<std::size_t, std::string_view>> hidden;
  std::size_t depth = 0;
  // A `use`/`no`/`require` statement or an Exporter list, to its `;` at its depth.
  enum class Statement { Code, Skipped, Overload, Cleaner } statement = Statement::Code;
  std::size_t statement_depth = 0;
  const auto starts_statement = [&](std::size_t i) {
    if (i == 0) return true;
    const auto type = tokens[i - 1].token_type;
    return type == TokenType::Semicolon || type == TokenType::LeftBrace || type == TokenType::RightBrace;
  };
  // What perl makes of the name `word` (ending in `name`, perhaps
  // qualified) written at tokens[i], `literal` when nothing interpolates.
  const auto judge = [&](std::size_t i, std::string_view word, bool literal, std::size_t at, bool glob) {
    const auto qualifier = qualifier_of(word, name);
    // Another package's sub of the name, written out.
    if (literal && qualifier && *qualifier != pkg && *qualifier != "SUPER") return;
    const bool ours = literal && (qualifier ? *qualifier == pkg : current == pkg);
    StringNaming found{at, false, tokens[i].token_type == TokenType::QuoteWords ? "a quoted word" : "a string"};
    if (glob) {
      // `*{"name"}`: the glob perl looks up by that name.
      found.how = "a glob named by a string";
      found.proven = ours;
      if (literal && !qualifier && current != pkg) return;
    } else if (statement == Statement::Cleaner) {
      // `use namespace::autoclean -also => ['name']`: a sub of the package
      // in effect, removed from it by that name.
      if (literal && !qualifier && current != pkg) return;
      found.how = "a name given to a namespace cleaner";
      found.proven = ours;
    } else if (statement == Statement::Overload) {
      // `use overload '+' => 'name'`: a method of the package's objects.
      found.how = "a 'use overload' method name";
      found.proven = ours;
    } else if (i >= 2 && i + 1 < tokens.size() && tokens[i - 1].token_type == TokenType::LeftBrace &&
               tokens[i + 1].token_type == TokenType::RightBrace && tokens[i - 2].text == "&") {
      // `&{"name"}`, `\&{"name"}`, `defined &{"name"}`, `goto &{"name"}`:
      // the sub of that name in the package in effect.
      if (literal && !qualifier && current != pkg) return;
      found.how = "a symbolic code reference";
      found.proven = ours;
    } else if (i >= 3 && i + 1 < tokens.size() && tokens[i - 1].token_type == TokenType::LeftParen &&
               tokens[i + 1].token_type == TokenType::RightParen && tokens[i - 2].text == "can" &&
               is_arrow(tokens[i - 3])) {
      // `->can('name')`: the method of the receiver's class.
      found.how = "a method name given to 'can'";
      const std::string_view receiver = i >= 4 ? tokens[i - 4].text : std::string_view();
      const bool own_class = receiver == pkg || (current == pkg && (receiver == "__PACKAGE__" || receiver == "shift" ||
                                                                     receiver == "$self" || receiver == "$class" ||
                                                                     receiver == "$this" || receiver == "$proto"));
      found.proven = literal && (qualifier ? *qualifier == pkg : own_class);
    }
    out.push_back(std::move(found));
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    switch (t.token_type) {
    case TokenType::LeftBrace:
      ++depth;
      continue;
    case TokenType::RightBrace:
      if (depth > 0) --depth;
      while (!hidden.empty() && hidden.back().first >= depth) {
        current = hidden.back().second;
        hidden.pop_back();
      }
      if (statement != Statement::Code && depth < statement_depth) statement = Statement::Code;
      continue;
    case TokenType::Semicolon:
      if (depth <= statement_depth) statement = Statement::Code;
      continue;
    default:
      break;
    }
    if ((t.token_type == TokenType::Keyword || t.token_type == TokenType::Identifier) && starts_statement(i)) {
      if (t.text == "package" && i + 1 < tokens.size() && tokens[i + 1].token_type == TokenType::Identifier) {
        std::size_t next = i + 2;
        if (next < tokens.size() && (tokens[next].token_type == TokenType::Number ||
                                     tokens[next].token_type == TokenType::Version))
          ++next;
        // `package P { ... }` holds to its brace; `package P;` to the end of
        // the block it stands in.
        if (next < tokens.size() && tokens[next].token_type == TokenType::LeftBrace) hidden.emplace_back(depth, current);
        else if (depth > 0) hidden.emplace_back(depth - 1, current);
        current = tokens[i + 1].text;
        continue;
      }
      if (t.text == "use" || t.text == "no" || t.text == "require") {
        const std::string_view module = i + 1 < tokens.size() ? tokens[i + 1].text : std::string_view();
        statement = module == "overload"                                              ? Statement::Overload
                    : module == "namespace::autoclean" || module == "namespace::clean" ? Statement::Cleaner
                                                                                       : Statement::Skipped;
        statement_depth = depth;
        continue;
      }
    }
    // `eval "$match(1)"`: a call of any sub of the package in effect.
    if (statement == Statement::Code && current == pkg && eval_calls_built_name(tokens, i)) {
      out.push_back({t.start, false, "a string eval calling a sub by a name built at run time"});
      continue;
    }
    if (t.token_type == TokenType::Identifier) {
      std::string_view v = t.text;
      if (v.starts_with('@') || v.starts_with('%')) {
        // Exporter's lists, which the rename edits itself.
        const std::size_t cut = v.rfind("::");
        const std::string_view bare = v.substr(cut == std::string_view::npos ? 1 : cut + 2);
        if (bare == "EXPORT" || bare == "EXPORT_OK" || bare == "EXPORT_TAGS" || bare == "EXPORT_FAIL") {
          statement = Statement::Skipped;
          statement_depth = depth;
        }
        continue;
      }
      // `*{"Foo_$x"}`: a glob of a name built at run time.
      if (v.starts_with("*{\"") && v.ends_with("\"}") && v.find(name) == std::string_view::npos &&
          built_name_may_be(v.substr(3, v.size() - 5), name) && !glob_gets_variables(tokens, i)) {
        out.push_back({t.start, false, "a glob named by a name built from a string"});
        continue;
      }
      // `*{"name"}`, one token: the glob of a name written as a string or an expression.
      if (v.starts_with("*{") && v.ends_with('}') && v.find(name) != std::string_view::npos &&
          !glob_gets_variables(tokens, i)) {
        v = v.substr(2, v.size() - 3);
        const std::size_t lead = v.find_first_not_of(" \t\n\r");
        const std::size_t trail = v.find_last_not_of(" \t\n\r");
        if (lead == std::string_view::npos) continue;
        v = v.substr(lead, trail - lead + 1);
        const std::size_t inner = t.start + 2 + lead;
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
          const std::string_view body = v.substr(1, v.size() - 2);
          if (names(body, name))
            judge(i, body, v.front() == '\'' || !has_interpolation(body),
                  inner + 1 + body.size() - name.size(), true);
        } else if (names(v, name)) {
          judge(i, v, true, inner + v.size() - name.size(), true);
        } else {
          // An expression (`*{$class . '::name'}`): what it names is not known.
          for (std::size_t at = v.find(name); at != std::string_view::npos; at = v.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            if ((at > 0 && (name_byte(v[at - 1]) || v[at - 1] == '$' || v[at - 1] == '@' || v[at - 1] == '%')) ||
                (end < v.size() && name_byte(v[end])))
              continue;
            out.push_back({inner + at, false, "a glob named by an expression"});
            break;
          }
        }
      }
      continue;
    }
    if (statement == Statement::Skipped) continue;
    // `\&{"ARRAY_$_"}`, `->can("get_$x")`: a name built at run time.
    if (is_string(t.token_type) && t.text.find(name) == std::string_view::npos && i >= 2 && i + 1 < tokens.size()) {
      const bool code_reference = tokens[i - 1].token_type == TokenType::LeftBrace &&
                                  tokens[i + 1].token_type == TokenType::RightBrace && tokens[i - 2].text == "&";
      const bool can = i >= 3 && tokens[i - 1].token_type == TokenType::LeftParen &&
                       tokens[i + 1].token_type == TokenType::RightParen && tokens[i - 2].text == "can" &&
                       is_arrow(tokens[i - 3]);
      const std::string_view body = string_body(t.text);
      if ((code_reference || can) && interpolates(t, body) && built_name_may_be(body, name))
        out.push_back({t.start, false, "a name built from a string"});
      continue;
    }
    if (t.text.find(name) == std::string_view::npos) continue;
    if (is_string(t.token_type)) {
      if (hash_key(tokens, i) || compared(tokens, i) || event_name(tokens, i)) continue;
      // A message perl prints; the code it interpolates is renamed as code.
      if (!carp_words) carp_words = carp_words_are_carps(tokens);
      if (message_argument(tokens, i, *carp_words)) continue;
      const std::string_view body = string_body(t.text);
      std::string_view word = body;
      if (word.starts_with('&')) word.remove_prefix(1);
      const std::size_t base = t.start + static_cast<std::size_t>(body.data() - t.text.data());
      if (!names(word, name)) {
        // Code in the string calling it (`'Pkg::name($val)'`), which an eval
        // elsewhere may run in any package: never proven, never left behind.
        // The code perl interpolates itself (`"$h{name()}"`) is a call the
        // rename edits.
        const auto interpolated = interpolates(t, body) ? interpolated_code_sites(t.text, name) : std::vector<std::size_t>{};
        for (const auto& [head, at] : code_calls_in_text(body, name)) {
          const std::size_t in_token = static_cast<std::size_t>(body.data() - t.text.data()) + at;
          if (std::binary_search(interpolated.begin(), interpolated.end(), in_token)) continue;
          const auto qualifier = qualifier_of(body.substr(head, at + name.size() - head), name);
          if (qualifier && *qualifier != pkg && *qualifier != "SUPER") continue;
          out.push_back({base + at, false, "a string of code calling it"});
          break;
        }
        continue;
      }
      const std::size_t at = base + body.size() - name.size();
      judge(i, word, !interpolates(t, body), at, false);
    } else if (t.token_type == TokenType::QuoteWords) {
      // `@$self{qw(a b)}`, `delete @{$h}{qw(a b)}`: a slice's keys.
      if (compared(tokens, i) || hash_key(tokens, i)) continue;
      const std::string_view body = string_body(t.text);
      const std::size_t base = t.start + static_cast<std::size_t>(body.data() - t.text.data());
      for (std::size_t p = 0; p < body.size();) {
        while (p < body.size() && blank(body[p])) ++p;
        std::size_t e = p;
        while (e < body.size() && !blank(body[e])) ++e;
        std::string_view word = body.substr(p, e - p);
        if (word.starts_with('&')) word.remove_prefix(1);
        if (!word.empty() && names(word, name)) judge(i, word, true, base + e - name.size(), false);
        p = e;
      }
    }
  }
  return out;
}


std::optional<std::size_t> sub_named_in_comment(std::string_view text, std::string_view name,
                                                std::size_t skip_from, std::size_t skip_to) {
  if (name.empty()) return std::nullopt;
  // Bytes of an identifier, multi-byte letters included: a longer word
  // holding the name is another word.
  const auto word_byte = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_';
  };
  const auto named_in = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
    if (skip_from < skip_to && from >= skip_from && to <= skip_to) return std::nullopt;
    const std::string_view body = text.substr(from, to - from);
    for (std::size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
      const bool starts = at == 0 || !word_byte(body[at - 1]);
      const std::size_t after = at + name.size();
      const bool ends = after >= body.size() || !word_byte(body[after]);
      if (starts && ends) return from + at;
    }
    return std::nullopt;
  };
  // The lexer passes comments and POD over between its tokens: the gaps
  // hold them, and a `#` in a gap outside POD runs to the line's end.
  bool in_pod = false;
  const auto scan_gap = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
    std::size_t p = from;
    while (p < to) {
      const bool line_start = p == 0 || text[p - 1] == '\n' || text[p - 1] == '\r';
      if (line_start && text[p] == '=' && p + 1 < to && std::isalpha(static_cast<unsigned char>(text[p + 1]))) {
        in_pod = text.substr(p, 4) != "=cut";
        p = std::min(to, text.find('\n', p) == std::string_view::npos ? to : text.find('\n', p) + 1);
        continue;
      }
      if (in_pod) {
        const std::size_t eol = text.find('\n', p);
        p = eol == std::string_view::npos || eol >= to ? to : eol + 1;
        continue;
      }
      if (text[p] == '#') {
        std::size_t eol = text.find_first_of("\r\n", p);
        if (eol == std::string_view::npos || eol > to) eol = to;
        if (const auto at = named_in(p, eol)) return at;
        p = eol;
        continue;
      }
      ++p;
    }
    return std::nullopt;
  };
  lexer::PerlLexer lex(text);
  std::optional<lexer::Token> token;
  std::size_t covered = 0;
  while (lex.next_token(token)) {
    const std::size_t start = std::min(token->start, text.size());
    if (start > covered)
      if (const auto at = scan_gap(covered, start)) return at;
    covered = std::max(covered, std::min(token->end, text.size()));
    if (token->token_type == lexer::TokenType::Eof || token->token_type == lexer::TokenType::DataMarker) break;
  }
  return std::nullopt;
}

} // namespace vandrel::ide::rename
