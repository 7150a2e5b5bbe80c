// Quote-like operators (q qq qw qx qr m, and the recognition of s tr y) and
// bare `/.../` patterns: deciding when a word or "/" starts one, and scanning
// delimited bodies. Every form becomes one token holding its exact source text.
#include "lexer/perl_lexer.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/scan_detail.hpp"
#include "lexer/unicode.hpp"

#include <string>

namespace vandrel::lexer {

namespace {

using base::append_utf8;

// What follows a word: the character right after it (`c`), the first
// non-white-space character from there (`d`) and the one after `d` (`e`).
struct Following {
  bool spaced = false; // white space separates the word from `d`
  char32_t d = 0;
  char32_t e = 0; // 0 at the end of the input
};

} // namespace

namespace quote_handler {

bool is_quote_operator(std::string_view word) {
  if (word.size() == 1) {
    const char c = word[0];
    return c == 'm' || c == 'q' || c == 's' || c == 'y';
  }
  if (word.size() == 2) {
    return word == "qq" || word == "qw" || word == "qr" || word == "qx" || word == "tr";
  }
  return false;
}

} // namespace quote_handler

bool PerlLexer::is_quote_delim(char32_t c) { return !detail::is_ascii_alnum(c) && !detail::is_quote_space(c); }

namespace {

// Looks past the word whose end is the cursor. Nothing when the input ends
// before a non-white-space character.
std::optional<Following> look_past_word(const PerlLexer& lx) {
  std::size_t at = lx.position_;
  if (at >= lx.input_.size()) return std::nullopt;
  Following f;
  while (at < lx.input_.size()) {
    const auto ch = base::decode_utf8(lx.input_, at);
    if (!detail::is_quote_space(ch.cp)) break;
    f.spaced = true;
    at += ch.len;
  }
  if (at >= lx.input_.size()) return std::nullopt;
  const auto d = base::decode_utf8(lx.input_, at);
  f.d = d.cp;
  f.e = lx.char_at(at + d.len);
  return f;
}

// The word follows a sigil character (`&q`, `*s{CODE}`): a name, not an operator.
bool sigil_before(const PerlLexer& lx, std::size_t start) {
  const char32_t p = lx.char_before(start);
  return p == '$' || p == '@' || p == '%' || p == '&' || p == '*';
}

} // namespace

std::optional<Token> PerlLexer::try_apostrophe_quote_form(std::size_t start) {
  // Called for every word: the cheap byte test comes first.
  const std::string_view rest = input_.substr(std::min(start, input_.size()));
  if (rest.size() < 2 || (rest[0] != 's' && rest[0] != 'y' && rest[0] != 't')) return std::nullopt;
  if (after_arrow_ || subscript_brace_depth_ != 0 || config_.max_lookahead == 0) return std::nullopt;
  const bool one = rest.size() >= 2 && rest[1] == '\'' && (rest[0] == 's' || rest[0] == 'y');
  const bool two = !one && config_.max_lookahead >= 2 && rest.size() >= 3 && rest.substr(0, 3) == "tr'";
  if (!one && !two) return std::nullopt;
  if (sigil_before(*this, start)) return std::nullopt;
  position_ = start + (one ? 1 : 2);
  if (rest[0] == 's') return parse_substitution(start);
  return parse_transliteration(start);
}

std::optional<Token> PerlLexer::try_substitution_word(std::string_view word, std::size_t start) {
  if (word != "s" && word != "y" && word != "tr") return std::nullopt;
  if (after_arrow_ || expect_signature_ || sigil_before(*this, start)) return std::nullopt;
  const auto f = look_past_word(*this);
  if (!f) return std::nullopt;
  if (f->d == '=' && f->e == '>') return std::nullopt;
  // Inside subscript braces the word alone is a key (`$h{s}`); an operator
  // there is one still (`@h{map { y/_/-/; $_ } @k}`), and so is one with
  // commas for delimiters (`@h{qw,a b,}`), as perl reads it.
  if (subscript_brace_depth_ != 0 && f->d == '}') return std::nullopt;
  const bool is_s = word == "s";
  if (is_s && char_before(start) == '-') return std::nullopt;
  if (!is_quote_delim(f->d)) return std::nullopt;
  if (is_s) {
    // `s` takes its delimiter directly; `s /a/` is the word s and a division.
    if (f->spaced) return std::nullopt;
    return parse_substitution(start);
  }
  return parse_transliteration(start);
}

std::optional<Token> PerlLexer::try_quote_operator_word(std::string_view word, std::size_t start) {
  if (!quote_handler::is_quote_operator(word)) return std::nullopt;
  if (after_arrow_ || expect_signature_ || sigil_before(*this, start)) return std::nullopt;
  const bool in_subscript = subscript_brace_depth_ != 0;

  const std::size_t word_end = position_;
  auto as_identifier = [&]() -> Token {
    pending_quote_op_.reset();
    position_ = word_end;
    mode_ = LexerMode::ExpectOperator;
    after_arrow_ = false;
    subscript_follows_ = false;
    return make_token(TokenType::Identifier, start);
  };

  const auto f = look_past_word(*this);
  // A key alone in subscript braces: `$h{s}`, `$h{m}`.
  if (in_subscript && f && f->d == '}' && (word == "m" || word == "s" || word == "y" || word == "tr"))
    return std::nullopt;
  if (!f) return as_identifier();
  const bool is_s = word == "s";
  const char32_t d = f->d;
  if (in_subscript && d == '}') return as_identifier();
  if (is_s && char_before(start) == '-') return as_identifier();
  if (d == '=' && f->e == '>') return as_identifier();
  if (!is_quote_delim(d)) return as_identifier();
  if (f->spaced) {
    // After white space only unambiguous openers delimit; "#" would be a comment.
    const bool opener = d == '(' || d == '<' || d == '[' || d == '{';
    const bool quote_or_slash = !is_s && (d == '\'' || d == '"' || d == '/');
    if (!opener && !quote_or_slash) return as_identifier();
  }

  mode_ = LexerMode::ExpectQuoteDelimiter;
  pending_quote_op_ = word;
  quote_op_start_ = start;
  quote_delimiter_ = 0;
  while (!at_end() && detail::is_quote_space(current_char())) advance_char();
  const char32_t delim = current_char();
  if (at_end() || is_unicode_alphanumeric(delim)) return as_identifier();
  advance_char();
  quote_delimiter_ = delim;
  return parse_quote_operator(delim);
}

std::optional<Token> PerlLexer::parse_quote_operator(char32_t delimiter) {
  if (!pending_quote_op_) return std::nullopt;
  const std::string_view word = *pending_quote_op_;
  pending_quote_op_.reset();
  const std::size_t start = quote_op_start_;
  // A quote-like form is a term: a "{" after it never opens a subscript.
  subscript_follows_ = false;

  if (word == "s") return parse_substitution_with_delimiter(start, delimiter);
  if (word == "y" || word == "tr") return parse_transliteration_with_delimiter(start, delimiter);

  const bool closed = read_delimited_body(delimiter).second;
  const bool is_regex = word == "m" || word == "qr";
  if (is_regex) parse_regex_modifiers();
  mode_ = LexerMode::ExpectOperator;

  if (!closed) {
    std::string msg = "unclosed ";
    msg += word;
    msg += " delimiter '";
    append_utf8(msg, delimiter);
    msg += '\'';
    return make_error(std::move(msg), start);
  }
  TokenType type;
  if (word == "q") {
    type = TokenType::QuoteSingle;
  } else if (word == "qq") {
    type = TokenType::QuoteDouble;
  } else if (word == "qw") {
    type = TokenType::QuoteWords;
  } else if (word == "qx") {
    type = TokenType::QuoteCommand;
  } else if (word == "qr") {
    type = TokenType::QuoteRegex;
  } else if (word == "m") {
    type = TokenType::RegexMatch;
  } else {
    return make_error("Unknown quote operator: " + std::string(word), start);
  }
  return make_token(type, start);
}

std::pair<std::string_view, bool> PerlLexer::read_delimited_body(char32_t open) {
  const std::size_t body_start = std::min(position_, input_.size());
  const std::size_t len = input_.size();
  const char* s = input_.data();
  const char32_t close = base::closing_bracket(open);
  std::size_t i = body_start;

  if (close != 0) {
    // Paired ASCII brackets: only this pair nests.
    const char o = static_cast<char>(open);
    const char c = static_cast<char>(close);
    std::uint32_t depth = 1;
    while (i < len) {
      const char b = s[i];
      if (b == '\\') {
        // Skipping just the lead byte of an escaped multi-byte character is
        // enough: its continuation bytes never equal an ASCII delimiter.
        i += (i + 1 < len) ? 2 : 1;
      } else if (b == o) {
        ++depth;
        ++i;
      } else if (b == c) {
        if (depth == 1) {
          position_ = i + 1;
          return {input_.substr(body_start, i - body_start), true};
        }
        --depth;
        ++i;
      } else {
        ++i;
      }
    }
  } else if (open < 0x80) {
    const char d = static_cast<char>(open);
    while (i < len) {
      const char b = s[i];
      // With `\` as the delimiter (`qw\a b\`) nothing escapes: it closes.
      if (b == '\\' && d != '\\') {
        i += (i + 1 < len) ? 2 : 1;
      } else if (b == d) {
        position_ = i + 1;
        return {input_.substr(body_start, i - body_start), true};
      } else {
        ++i;
      }
    }
  } else {
    // A non-ASCII delimiter: match its encoding (UTF-8 matches only at
    // character starts).
    std::string enc;
    append_utf8(enc, open);
    const std::string_view e(enc);
    while (i < len) {
      const char b = s[i];
      if (b == '\\') {
        ++i;
        if (i < len) i += std::max<std::size_t>(1, char_len_at(i));
      } else if (b == e[0] && input_.compare(i, e.size(), e) == 0) {
        position_ = i + e.size();
        return {input_.substr(body_start, i - body_start), true};
      } else {
        ++i;
      }
    }
  }
  position_ = len;
  return {input_.substr(body_start), false};
}

void PerlLexer::parse_regex_modifiers() {
  while (position_ < input_.size() && detail::is_ascii_alnum(static_cast<unsigned char>(input_[position_])))
    ++position_;
}

std::optional<Token> PerlLexer::parse_regex(std::size_t start) {
  // Bounds on one bare pattern: past either, the rest of the input is given up.
  constexpr std::size_t kMaxSteps = 0x8000;
  constexpr std::size_t kMaxBytes = 0x10000;
  const std::size_t len = input_.size();
  position_ = start + 1;
  bool in_class = false;
  std::size_t steps = 0;
  while (position_ < len) {
    if (steps == kMaxSteps || position_ - start > kMaxBytes) {
      position_ = len;
      return detail::spanning_token(input_, TokenType::UnknownRest, start, len);
    }
    const auto b = static_cast<unsigned char>(input_[position_]);
    if (b == '/' && !in_class) {
      ++position_;
      parse_regex_modifiers();
      mode_ = LexerMode::ExpectOperator;
      subscript_follows_ = false;
      return make_token(TokenType::RegexMatch, start);
    }
    if (b == '[') {
      in_class = true;
      ++position_;
    } else if (b == ']' && in_class) {
      in_class = false;
      ++position_;
    } else if (b == '\\') {
      ++position_;
      if (position_ < len) advance_char();
    } else if (b < 0x80) {
      ++position_;
    } else {
      advance_char();
    }
    ++steps;
  }
  return std::nullopt;
}

} // namespace vandrel::lexer
