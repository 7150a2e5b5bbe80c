// `PerlLexer::next_token`: the main dispatch (data section, format and heredoc
// hand-offs, trivia, numbers, version strings, words, operators, brackets) and
// the small helpers shared by the scanners in the other lexer files.
// Works on bytes; UTF-8 is decoded only at bytes >= 0x80.
#include "lexer/perl_lexer.hpp"

#include "base/line_breaks.hpp"
#include "base/utf8.hpp"
#include "lexer/scan_detail.hpp"
#include "lexer/unicode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vandrel::lexer {
namespace {

constexpr bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
constexpr bool is_alpha(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
using detail::is_word_byte;
constexpr bool is_line_break(unsigned char b) { return b == '\n' || b == '\r'; }

// ---- Word tables: sorted by byte value, searched within the bucket of the
// first byte by binary search. ----

template <std::size_t N>
struct WordTable {
  std::array<std::string_view, N> words;
  // bucket[b] .. bucket[b + 1]: the words whose first byte is b.
  std::array<std::uint8_t, 257> bucket{};
  // Bit n of lengths[b]: some word starting with b has n bytes (n < 16). Most
  // identifiers are rejected by this test alone.
  std::array<std::uint16_t, 256> lengths{};

  constexpr explicit WordTable(const std::array<std::string_view, N>& w) : words(w) {
    std::size_t i = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      bucket[b] = static_cast<std::uint8_t>(i);
      while (i < N && static_cast<unsigned char>(words[i][0]) == b) ++i;
    }
    bucket[256] = static_cast<std::uint8_t>(N);
    for (const auto& w : words) {
      if (w.size() < 16) lengths[static_cast<unsigned char>(w[0])] |= static_cast<std::uint16_t>(1u << w.size());
    }
  }

  constexpr bool sorted() const {
    for (std::size_t i = 1; i < N; ++i) {
      if (!(words[i - 1] < words[i])) return false;
    }
    return true;
  }

  bool contains(std::string_view w) const {
    if (w.empty() || w.size() >= 16) return false;
    const auto b = static_cast<unsigned char>(w[0]);
    if ((lengths[b] & (1u << w.size())) == 0) return false;
    std::size_t lo = bucket[b];
    std::size_t hi = bucket[b + 1];
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const int c = compare_short(words[mid], w);
      if (c == 0) return true;
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return false;
  }

  // Byte-wise three-way comparison, inline: the words are a few bytes long,
  // where a library call costs more than the comparison.
  static int compare_short(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
};

constexpr WordTable<67> kKeywords({
    "ADJUST", "BEGIN",  "CHECK",   "END",     "INIT",    "UNITCHECK", "and",   "await",   "break",  "catch",
    "class",  "cmp",    "continue", "default", "defer",  "die",       "do",    "else",    "elsif",  "eval",
    "field",  "finally", "for",    "foreach", "format",  "given",     "goto",  "grep",    "if",     "isa",
    "last",   "local",  "m",       "map",     "method",  "my",        "next",  "not",     "or",     "our",
    "package", "print", "q",       "qq",      "qr",      "qw",        "qx",    "redo",    "require", "return",
    "s",      "say",    "sort",    "split",   "state",   "sub",       "tr",    "try",     "undef",  "unless",
    "until",  "use",    "warn",    "when",    "while",   "xor",       "y",
});
static_assert(kKeywords.sorted(), "keyword table must stay sorted by byte value");

constexpr WordTable<40> kTermBuiltins({
    "abs",    "chomp",  "chop",   "chr",    "close",   "defined", "delete",  "each",  "exists", "hex",
    "int",    "join",   "keys",   "lc",     "lcfirst", "length",  "oct",     "open",  "ord",    "pack",
    "print",  "push",   "read",   "ref",    "reverse", "rindex",  "say",     "scalar", "splice", "sprintf",
    "sqrt",   "substr", "tie",    "uc",     "ucfirst", "unpack",  "unshift", "untie", "values", "write",
});
static_assert(kTermBuiltins.sorted(), "builtin table must stay sorted by byte value");

// Keywords after which a term (not an operator) is expected; after the
// declarators and `local` come the variables they take (`my %h` is a hash).
constexpr WordTable<25> kTermKeywords({
    "and", "die",    "do",   "eval",  "for",   "foreach", "given",  "grep",  "if",   "local", "map",  "my", "not",
    "or",  "our",    "return", "sort", "split", "state",  "unless", "until", "warn", "when",  "while", "xor",
});
static_assert(kTermKeywords.sorted(), "term keyword table must stay sorted by byte value");

bool is_quote_op_word(std::string_view w) {
  switch (w.size()) {
  case 1:
    return w[0] == 'm' || w[0] == 'q' || w[0] == 's' || w[0] == 'y';
  case 2:
    return (w[0] == 'q' && (w[1] == 'q' || w[1] == 'w' || w[1] == 'r' || w[1] == 'x')) || w == "tr";
  default:
    return false;
  }
}

// Words before which an apostrophe is the operator's delimiter, not a package separator.
// Words after which "'" opens a string rather than joining a legacy package
// name: the quote operators, and the word operators (`$k eq'x'`).
bool apostrophe_delimits(std::string_view w) {
  return w == "q" || w == "m" || w == "qq" || w == "qr" || w == "qw" || w == "qx" || w == "eq" || w == "ne" ||
         w == "lt" || w == "gt" || w == "le" || w == "ge" || w == "cmp" || w == "x" || w == "and" || w == "or" ||
         w == "xor" || w == "not";
}

bool has_bom(std::string_view s) {
  return s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
         static_cast<unsigned char>(s[2]) == 0xBF;
}

using base::find_line_break;
using base::past_line_break;

constexpr std::array<std::string_view, 9> kPodStarts = {
    "=pod", "=head", "=over", "=item", "=back", "=begin", "=end", "=for", "=encoding",
};

bool starts_pod(std::string_view rest) {
  if (rest.size() < 4) return false;
  for (auto p : kPodStarts) {
    if (rest.substr(0, p.size()) == p) return true;
  }
  return false;
}

// From a POD command at `at`, the offset after the line that starts with
// "=cut" (and its line break), or the end of the input.
std::size_t skip_pod(std::string_view s, std::size_t at) {
  std::size_t p = at;
  for (;;) {
    const std::size_t brk = find_line_break(s, p);
    if (brk >= s.size()) return s.size();
    const std::size_t line = brk + 1;
    if (s.substr(line, 4) == "=cut") return past_line_break(s, find_line_break(s, line));
    p = line;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and simple operations

PerlLexer::PerlLexer(std::string_view input, LexerConfig config) : input_(input), config_(std::move(config)) {}

void PerlLexer::enter_format_body() { mode_ = LexerMode::FormatBody; }

char32_t PerlLexer::char_at(std::size_t at) const {
  if (at >= input_.size()) return 0;
  const auto b = static_cast<unsigned char>(input_[at]);
  if (b < 0x80) return b;
  return base::decode_utf8(input_, at).cp;
}

std::size_t PerlLexer::char_len_at(std::size_t at) const {
  if (at >= input_.size()) return 0;
  if (static_cast<unsigned char>(input_[at]) < 0x80) return 1;
  return base::decode_utf8(input_, at).len;
}

void PerlLexer::advance_char() {
  if (position_ < input_.size() && static_cast<unsigned char>(input_[position_]) < 0x80) {
    ++position_;
  } else {
    position_ += char_len_at(position_);
  }
}

char32_t PerlLexer::char_before(std::size_t at) const {
  if (at == 0 || at > input_.size()) return 0;
  const auto b = static_cast<unsigned char>(input_[at - 1]);
  if (b < 0x80) return b;
  return base::decode_utf8(input_, base::utf8_prev(input_, at)).cp;
}

Token PerlLexer::make_token(TokenType type, std::size_t start) const {
  std::optional<Token> out;
  detail::emit(*this, out, type, start);
  return std::move(*out);
}

Token PerlLexer::make_error(std::string message, std::size_t start) const {
  Token t = make_token(TokenType::Error, start);
  t.message = std::move(message);
  return t;
}

bool PerlLexer::consume_newline() {
  if (position_ >= input_.size()) return false;
  const char b = input_[position_];
  if (b != '\n' && b != '\r') return false;
  position_ = past_line_break(input_, position_);
  at_line_start_ = true;
  line_start_ = position_;
  return true;
}

std::pair<std::optional<char32_t>, std::optional<char32_t>> PerlLexer::peek_nonspace_and_following() const {
  std::size_t p = position_;
  while (p < input_.size()) {
    const char32_t c = char_at(p);
    const std::size_t len = char_len_at(p);
    if (!is_unicode_whitespace(c)) {
      std::optional<char32_t> following;
      if (p + len < input_.size()) following = char_at(p + len);
      return {c, following};
    }
    p += len;
  }
  return {};
}

bool PerlLexer::apostrophe_starts_legacy_package_segment(std::size_t offset) const {
  if (offset + 1 >= input_.size()) return false;
  return is_perl_identifier_start(char_at(offset + 1));
}

bool is_compound_operator(char32_t first, char32_t second) {
  if (first >= 0x80 || second >= 0x80) return false;
  if (second == '=') {
    switch (first) {
    case '!': case '%': case '&': case '*': case '+': case '-': case '.':
    case '/': case '<': case '=': case '>': case '^': case '|':
      return true;
    default:
      break;
    }
  }
  switch (first) {
  case '&': return second == '&';
  case '|': return second == '|';
  case '*': return second == '*';
  case '+': return second == '+';
  case '-': return second == '-' || second == '>';
  case '<': return second == '<';
  case '>': return second == '>';
  case '.': return second == '.';
  case ':': return second == ':';
  case '=': return second == '>' || second == '~';
  case '!': return second == '~';
  case '~': return second == '~';
  default: return false;
  }
}

std::string_view token_type_name(TokenType t) {
  static constexpr std::array<std::string_view, kTokenTypeCount> kNames = {
      "Division",    "RegexMatch",   "Substitution", "Transliteration", "QuoteRegex",  "StringLiteral",
      "QuoteSingle", "QuoteDouble",  "QuoteWords",   "QuoteCommand",    "InterpolatedString",
      "HeredocStart", "HeredocBody", "FormatBody",   "Version",         "Pod",         "DataMarker",
      "DataBody",    "UnknownRest",  "Identifier",   "Number",          "Operator",    "Keyword",
      "LeftParen",   "RightParen",   "LeftBracket",  "RightBracket",    "LeftBrace",   "RightBrace",
      "Semicolon",   "Comma",        "Reserved",     "Arrow",           "FatArrow",    "Whitespace",
      "Newline",     "Comment",      "Eof",          "Error",
  };
  const auto i = static_cast<std::size_t>(t);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

// Digits and "_" from `p`; returns the end of the run and whether it held a digit.
std::size_t scan_digits(std::string_view s, std::size_t p, bool& saw_digit) {
  while (p < s.size()) {
    const auto b = static_cast<unsigned char>(s[p]);
    if (is_digit(b)) {
      saw_digit = true;
    } else if (b != '_') {
      break;
    }
    ++p;
  }
  return p;
}

// An exponent at `p` ("e", optional sign, digits and "_" with at least one
// digit); returns its end, or `p` when there is none.
std::size_t scan_exponent(std::string_view s, std::size_t p) {
  if (p >= s.size() || (s[p] != 'e' && s[p] != 'E')) return p;
  std::size_t q = p + 1;
  if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
  bool digit = false;
  const std::size_t end = scan_digits(s, q, digit);
  return digit ? end : p;
}

// Characters after which a "." still belongs to the number before it ("1." then
// an operator or a closing bracket).
bool dot_continues_number(unsigned char after) {
  if (is_digit(after) || after <= 0x20) return true;
  switch (after) {
  case '!': case '%': case '&': case ')': case '*': case '+': case ',': case '-': case '/': case ';':
  case '<': case '=': case '>': case 'E': case ']': case '^': case 'e': case '|': case '}': case '~':
    return true;
  default:
    return false;
  }
}

using detail::emit;

void lex_decimal_fraction(PerlLexer& lx, std::size_t start, std::optional<Token>& out) {
  std::size_t p = start;
  if (p < lx.input_.size() && lx.input_[p] == '.') ++p;
  bool digit = false;
  p = scan_digits(lx.input_, p, digit);
  lx.position_ = scan_exponent(lx.input_, p);
  lx.mode_ = LexerMode::ExpectOperator;
  emit(lx, out, TokenType::Number, start);
}

} // namespace

std::optional<Token> PerlLexer::parse_decimal_number(std::size_t start) {
  std::optional<Token> out;
  lex_decimal_fraction(*this, start, out);
  return out;
}

namespace {

void lex_number(PerlLexer& lx, std::optional<Token>& out) {
  const std::string_view s = lx.input_;
  const std::size_t start = lx.position_;
  const auto next = start + 1 < s.size() ? static_cast<unsigned char>(s[start + 1]) : 0;
  if (s[start] == '0' && ((next | 0x20) == 'x' || (next | 0x20) == 'b' || (next | 0x20) == 'o')) {
    const char radix = static_cast<char>(next | 0x20);
    std::size_t p = start + 2;
    bool any = false;
    while (p < s.size()) {
      const auto b = static_cast<unsigned char>(s[p]);
      bool ok = false;
      if (radix == 'x') {
        ok = is_digit(b) || ((b | 0x20) >= 'a' && (b | 0x20) <= 'f');
      } else if (radix == 'b') {
        ok = b == '0' || b == '1';
      } else {
        ok = b >= '0' && b <= '7';
      }
      if (ok) {
        any = true;
      } else if (b != '_') {
        break;
      }
      ++p;
    }
    lx.position_ = p;
    if (!any) {
      const char* msg = radix == 'x'   ? "No digits found for hexadecimal literal"
                        : radix == 'b' ? "No digits found for binary literal"
                                       : "No digits found for octal literal";
      emit(lx, out, TokenType::Error, start);
      out->message = msg;
      return;
    }
    lx.mode_ = LexerMode::ExpectOperator;
    emit(lx, out, TokenType::Number, start);
    return;
  }

  bool digit = false;
  std::size_t p = scan_digits(s, start, digit);
  if (p < s.size() && s[p] == '.') {
    if (p + 1 >= s.size() || dot_continues_number(static_cast<unsigned char>(s[p + 1]))) {
      p = scan_digits(s, p + 1, digit);
    }
  }
  lx.position_ = scan_exponent(s, p);
  lx.mode_ = LexerMode::ExpectOperator;
  emit(lx, out, TokenType::Number, start);
}

// "v5.36.0"; false when the digits run on into a word ("v1x").
bool lex_version(PerlLexer& lx, std::optional<Token>& out) {
  const std::string_view s = lx.input_;
  const std::size_t start = lx.position_;
  // Right after a sigil the word is a name: `my %v12` (the sigil arrives
  // alone where an operator was expected).
  if (start > 0 && std::string_view("%@$&*").find(s[start - 1]) != std::string_view::npos) return false;
  std::size_t p = start + 1;
  while (p < s.size() && is_digit(static_cast<unsigned char>(s[p]))) ++p;
  while (p + 1 < s.size() && s[p] == '.' && is_digit(static_cast<unsigned char>(s[p + 1]))) {
    p += 2;
    while (p < s.size() && is_digit(static_cast<unsigned char>(s[p]))) ++p;
  }
  if (p < s.size()) {
    const auto b = static_cast<unsigned char>(s[p]);
    if (b == '_' || is_alpha(b)) return false;
    if (b >= 0x80 && is_perl_identifier_continue(lx.char_at(p))) return false;
  }
  // `v12 => ...`: a plain word before a fat comma is a hash key, not a
  // version string.
  std::size_t q = p;
  while (q < s.size() && (s[q] == ' ' || s[q] == '\t')) ++q;
  if (q + 1 < s.size() && s[q] == '=' && s[q + 1] == '>' && s.substr(start, p - start).find('.') == std::string_view::npos)
    return false;
  lx.position_ = p;
  lx.mode_ = LexerMode::ExpectOperator;
  emit(lx, out, TokenType::Version, start);
  return true;
}

// ---------------------------------------------------------------------------
// Words

} // namespace

std::size_t detail::scan_word_chars(const PerlLexer& lx, std::size_t p) {
  const std::string_view s = lx.input_;
  while (p < s.size()) {
    const auto b = static_cast<unsigned char>(s[p]);
    if (is_word_byte(b)) {
      ++p;
    } else if (b >= 0x80) {
      const auto ch = base::decode_utf8(s, p);
      if (!is_perl_identifier_continue(ch.cp)) break;
      p += ch.len;
    } else {
      break;
    }
  }
  return p;
}

namespace {

using detail::scan_word_chars;

// One name segment from `p`, with old-style "'" package separators joined.
std::size_t scan_name_segment(const PerlLexer& lx, std::size_t word_start, std::size_t p, bool quote_exception) {
  const std::string_view s = lx.input_;
  for (;;) {
    p = scan_word_chars(lx, p);
    if (p >= s.size() || s[p] != '\'') return p;
    if (quote_exception && apostrophe_delimits(s.substr(word_start, p - word_start))) return p;
    if (!lx.apostrophe_starts_legacy_package_segment(p)) return p;
    ++p;
  }
}

bool is_identifier_start_at(const PerlLexer& lx, std::size_t p) {
  if (p >= lx.input_.size()) return false;
  const auto b = static_cast<unsigned char>(lx.input_[p]);
  if (b < 0x80) return is_alpha(b) || b == '_';
  return is_perl_identifier_start(lx.char_at(p));
}

// `__END__` / `__DATA__` alone on its line (spaces and tabs may follow).
bool try_data_marker(PerlLexer& lx, std::string_view word, std::size_t start, std::optional<Token>& out) {
  if (word != "__END__" && word != "__DATA__") return false;
  if (!lx.pending_heredocs_.empty() || !lx.at_line_start_) return false;
  if (lx.mode_ != LexerMode::ExpectTerm && lx.mode_ != LexerMode::ExpectOperator &&
      lx.mode_ != LexerMode::ExpectQuoteDelimiter) {
    return false;
  }
  const std::string_view s = lx.input_;
  std::size_t p = lx.position_;
  while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  // `__DATA__  ## note`: perl ignores the rest of the marker's line.
  if (p < s.size() && s[p] == '#') p = find_line_break(s, p);
  if (p < s.size() && !is_line_break(static_cast<unsigned char>(s[p]))) return false;
  lx.position_ = p;
  lx.consume_newline();
  lx.mode_ = LexerMode::DataSection;
  emit(lx, out, TokenType::DataMarker, start);
  out->text = word; // the span includes the line break, the text does not
  return true;
}

void lex_word(PerlLexer& lx, std::optional<Token>& out) {
  const std::size_t start = lx.position_;
  // Only `s'`, `y'` and `tr'` can take this route: skip the call for other words.
  const char first = lx.input_[start];
  if (first == 's' || first == 'y' || first == 't') {
    out = lx.try_apostrophe_quote_form(start);
    if (out) return;
    lx.position_ = start;
  }

  const std::string_view s = lx.input_;
  std::size_t p = scan_name_segment(lx, start, start, /*quote_exception=*/true);
  if (lx.config_.max_lookahead != 0) {
    while (p + 1 < s.size() && s[p] == ':' && s[p + 1] == ':') {
      p += 2;
      if (!is_identifier_start_at(lx, p)) break; // "Foo::" keeps its "::"
      p = scan_name_segment(lx, start, p, /*quote_exception=*/false);
    }
  }
  lx.position_ = p;
  const std::string_view word = s.substr(start, p - start);

  if (try_data_marker(lx, word, start, out)) return;

  if (word == "s" || word == "y" || word == "tr") {
    out = lx.try_substitution_word(word, start);
    if (out) return;
    lx.position_ = p;
  }

  if (kKeywords.contains(word)) {
    if (lx.after_arrow_) {
      // `$obj->not // []`: after an arrow a keyword names a method.
      lx.mode_ = LexerMode::ExpectOperator;
    } else if (kTermKeywords.contains(word)) {
      lx.mode_ = LexerMode::ExpectTerm;
    } else if (word == "sub" || word == "method") {
      lx.expect_signature_ = true;
      lx.mode_ = LexerMode::ExpectTerm;
    } else if (word == "format") {
      // Mode unchanged: `format` may head a declaration or be a hash key.
    } else {
      if (is_quote_op_word(word)) {
        out = lx.try_quote_operator_word(word, start);
        if (out) {
          if (out->token_type == TokenType::Identifier) {
            lx.after_arrow_ = false;
            lx.subscript_follows_ = false;
          }
          return;
        }
        lx.position_ = p;
      }
      lx.mode_ = kTermBuiltins.contains(word) ? LexerMode::ExpectTerm : LexerMode::ExpectOperator;
    }
    lx.after_arrow_ = false;
    lx.subscript_follows_ = false;
    emit(lx, out, TokenType::Keyword, start);
    return;
  }

  bool term = kTermBuiltins.contains(word);
  if (!term && lx.config_.term_functions && !lx.config_.term_functions->empty()) {
    term = lx.config_.term_functions->count(std::string(word)) != 0;
  }
  lx.mode_ = term ? LexerMode::ExpectTerm : LexerMode::ExpectOperator;
  lx.after_arrow_ = false;
  lx.subscript_follows_ = false;
  emit(lx, out, TokenType::Identifier, start);
}

// `f(name <<'EOT', ...)`: after a bare word (a function called without
// parentheses, not a variable or a method name) a quoted label makes "<<" a
// heredoc, even where an operator would be expected.
bool quoted_heredoc_after_bareword(std::string_view s, std::size_t at) {
  if (at + 2 >= s.size() || (s[at + 2] != '\'' && s[at + 2] != '"')) return false;
  std::size_t q = at;
  while (q > 0 && (s[q - 1] == ' ' || s[q - 1] == '\t')) --q;
  const std::size_t word_end = q;
  while (q > 0 && is_word_byte(static_cast<unsigned char>(s[q - 1]))) --q;
  if (q == word_end || is_digit(static_cast<unsigned char>(s[q]))) return false;
  if (q == 0) return true;
  const char before = s[q - 1];
  return before != '$' && before != '@' && before != '%' && before != '&' && before != '*' && before != '>' &&
         before != ':' && before != '#' && before != '{';
}

// `$x<<E`, `f()<<E`, `1<<E`, `$o->m<<E`: a "<<" glued to the term before it
// shifts. Perl reads a heredoc only where a term is expected. A "}" is left
// alone: it may close a subscript or a print's handle block; a blank before
// "<<" keeps the heredoc too.
bool glued_shift(std::string_view s, std::size_t at) {
  if (at == 0) return false;
  const auto before = static_cast<unsigned char>(s[at - 1]);
  if (before == ')' || before == ']') return true;
  if (!is_word_byte(before) && before < 0x80) return false;
  std::size_t q = at;
  while (q > 0) {
    const auto b = static_cast<unsigned char>(s[q - 1]);
    if (is_word_byte(b) || b >= 0x80) {
      --q;
    } else if (b == ':' && q >= 2 && s[q - 2] == ':') {
      q -= 2;
    } else {
      break;
    }
  }
  if (q > 0) {
    const char sigil = s[q - 1];
    if (sigil == '$' || sigil == '@' || sigil == '%' || sigil == '&' || sigil == '#' || sigil == '>') return true;
  }
  if (is_digit(static_cast<unsigned char>(s[q]))) return true;
  // A bareword: perl shifts after a word it knows as no sub but starts a
  // heredoc after a sub, imported ones included (`croak<<EOT`), which this
  // cannot tell; real code writes the heredoc. Only words that are always
  // terms shift.
  const std::string_view word = s.substr(q, at - q);
  return word == "__PACKAGE__" || word == "__FILE__" || word == "__LINE__";
}

// `print(CONFIG <<END_OF_CONFIG)`: after the filehandle that opens a
// parenthesised print, printf or say, "<<" and a label start a heredoc as
// they do without the parenthesis.
bool heredoc_after_print_handle(std::string_view s, std::size_t at) {
  if (at + 2 >= s.size() || !(is_word_byte(static_cast<unsigned char>(s[at + 2])) || s[at + 2] == '\'' ||
                               s[at + 2] == '"' || s[at + 2] == '~'))
    return false;
  std::size_t q = at;
  const auto skip_blanks = [&] {
    while (q > 0 && (s[q - 1] == ' ' || s[q - 1] == '\t')) --q;
  };
  skip_blanks();
  const std::size_t handle_end = q;
  while (q > 0 && is_word_byte(static_cast<unsigned char>(s[q - 1]))) --q;
  if (q == handle_end || is_digit(static_cast<unsigned char>(s[q]))) return false;
  skip_blanks();
  if (q == 0 || s[q - 1] != '(') return false;
  --q;
  skip_blanks();
  const std::size_t word_end = q;
  while (q > 0 && is_word_byte(static_cast<unsigned char>(s[q - 1]))) --q;
  const std::string_view word = s.substr(q, word_end - q);
  if (q > 0 && (s[q - 1] == '$' || s[q - 1] == '>' || s[q - 1] == ':')) return false;
  return word == "print" || word == "printf" || word == "say";
}

// ---------------------------------------------------------------------------
// Operators (without "/" and ".", which have rules of their own)

void lex_operator(PerlLexer& lx, std::optional<Token>& out) {
  const std::string_view s = lx.input_;
  const std::size_t start = lx.position_;
  const auto first = static_cast<unsigned char>(s[start]);
  std::size_t p = start + 1;
  if (p < s.size() && is_compound_operator(first, static_cast<unsigned char>(s[p]))) {
    const auto second = static_cast<unsigned char>(s[p]);
    ++p;
    const bool assignable = (first == second) && (first == '&' || first == '|' || first == '*' || first == '<' ||
                                                   first == '>');
    if (p < s.size()) {
      if (assignable && s[p] == '=') {
        ++p;
      } else if (first == '<' && second == '=' && s[p] == '>') {
        ++p;
      }
    }
  }
  lx.position_ = p;
  const std::string_view text = s.substr(start, p - start);
  const bool postfix = lx.mode_ == LexerMode::ExpectOperator && (text == "++" || text == "--");
  // A "<" where a term is expected opens a readline or glob (`<STDIN>`,
  // `<$fh>`, `<*.c>`); its ">" on the same line ends a term, so that
  // `<STDIN> // ''` reads "//" as an operator, not as a pattern.
  const bool closes_angle_input = text == ">" && start == lx.angle_input_close_;
  if (text == "<" && lx.mode_ == LexerMode::ExpectTerm) {
    const std::size_t line_end = std::min(s.find('\n', p), s.size());
    const std::size_t close = s.find('>', p);
    lx.angle_input_close_ = close < line_end ? close : std::string_view::npos;
  } else if (closes_angle_input) {
    lx.angle_input_close_ = std::string_view::npos;
  }
  lx.expect_signature_ = false;
  lx.subscript_follows_ = false;
  lx.after_arrow_ = text == "->";
  if (closes_angle_input) lx.mode_ = LexerMode::ExpectOperator;
  else if (!postfix) lx.mode_ = LexerMode::ExpectTerm;
  emit(lx, out, TokenType::Operator, start);
}

void lex_dot(PerlLexer& lx, std::optional<Token>& out) {
  const std::string_view s = lx.input_;
  const std::size_t start = lx.position_;
  if (lx.mode_ != LexerMode::ExpectOperator && lx.config_.max_lookahead != 0 && start + 1 < s.size() &&
      is_digit(static_cast<unsigned char>(s[start + 1]))) {
    lex_decimal_fraction(lx, start, out);
    return;
  }
  std::size_t p = start + 1;
  if (p < s.size() && s[p] == '.') {
    ++p;
    if (p < s.size() && s[p] == '.') ++p;
  } else if (p < s.size() && s[p] == '=') {
    ++p;
  }
  lx.position_ = p;
  lx.expect_signature_ = false;
  lx.subscript_follows_ = false;
  lx.after_arrow_ = false;
  lx.mode_ = LexerMode::ExpectTerm;
  emit(lx, out, TokenType::Operator, start);
}

// A "/" that begins its line right after a block's closing brace (`}` and
// then only white space, a line break among it) starts a statement, so it
// is a pattern (`}\n/^\s*;/ and last;`), as perl reads it. A subscript's
// brace is not a block's: `$h{x}\n/ 2` stays a division.
bool starts_statement_after_block(const PerlLexer& lx, std::size_t slash) {
  if (lx.mode_ != LexerMode::ExpectOperator || lx.subscript_follows_) return false;
  const std::string_view s = lx.input_;
  bool line_break = false;
  std::size_t p = slash;
  while (p > 0) {
    const char c = s[p - 1];
    if (c == '\n') {
      line_break = true;
      // A line holding only a comment stands between too (`}\n# note\n/x/`).
      std::size_t line = p - 1;
      while (line > 0 && s[line - 1] != '\n') --line;
      std::size_t q = line;
      while (q < p - 1 && (s[q] == ' ' || s[q] == '\t')) ++q;
      if (q < p - 1 && s[q] == '#' && line > 0) {
        p = line;
        continue;
      }
    } else if (c != ' ' && c != '\t' && c != '\r') {
      break;
    }
    --p;
  }
  return line_break && p > 0 && s[p - 1] == '}';
}

// "/" where an operator is expected: "//=", "//", "/=" or a division.
void lex_slash_operator(PerlLexer& lx, std::optional<Token>& out) {
  const std::string_view s = lx.input_;
  const std::size_t start = lx.position_;
  std::size_t p = start + 1;
  TokenType type = TokenType::Operator;
  if (p < s.size() && s[p] == '/') {
    ++p;
    if (p < s.size() && s[p] == '=') ++p;
  } else if (p < s.size() && s[p] == '=') {
    ++p;
  } else {
    type = TokenType::Division;
  }
  lx.position_ = p;
  lx.mode_ = LexerMode::ExpectTerm;
  emit(lx, out, type, start);
}

// ---------------------------------------------------------------------------
// Trivia: white space, line breaks, comments, POD

void skip_trivia(PerlLexer& lx) {
  if (lx.position_ != 0 && lx.position_ != lx.line_start_) lx.at_line_start_ = false;
  const std::string_view s = lx.input_;
  const std::size_t n = s.size();
  std::size_t p = lx.position_;
  while (p < n) {
    const auto b = static_cast<unsigned char>(s[p]);
    // Most calls find a space or a token right away; test those first so the
    // common path takes no indirect jump.
    if (b == ' ') {
      do ++p;
      while (p < n && s[p] == ' ');
      continue;
    }
    if (b > ' ' && b < 0x80 && b != '#' && b != '=') break;
    switch (b) {
    case '\t':
    case '\v':
    case '\f':
      do ++p;
      while (p < n && (s[p] == '\t' || s[p] == '\v' || s[p] == '\f'));
      continue;
    case '\n':
    case '\r':
      p = past_line_break(s, p);
      lx.at_line_start_ = true;
      lx.line_start_ = p;
      for (auto& heredoc : lx.pending_heredocs_) {
        if (heredoc.body_start == 0) {
          // A heredoc body starts here: stop, so that blank lines, comment
          // and POD lookalikes and indentation inside the body are read as
          // body text and a later line break is not taken as a second start.
          heredoc.body_start = p;
          lx.position_ = p;
          return;
        }
      }
      continue;
    case '#':
      if (lx.mode_ == LexerMode::ExpectQuoteDelimiter) break;
      p = find_line_break(s, p + 1);
      continue;
    case '=': {
      // A physical line start; also just after a leading byte-order mark, so
      // that a file may open with POD whatever its encoding signature.
      const bool line_start = p == 0 || is_line_break(static_cast<unsigned char>(s[p - 1])) ||
                              (p == 3 && lx.config_.max_lookahead >= 2 && has_bom(s));
      if (!line_start) break;
      // perl starts POD at any `=word` line where a statement may begin
      // (`=cut` alone, `=method` of documentation tools); where a term is
      // expected `=` cannot be an operator, so the wider rule is safe there.
      // After a block's closing brace a statement may begin as well.
      bool statement_start = lx.mode_ == LexerMode::ExpectTerm;
      if (!statement_start && !lx.subscript_follows_) {
        std::size_t q = p;
        while (q > 0 && (s[q - 1] == ' ' || s[q - 1] == '\t' || is_line_break(static_cast<unsigned char>(s[q - 1]))))
          --q;
        statement_start = q > 0 && s[q - 1] == '}';
      }
      const bool any_command = statement_start && p + 1 < s.size() &&
                               ((s[p + 1] >= 'a' && s[p + 1] <= 'z') || (s[p + 1] >= 'A' && s[p + 1] <= 'Z'));
      if (!any_command && !starts_pod(s.substr(p))) break;
      p = skip_pod(s, p);
      continue;
    }
    default:
      if (b >= 0x80) {
        const auto ch = base::decode_utf8(s, p);
        if (is_unicode_whitespace(ch.cp)) {
          p += ch.len;
          continue;
        }
      }
      break;
    }
    break;
  }
  lx.position_ = p;
}

bool heredoc_body_due(const PerlLexer& lx) {
  if (lx.pending_heredocs_.empty()) return false;
  const std::size_t body = lx.pending_heredocs_.front().body_start;
  return body != 0 && body <= lx.position_ && lx.position_ < lx.input_.size();
}

// ---------------------------------------------------------------------------
// Delimiters: brackets, separators and the pending quote operator's delimiter

bool lex_delimiter(PerlLexer& lx, std::optional<Token>& out) {
  if (lx.at_end()) return false;
  const std::size_t start = lx.position_;
  if (lx.mode_ == LexerMode::ExpectQuoteDelimiter && lx.pending_quote_op_) {
    const char32_t c = lx.current_char();
    if (c == ' ' || (c >= 9 && c <= 13) || is_unicode_alphanumeric(c)) return false;
    lx.advance_char();
    lx.quote_delimiter_ = c;
    out = lx.parse_quote_operator(c);
    return out.has_value();
  }
  TokenType type;
  LexerMode next_mode = LexerMode::ExpectTerm;
  switch (lx.input_[start]) {
  case '(':
    if (lx.expect_signature_) {
      lx.expect_signature_ = false;
      lx.in_signature_ = true;
      lx.signature_paren_depth_ = 1;
    } else if (lx.in_signature_) {
      ++lx.signature_paren_depth_;
    }
    ++lx.paren_depth_;
    // `$code->(qq(...))`: inside the call's parenthesis come arguments.
    lx.after_arrow_ = false;
    lx.subscript_follows_ = false;
    type = TokenType::LeftParen;
    break;
  case ')':
    if (lx.in_signature_ && lx.signature_paren_depth_ > 0) {
      if (--lx.signature_paren_depth_ == 0) lx.in_signature_ = false;
    }
    lx.after_arrow_ = false;
    lx.subscript_follows_ = false;
    if (lx.paren_depth_ > 0) --lx.paren_depth_;
    type = TokenType::RightParen;
    next_mode = LexerMode::ExpectOperator;
    break;
  case '[':
    lx.subscript_follows_ = false;
    type = TokenType::LeftBracket;
    break;
  case ']':
    lx.subscript_follows_ = true;
    type = TokenType::RightBracket;
    next_mode = LexerMode::ExpectOperator;
    break;
  case '{':
    lx.expect_signature_ = false;
    // `$h{...}`, `$h[0]{...}` and `$r->{...}`: a subscript's braces.
    if ((lx.subscript_follows_ || lx.after_arrow_) && lx.subscript_brace_depth_ != static_cast<std::size_t>(-1)) {
      ++lx.subscript_brace_depth_;
    }
    lx.subscript_follows_ = false;
    type = TokenType::LeftBrace;
    break;
  case '}':
    lx.after_arrow_ = false;
    if (lx.subscript_brace_depth_ > 0) {
      --lx.subscript_brace_depth_;
      lx.subscript_follows_ = true;
    } else {
      lx.subscript_follows_ = false;
    }
    type = TokenType::RightBrace;
    next_mode = LexerMode::ExpectOperator;
    break;
  case ';':
    lx.expect_signature_ = false;
    lx.after_arrow_ = false;
    lx.subscript_follows_ = false;
    type = TokenType::Semicolon;
    break;
  case ',':
    lx.subscript_follows_ = false;
    type = TokenType::Comma;
    break;
  case '#':
    if (lx.mode_ != LexerMode::ExpectQuoteDelimiter) return false;
    type = TokenType::Operator;
    break;
  default:
    return false;
  }
  ++lx.position_;
  lx.mode_ = next_mode;
  emit(lx, out, type, start);
  return true;
}

// ---------------------------------------------------------------------------
// Reads the next pending heredoc body into `out`; false when it yielded no
// token. A body passed over silently that made no progress is dropped, so
// the caller never spins on it.
bool next_heredoc_body(PerlLexer& lx, std::optional<Token>& out) {
  const std::size_t before = lx.position_;
  const std::size_t pending = lx.pending_heredocs_.size();
  out = lx.read_heredoc_body();
  if (out) return true;
  if (lx.position_ == before && lx.pending_heredocs_.size() == pending && !lx.pending_heredocs_.empty())
    lx.pending_heredocs_.pop_front();
  return false;
}

// The dispatch. Leaves `out` empty only where `next_token` yields nothing,
// whether or not it held a token on entry.

void lex_next(PerlLexer& lx, std::optional<Token>& out) {
  const std::string_view s = lx.input_;
  // Cursor repair and byte-order mark.
  if (lx.position_ > s.size()) lx.position_ = s.size();
  if (lx.position_ == 0 && lx.config_.max_lookahead >= 2 && has_bom(s)) {
    lx.position_ = 3;
    lx.line_start_ = 3;
  }
  while (lx.position_ < s.size() && base::is_utf8_continuation(static_cast<unsigned char>(s[lx.position_]))) {
    ++lx.position_;
  }

  for (;;) {
    if (lx.mode_ == LexerMode::DataSection) {
      lx.mode_ = LexerMode::ExpectTerm;
      const std::size_t start = lx.position_;
      if (lx.at_end()) {
        lx.eof_emitted_ = true;
        emit(lx, out, TokenType::Eof, start);
        return;
      }
      lx.position_ = s.size();
      emit(lx, out, TokenType::DataBody, start);
      return;
    }

    if (lx.mode_ == LexerMode::FormatBody) {
      // Bodies of heredocs left open on the format's line come first, as in
      // perl: the format's lines start after the last of them.
      if (!lx.pending_heredocs_.empty()) {
        std::size_t& body = lx.pending_heredocs_.front().body_start;
        if (body == 0) {
          body = past_line_break(s, find_line_break(s, lx.position_));
          lx.position_ = body;
        }
        if (body >= s.size()) {
          lx.pending_heredocs_.clear();
        } else {
          if (next_heredoc_body(lx, out)) return;
          continue;
        }
      }
      out = lx.read_format_body();
      return;
    }

    if (heredoc_body_due(lx)) {
      if (next_heredoc_body(lx, out)) return;
      continue;
    }

    skip_trivia(lx);

    if (!lx.pending_heredocs_.empty()) {
      if (heredoc_body_due(lx)) continue;
      if (lx.at_end()) lx.pending_heredocs_.clear();
    }
    if (lx.at_end()) {
      if (lx.eof_emitted_) {
        out.reset();
        return;
      }
      lx.eof_emitted_ = true;
      emit(lx, out, TokenType::Eof, lx.position_);
      return;
    }

    const std::size_t start = lx.position_;
    const auto b = static_cast<unsigned char>(s[start]);
    const auto b1 = start + 1 < s.size() ? static_cast<unsigned char>(s[start + 1]) : 0;

    // Heredoc introducer.
    if (b == '<' && b1 == '<' && lx.config_.max_lookahead != 0 &&
        !(lx.mode_ == LexerMode::ExpectOperator && glued_shift(s, start)) &&
        (!(lx.mode_ == LexerMode::ExpectOperator && lx.paren_depth_ != 0) || quoted_heredoc_after_bareword(s, start) ||
         heredoc_after_print_handle(s, start))) {
      out = lx.try_heredoc_introducer();
      if (out) return;
      lx.position_ = start;
    }

    // Strings and variables.
    if (b == '"' || b == '\'' || b == '`') {
      if (detail::lex_string(lx, out)) return;
    } else if (b == '$' || b == '@' || b == '%' || b == '*') {
      if (detail::lex_variable(lx, out)) return;
    }

    if (is_digit(b)) {
      lex_number(lx, out);
      return;
    }

    if (b == 'v' && is_digit(b1) && lex_version(lx, out)) return;

    if (is_alpha(b) || b == '_' || (b >= 0x80 && is_perl_identifier_start(lx.char_at(start)))) {
      lex_word(lx, out);
      return;
    }

    // A quote-like operator still waiting for its delimiter.
    if (lx.mode_ == LexerMode::ExpectQuoteDelimiter && lx.pending_quote_op_) {
      if (lex_delimiter(lx, out)) return;
      lx.pending_quote_op_.reset();
      lx.mode_ = LexerMode::ExpectOperator;
      continue;
    }

    switch (b) {
    case '!': case '%': case '&': case '*': case '+': case '-': case ':': case '<':
    case '=': case '>': case '?': case '\\': case '^': case '|': case '~':
      lex_operator(lx, out);
      return;
    case '.':
      lex_dot(lx, out);
      return;
    case '/':
      if (lx.mode_ != LexerMode::ExpectTerm && !starts_statement_after_block(lx, start)) {
        lex_slash_operator(lx, out);
        return;
      }
      out = lx.parse_regex(start);
      if (out) return;
      // An unterminated pattern (often a division perl would reject too,
      // as in `length / 2`): an error for the rest of its line, so the
      // following lines are still lexed rather than lost.
      // The search for a terminator read to the end of the input, so a
      // later edit anywhere can close it; the state says so.
      lx.position_ = find_line_break(lx.input_, start);
      if (lx.read_to_end_at_ == std::string_view::npos) lx.read_to_end_at_ = start;
      emit(lx, out, TokenType::Error, start);
      out->message = "Search pattern not terminated";
      return;
    default:
      break;
    }

    if (lex_delimiter(lx, out)) return;
    if (lx.at_end()) {
      out.reset();
      return;
    }

    // A character that starts no token.
    const std::size_t bad = lx.position_;
    lx.advance_char();
    emit(lx, out, TokenType::Error, bad);
    out->message = "Unexpected character";
    return;
  }
}

} // namespace

std::optional<Token> PerlLexer::try_delimiter() {
  std::optional<Token> out;
  lex_delimiter(*this, out);
  return out;
}

bool PerlLexer::next_token(std::optional<Token>& slot) {
  if (!slot) slot.emplace();
  lex_next(*this, slot);
  return slot.has_value();
}

std::optional<Token> PerlLexer::next_token() {
  // Made engaged: an empty optional token is zeroed whole, over a hundred
  // bytes per call, where a default token is a few stores. The dispatch
  // empties it on the paths that yield nothing.
  std::optional<Token> out(std::in_place);
  lex_next(*this, out);
  return out;
}

} // namespace vandrel::lexer
