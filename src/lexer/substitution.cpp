// The two-part quote-like operators: s/// (substitution) and tr/// or y///
// (transliteration). Each form is one token from the operator word through
// its modifiers; the bodies themselves are not kept.
#include "lexer/perl_lexer.hpp"

#include "base/utf8.hpp"
#include "lexer/scan_detail.hpp"
#include "lexer/unicode.hpp"

#include <string>

namespace vandrel::lexer {

namespace {

bool is_paired_opener(char32_t c) { return c == '(' || c == '<' || c == '[' || c == '{'; }

using base::append_utf8;

void skip_space(PerlLexer& lx) {
  while (!lx.at_end()) {
    const auto b = static_cast<unsigned char>(lx.input_[lx.position_]);
    if (b < 0x80) {
      if (!detail::is_quote_space(b)) return;
      ++lx.position_;
    } else {
      if (!detail::is_quote_space(lx.current_char())) return;
      lx.advance_char();
    }
  }
}

// What follows both parts of `s`, `tr` or `y` (`word`): the modifiers, then
// the token of `type`, or an error naming the operator when a part is
// unclosed.
Token finish_two_part_operator(PerlLexer& lx, std::size_t start, char32_t delimiter, bool closed, TokenType type,
                               std::string_view word) {
  lx.parse_regex_modifiers();
  lx.mode_ = LexerMode::ExpectOperator;
  lx.subscript_follows_ = false;
  if (closed) return lx.make_token(type, start);
  std::string msg = "unclosed quote-like operator '";
  msg += word;
  msg += "' delimiter '";
  append_utf8(msg, delimiter);
  msg += '\'';
  return lx.make_error(std::move(msg), start);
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
    if (!at_end() && !detail::is_ascii_alnum(current_char())) {
      const char32_t second = current_char();
      advance_char();
      replacement_closed = read_substitution_replacement_body(second).second;
    }
  } else {
    replacement_closed = read_substitution_replacement_body(delimiter).second;
  }
  return finish_two_part_operator(*this, start, delimiter, pattern_closed && replacement_closed,
                                  TokenType::Substitution, "s");
}

// As perl reads it, with `/e` too: the replacement ends at the first
// unescaped delimiter; quotes inside it hide nothing (`s/'.*?'/'<S>'/g`).
std::pair<std::string_view, bool> PerlLexer::read_substitution_replacement_body(char32_t delimiter) {
  return read_delimited_body(delimiter);
}

Token PerlLexer::parse_transliteration_with_delimiter(std::size_t start, char32_t delimiter) {
  const bool search_closed = read_delimited_body(delimiter).second;
  bool replacement_closed = false;
  if (is_paired_opener(delimiter)) {
    skip_space(*this);
    if (!at_end() && !detail::is_ascii_alnum(current_char())) {
      const char32_t second = current_char();
      advance_char();
      replacement_closed = read_delimited_body(second).second;
    }
  } else {
    replacement_closed = read_delimited_body(delimiter).second;
  }
  return finish_two_part_operator(*this, start, delimiter, search_closed && replacement_closed,
                                  TokenType::Transliteration, input_.substr(start, 2) == "tr" ? "tr" : "y");
}

} // namespace vandrel::lexer
