// Quoted literals: '...', "..." (split into interpolation parts) and `...`.
// Every part is an exact slice of the source, in source order, so consumers
// can find each part again inside the token text.
#include "lexer/perl_lexer.hpp"

#include "lexer/scan_detail.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::lexer {
namespace {

using detail::emit;

using detail::is_word_byte;

// Single-quoted string or backtick command, from just after the opening quote.
void lex_simple_quoted(PerlLexer& lx, std::optional<Token>& out, std::size_t start, char quote, bool escape_any,
                       TokenType type) {
  const std::string_view s = lx.input_;
  std::size_t p = lx.position_;
  while (p < s.size()) {
    const char b = s[p];
    if (b == '\\') {
      ++p;
      if (p < s.size() && (escape_any || s[p] == quote || s[p] == '\\')) {
        lx.position_ = p;
        lx.advance_char();
        p = lx.position_;
      }
    } else if (b == quote) {
      lx.position_ = p + 1;
      lx.mode_ = LexerMode::ExpectOperator;
      emit(lx, out, type, start);
      return;
    } else {
      // Only ASCII bytes matter here; continuation bytes never match them.
      ++p;
    }
  }
  out = lx.unterminated_string_error(start);
}


void lex_double_quoted(PerlLexer& lx, std::optional<Token>& out, std::size_t start) {
  const std::string_view s = lx.input_;
  const bool interpolate = lx.config_.parse_interpolation;
  const bool collect = lx.config_.collect_string_parts;
  std::vector<StringPart> parts;
  bool interpolated = false;
  // Most strings have a handful of parts: one allocation instead of three.
  auto add = [&](StringPartKind kind, std::size_t from, std::size_t to) {
    interpolated = true;
    if (!collect) return;
    if (parts.empty()) parts.reserve(4);
    parts.push_back({kind, s.substr(from, to - from)});
  };
  // The pending literal text is always one contiguous slice [lit, position).
  std::size_t lit = std::string_view::npos;
  auto flush = [&](std::size_t end) {
    if (lit != std::string_view::npos && end > lit) add(StringPartKind::Literal, lit, end);
    lit = std::string_view::npos;
  };
  auto part = [&](StringPartKind kind, std::size_t from) { add(kind, from, lx.position_); };

  std::size_t previous = std::string_view::npos;
  for (;;) {
    // No progress, or the end of the input: the string is unterminated.
    if (lx.position_ == previous || lx.at_end()) {
      out = lx.unterminated_string_error(start);
      return;
    }
    previous = lx.position_;
    const auto b = static_cast<unsigned char>(s[lx.position_]);

    if (b == '"') {
      flush(lx.position_);
      ++lx.position_;
      break;
    }
    if (b == '\\') {
      if (lit == std::string_view::npos) lit = lx.position_;
      ++lx.position_;
      // A trailing backslash is dropped; the next iteration reports the end.
      lx.advance_char();
      continue;
    }
    if (b == '$' && interpolate) {
      flush(lx.position_);
      const std::size_t dollar = lx.position_;
      ++lx.position_;
      const char32_t next = lx.current_char();
      if (next == '{') {
        lx.consume_balanced_segment_in_string('{', '}');
        part(StringPartKind::Expression, dollar);
        continue;
      }
      if (lx.at_end() || !is_perl_identifier_start(next)) continue; // "$" alone belongs to no part
      lx.advance_char();
      lx.position_ = detail::scan_word_chars(lx, lx.position_);
      part(StringPartKind::Variable, dollar);
      const std::size_t v = lx.position_;
      const std::size_t p = lx.position_;
      if (lx.config_.max_lookahead != 0 && p + 1 < s.size() && s[p] == '-' && s[p + 1] == '>') {
        lx.position_ += 2;
        const char32_t c = lx.current_char();
        if (c == '[') {
          lx.consume_balanced_segment_in_string('[', ']');
        } else if (c == '(') {
          lx.consume_balanced_segment_in_string('(', ')');
        } else if (c == '{') {
          lx.consume_balanced_segment_in_string('{', '}');
        } else if (!lx.at_end() && is_perl_identifier_start(c)) {
          lx.advance_char();
          lx.position_ = detail::scan_word_chars(lx, lx.position_);
          lx.consume_balanced_segment_in_string('(', ')');
        }
        part(StringPartKind::ArrowAccess, v);
      } else if (p < s.size() && s[p] == '[') {
        lx.consume_balanced_segment_in_string('[', ']');
        part(StringPartKind::IndexAccess, v);
      } else if (p < s.size() && s[p] == '{') {
        lx.consume_balanced_segment_in_string('{', '}');
        part(StringPartKind::Expression, v);
      }
      continue;
    }
    // Literal text, up to the next byte that needs a decision.
    if (lit == std::string_view::npos) lit = lx.position_;
    std::size_t p = lx.position_ + 1;
    while (p < s.size()) {
      const char c = s[p];
      if (c == '"' || c == '\\' || (c == '$' && interpolate)) break;
      ++p;
    }
    lx.position_ = p;
  }

  lx.mode_ = LexerMode::ExpectOperator;
  if (!interpolated) {
    emit(lx, out, TokenType::StringLiteral, start);
    return;
  }
  emit(lx, out, TokenType::InterpolatedString, start);
  out->parts = std::move(parts);
}

} // namespace

bool detail::lex_string(PerlLexer& lx, std::optional<Token>& out) {
  if (lx.at_end()) return false;
  const char q = lx.input_[lx.position_];
  if (q != '"' && q != '\'' && q != '`') return false;
  const std::size_t start = lx.position_;
  ++lx.position_;
  if (q == '\'') {
    lex_simple_quoted(lx, out, start, '\'', /*escape_any=*/false, TokenType::StringLiteral);
  } else if (q == '`') {
    lex_simple_quoted(lx, out, start, '`', /*escape_any=*/true, TokenType::QuoteCommand);
  } else {
    lex_double_quoted(lx, out, start);
  }
  return true;
}

std::optional<Token> PerlLexer::try_string() {
  std::optional<Token> out;
  detail::lex_string(*this, out);
  return out;
}

void PerlLexer::consume_balanced_segment_in_string(char32_t open, char32_t close) {
  if (at_end() || current_char() != open) return;
  advance_char();
  std::size_t depth = 1;
  while (!at_end()) {
    const char32_t c = current_char();
    if (c == '"') return; // the string's closing quote wins over an unbalanced segment
    if (c == '\\') {
      advance_char();
      advance_char();
      continue;
    }
    advance_char();
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) return;
      --depth;
    }
  }
}

Token PerlLexer::unterminated_string_error(std::size_t start) {
  position_ = input_.size();
  return make_error("unterminated string", start);
}

} // namespace vandrel::lexer
