// Variables: a sigil ($ @ % *) and what belongs to it — a name, a qualified
// name, a braced or caret name, a punctuation variable, `$#`, or nothing (a
// lone sigil before a dereference block or a postfix dereference).
#include "lexer/perl_lexer.hpp"

#include "lexer/scan_detail.hpp"

#include "lexer/unicode.hpp"

namespace vandrel::lexer {
namespace {

using detail::emit;

// The characters that form a two-character punctuation variable after "$".
bool is_dollar_punctuation(char32_t c) {
  switch (c) {
  case '!': case '"': case '$': case '%': case '&': case '\'': case '(': case ')': case '+':
  case ',': case '-': case '.': case '/': case ';': case '<': case '=': case '>': case '?':
  case '@': case '[': case '\\': case ']': case '^': case '`': case '|': case '~':
    return true;
  default:
    return false;
  }
}

// ASCII identifier-continue characters: word characters and the apostrophe.
bool is_ascii_name_byte(unsigned char b) {
  return detail::byte_in(b, detail::kAlpha | detail::kDigit | detail::kUnderscore | detail::kApostrophe);
}

// Steps over identifier-continue characters (the apostrophe included).
void skip_name_chars(PerlLexer& lx) {
  const std::string_view s = lx.input_;
  std::size_t p = lx.position_;
  while (p < s.size()) {
    const auto b = static_cast<unsigned char>(s[p]);
    if (b < 0x80) {
      if (!is_ascii_name_byte(b)) break;
      ++p;
    } else {
      if (!is_perl_identifier_continue(lx.char_at(p))) break;
      p += lx.char_len_at(p);
    }
  }
  lx.position_ = p;
}

bool at_double_colon(const PerlLexer& lx) {
  const std::string_view s = lx.input_;
  const std::size_t p = lx.position_;
  return p + 1 < s.size() && s[p] == ':' && s[p + 1] == ':';
}

// Name characters, joined across "::" package separators.
void skip_name_tail(PerlLexer& lx) {
  for (;;) {
    skip_name_chars(lx);
    if (lx.config_.max_lookahead < 1 || !at_double_colon(lx)) return;
    lx.position_ += 2;
  }
}

void skip_if(PerlLexer& lx, char32_t c) {
  if (!lx.at_end() && lx.current_char() == c) lx.advance_char();
}

} // namespace

std::optional<Token> PerlLexer::try_variable() {
  std::optional<Token> out;
  detail::lex_variable(*this, out);
  return out;
}

bool detail::lex_variable(PerlLexer& lx, std::optional<Token>& out) {
  const std::string_view s = lx.input_;
  if (lx.at_end()) return false;
  const char sigil = s[lx.position_];
  if (sigil != '$' && sigil != '@' && sigil != '%' && sigil != '*') return false;
  if ((sigil == '*' || sigil == '%') && lx.mode_ == LexerMode::ExpectOperator) return false;

  const std::size_t start = lx.position_;
  ++lx.position_;
  const char32_t next = lx.current_char(); // 0 at the end
  const bool lookahead = lx.config_.max_lookahead >= 1;

  auto finish = [&](bool update_subscript) {
    lx.mode_ = LexerMode::ExpectOperator;
    if (update_subscript) {
      lx.subscript_follows_ = sigil != '*';
      // `$obj->$method(qq(...))`: the variable was the method; what follows
      // its parenthesis is an argument, not another method name.
      lx.after_arrow_ = false;
    }
    emit(lx, out, TokenType::Identifier, start);
    return true;
  };

  // Postfix dereference: `$r->@*`, `$r->%*`, `$r->@[0]`, `$r->@{...}`.
  if (lookahead && start >= 2 && s[start - 2] == '-' && s[start - 1] == '>' &&
      (next == '*' || next == '[' || next == '{')) {
    if (next != '*') {
      // A slice `->@{qw(a b)}` opens an ordinary subscript: the arrow is
      // spent, so `qw` is a quote, not a method name.
      lx.after_arrow_ = false;
      lx.subscript_follows_ = true;
    }
    return finish(false);
  }

  // Last index: `$#list`, `$#a::b`, `$#1`; `$#` alone before `{`, `$`, ...
  if (sigil == '$' && next == '#') {
    ++lx.position_;
    // `$#+` and `$#-`: the last indexes of the match offset arrays.
    if (!lx.at_end() && (s[lx.position_] == '+' || s[lx.position_] == '-')) {
      ++lx.position_;
      return finish(true);
    }
    skip_name_tail(lx);
    return finish(true);
  }

  if (next == '{') {
    if (sigil == '*') {
      // A glob expression up to the matching brace; nothing inside is special.
      // Only ASCII braces are compared, so the cursor stays on a boundary.
      ++lx.position_;
      std::size_t depth = 1;
      while (!lx.at_end() && depth > 0) {
        const char b = s[lx.position_];
        if (b == '{') {
          ++depth;
        } else if (b == '}') {
          --depth;
        }
        ++lx.position_;
      }
      return finish(true);
    }
    if (!lookahead) return finish(true);
    const std::size_t brace = lx.position_;
    const char32_t c2 = lx.char_at(brace + 1);
    if (brace + 1 < s.size()) {
      if (c2 == '^') {
        lx.position_ = brace + 2;
        skip_name_chars(lx);
        skip_if(lx, '}');
        return finish(true);
      }
      // `${(}`, `${)}`, `${;}`: a punctuation variable written in braces.
      if (sigil == '$' && c2 < 0x80 && c2 != '$' && c2 != '{' && c2 != '}' && is_dollar_punctuation(c2) &&
          brace + 2 < s.size() && s[brace + 2] == '}') {
        lx.position_ = brace + 3;
        return finish(true);
      }
      if (c2 == ':' && lx.char_at(brace + 2) == ':') {
        lx.position_ = brace + 3;
        skip_name_chars(lx);
        skip_if(lx, '}');
        return finish(true);
      }
      if (sigil == '$' && is_perl_identifier_start(c2)) {
        // `${name}` is the variable; `${ref($self) . "::VAR"}` is a block.
        lx.position_ = brace + 1;
        skip_name_chars(lx);
        if (lx.at_end() || lx.current_char() == '}' || lx.current_char() == ':') {
          skip_if(lx, '}');
          return finish(true);
        }
        lx.position_ = brace;
      }
    }
    // A dereference block: the sigil alone, the "{" is the next token.
    return finish(true);
  }

  if (next < 0x80 ? detail::byte_in(static_cast<unsigned char>(next), detail::kAlpha | detail::kUnderscore)
                   : is_perl_identifier_start(next)) {
    lx.advance_char();
    skip_name_tail(lx);
    return finish(true);
  }

  if (sigil == '$') {
    if (lx.at_end()) return finish(true);
    if (!lx.in_signature_) {
      if (next == '^') {
        ++lx.position_;
        if (!lx.at_end()) {
          const char b = s[lx.position_];
          if (b >= 'A' && b <= 'Z') ++lx.position_;
        }
      } else if (is_dollar_punctuation(next)) {
        ++lx.position_;
      }
      return finish(true);
    }
    // Inside a signature only `$$` is a variable; `$,` and `$)` are placeholders.
    if (next == '$' && lookahead) {
      const std::size_t after = lx.position_ + 1;
      if (after >= s.size() || !is_perl_identifier_start(lx.char_at(after))) ++lx.position_;
    }
    return finish(true);
  }

  // `%^H` (the compile-time hints hash) and the other caret names: `@^X`.
  if ((sigil == '@' || sigil == '%') && next == '^' && lookahead) {
    const char32_t letter = lx.char_at(lx.position_ + 1);
    if (letter >= 'A' && letter <= 'Z') {
      lx.position_ += 2;
      return finish(true);
    }
  }
  if ((sigil == '@' || sigil == '%') && (next == '+' || next == '-')) ++lx.position_;
  // `@$` before a closer or separator is the array named `$` (`unless (@$)`);
  // before a name or a block it dereferences.
  if (sigil == '@' && next == '$' && lookahead) {
    const std::size_t after = lx.position_ + 1;
    if (after >= s.size() || std::string_view(");,]}").find(s[after]) != std::string_view::npos) ++lx.position_;
  }
  // `*"` is the glob of the list separator (English.pm aliases it); read as a
  // lone `*`, the quote would open a string that swallows the rest of the file.
  if (sigil == '*' && next == '"') ++lx.position_;
  return finish(true);
}

} // namespace vandrel::lexer
