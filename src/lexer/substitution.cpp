// The two-part quote-like operators: s/// (substitution) and tr/// or y///
// (transliteration). Each form is one token from the operator word through
// its modifiers; the bodies themselves are not kept.
#include "lexer/perl_lexer.hpp"

#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <string>

namespace vandrel::lexer {

namespace {

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return is_unicode_whitespace(c);
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_paired_opener(char32_t c) { return c == '(' || c == '<' || c == '[' || c == '{'; }

// Characters after which a quote in a replacement opens a string (operator
// context), as in `s/x/="a;/"/`.
bool is_operator_context_char(char32_t c) {
  switch (c) {
  case '!': case '%': case '&': case '(': case '*': case '+': case ',': case '-': case ':':
  case '<': case '=': case '>': case '?': case '[': case '^': case '{': case '|': case '~':
    return true;
  default:
    return false;
  }
}

using base::append_utf8;

void skip_space(PerlLexer& lx) {
  while (!lx.at_end()) {
    const auto b = static_cast<unsigned char>(lx.input_[lx.position_]);
    if (b < 0x80) {
      if (!is_space(b)) return;
      ++lx.position_;
    } else {
      if (!is_space(lx.current_char())) return;
      lx.advance_char();
    }
  }
}

} // namespace

std::optional<Token> PerlLexer::parse_substitution(std::size_t start) {
  if (at_end()) return std::nullopt;
  const char32_t delimiter = current_char();
  advance_char();
  return parse_substitution_with_delimiter(start, delimiter);
}

std::optional<Token> PerlLexer::parse_transliteration(std::size_t start) {
  skip_space(*this);
  if (at_end()) return std::nullopt;
  const char32_t delimiter = current_char();
  advance_char();
  return parse_transliteration_with_delimiter(start, delimiter);
}

Token PerlLexer::parse_substitution_with_delimiter(std::size_t start, char32_t delimiter) {
  const bool pattern_closed = read_delimited_body(delimiter).second;
  bool replacement_closed = false;
  if (is_paired_opener(delimiter)) {
    // The replacement has its own delimiter, after white space and comments
    // (a "#" right after the pattern's bracket is a delimiter, not a comment).
    bool skipped_comment = false;
    for (;;) {
      const std::size_t before = position_;
      skip_space(*this);
      const bool skipped_space = position_ != before;
      if ((skipped_space || skipped_comment) && !at_end() && input_[position_] == '#') {
        while (!at_end() && input_[position_] != '\n' && input_[position_] != '\r') ++position_;
        if (!at_end()) ++position_;
        skipped_comment = true;
        continue;
      }
      break;
    }
    if (!at_end() && !is_ascii_alnum(current_char())) {
      const char32_t second = current_char();
      advance_char();
      replacement_closed = read_substitution_replacement_body(second).second;
    }
  } else {
    replacement_closed = read_substitution_replacement_body(delimiter).second;
  }
  parse_regex_modifiers();
  mode_ = LexerMode::ExpectOperator;
  subscript_follows_ = false;
  if (pattern_closed && replacement_closed) return make_token(TokenType::Substitution, start);
  std::string msg = "unclosed quote-like operator 's' delimiter '";
  append_utf8(msg, delimiter);
  msg += '\'';
  return make_error(std::move(msg), start);
}

std::pair<std::string_view, bool> PerlLexer::read_substitution_replacement_body(char32_t delimiter) {
  if (is_paired_opener(delimiter)) return read_delimited_body(delimiter);

  const std::size_t body_start = std::min(position_, input_.size());
  const std::size_t len = input_.size();
  // Encoded delimiter, for the "quote directly followed by the delimiter" test.
  std::string delim_text;
  append_utf8(delim_text, delimiter);

  // Whether the quote `k` at `at` opens a string that hides the delimiter;
  // returns the offset past its closing quote, or 0 when `k` is plain.
  auto quoted_string_end = [&](std::size_t at, char k) -> std::size_t {
    const char32_t prev = char_before(at);
    if (prev == static_cast<char32_t>(k)) return 0;
    if (k == '\'' && (is_ascii_alnum(prev) || prev == '_')) return 0;

    std::size_t back = at;
    char32_t context = 0;
    while (back > 0) {
      back = base::utf8_prev(input_, back);
      const char32_t c = char_at(back);
      if (!is_space(c)) {
        context = c;
        break;
      }
    }
    const bool operator_context = is_operator_context_char(context);
    const std::size_t after = at + 1;
    if (!operator_context && input_.compare(after, delim_text.size(), delim_text) == 0) return 0;
    if (after < len && input_[after] == k) return 0;

    bool escaped = false;
    bool found = false;
    std::size_t i = after;
    while (i < len) {
      const char b = input_[i];
      if (b == '\n' || b == '\r') return 0;
      if (!operator_context && (b == '#' || b == ';')) return 0;
      const std::size_t n = static_cast<unsigned char>(b) < 0x80 ? 1 : std::max<std::size_t>(1, char_len_at(i));
      if (escaped) {
        if (input_.compare(i, delim_text.size(), delim_text) == 0) found = true;
        escaped = false;
      } else if (b == '\\') {
        escaped = true;
      } else if (b == k) {
        return found ? i + 1 : 0;
      } else if (input_.compare(i, delim_text.size(), delim_text) == 0) {
        found = true;
      }
      i += n;
    }
    return 0;
  };

  bool escaped = false;
  while (position_ < len) {
    const auto b = static_cast<unsigned char>(input_[position_]);
    if (escaped) {
      escaped = false;
      advance_char();
      continue;
    }
    if (b == '\\') {
      escaped = true;
      ++position_;
      continue;
    }
    if ((b == '"' || b == '\'') && static_cast<char32_t>(b) != delimiter) {
      const std::size_t end = quoted_string_end(position_, static_cast<char>(b));
      position_ = end != 0 ? end : position_ + 1;
      continue;
    }
    if (b < 0x80 ? static_cast<char32_t>(b) == delimiter
                 : input_.compare(position_, delim_text.size(), delim_text) == 0) {
      const std::size_t body_end = position_;
      position_ += delim_text.size();
      return {input_.substr(body_start, body_end - body_start), true};
    }
    if (b < 0x80) {
      ++position_;
    } else {
      advance_char();
    }
  }
  return {input_.substr(body_start), false};
}

Token PerlLexer::parse_transliteration_with_delimiter(std::size_t start, char32_t delimiter) {
  const bool search_closed = read_delimited_body(delimiter).second;
  bool replacement_closed = false;
  if (is_paired_opener(delimiter)) {
    skip_space(*this);
    if (!at_end() && !is_ascii_alnum(current_char())) {
      const char32_t second = current_char();
      advance_char();
      replacement_closed = read_delimited_body(second).second;
    }
  } else {
    replacement_closed = read_delimited_body(delimiter).second;
  }
  parse_regex_modifiers();
  mode_ = LexerMode::ExpectOperator;
  subscript_follows_ = false;
  if (search_closed && replacement_closed) return make_token(TokenType::Transliteration, start);
  std::string msg = "unclosed quote-like operator '";
  msg += input_.substr(start, 2) == "tr" ? "tr" : "y";
  msg += "' delimiter '";
  append_utf8(msg, delimiter);
  msg += '\'';
  return make_error(std::move(msg), start);
}

} // namespace vandrel::lexer
