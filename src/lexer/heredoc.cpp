// Heredoc introducers (`<<EOT`, `<<~"EOT"`, ...), heredoc bodies and format
// bodies: the parts of Perl source that the ordinary token rules cannot find
// because they begin on the line after the construct that declares them.
#include "lexer/perl_lexer.hpp"

#include "lexer/heredoc_body.hpp"
#include "lexer/scan_detail.hpp"
#include "lexer/unicode.hpp"

#include <cstring>

namespace vandrel::lexer {

namespace {

bool is_blank(char b) { return b == ' ' || b == '\t'; }

} // namespace

std::optional<Token> PerlLexer::try_heredoc_introducer() {
  const std::size_t start = position_;
  if (input_.substr(start, 2) != "<<") return std::nullopt;
  position_ += 2;

  bool indented = false;
  if (position_ < input_.size() && input_[position_] == '~') {
    indented = true;
    ++position_;
  }
  const std::size_t before_blanks = position_;
  while (position_ < input_.size() && is_blank(input_[position_])) ++position_;
  // Only a quoted label may stand apart from "<<": `1 << Get16u(...)` shifts.
  const bool spaced = position_ != before_blanks;
  bool bare_only = false;
  if (position_ < input_.size() && input_[position_] == '\\') {
    bare_only = true;
    ++position_;
  }

  std::optional<std::string_view> terminator;
  const char32_t c = current_char();
  if (!bare_only && (c == '"' || c == '\'' || c == '`')) {
    terminator = parse_quoted_heredoc_delimiter(c);
  } else if (!spaced && !at_end() && is_perl_identifier_start(c)) {
    const std::size_t word_start = position_;
    advance_char();
    while (!at_end()) {
      const auto b = static_cast<unsigned char>(input_[position_]);
      if (b < 0x80) {
        if (!is_perl_identifier_continue(b)) break;
        ++position_;
      } else {
        if (!is_perl_identifier_continue(current_char())) break;
        advance_char();
      }
    }
    terminator = input_.substr(word_start, position_ - word_start);
  }
  if (!terminator) {
    // Not an introducer: the "<<" is left for the operator step.
    position_ = start;
    return std::nullopt;
  }

  mode_ = LexerMode::ExpectOperator;
  subscript_follows_ = false;
  if (pending_heredocs_.size() >= kMaxPendingHeredocs) return make_error("Heredoc nesting too deep", start);
  pending_heredocs_.push_back(HeredocSpec{*terminator, 0, indented});
  return make_token(TokenType::HeredocStart, start);
}

std::optional<std::string_view> PerlLexer::parse_quoted_heredoc_delimiter(char32_t quote) {
  if (current_char() != quote) return std::nullopt;
  advance_char();
  const std::size_t word_start = position_;
  while (!at_end()) {
    const char32_t c = current_char();
    if (c == quote) {
      const std::size_t word_end = position_;
      advance_char();
      return input_.substr(word_start, word_end - word_start);
    }
    if (c == '\n' || c == '\r') return std::nullopt;
    advance_char();
  }
  return std::nullopt;
}

std::optional<Token> PerlLexer::read_heredoc_body() {
  if (pending_heredocs_.empty()) return std::nullopt;
  const HeredocSpec heredoc = pending_heredocs_.front();
  pending_heredocs_.pop_front();
  const std::size_t len = input_.size();
  const std::size_t body_start = std::min(heredoc.body_start != 0 ? heredoc.body_start : position_, len);

  // A body is read line by line from its own start. The trivia step may
  // already have moved the cursor over blank lines, comments, POD or leading
  // indentation inside the body; those lines can hold the terminator (an
  // empty one, a quoted "#..." one), and a skipped indentation must not let
  // "  EOT" end a non-indented heredoc, so reading starts at the body's start.
  // A byte budget, not a clock, bounds the reading: the same text always
  // gives the same tokens.
  HeredocBodyScan scan;
  scan.end = HeredocEnd::OverBudget;
  scan.next = scan.last_line = body_start;
  if (heredoc_bytes_scanned_ <= kHeredocByteBudget) {
    scan = scan_heredoc_body(input_, body_start, heredoc.terminator, heredoc.indented,
                             body_start + (kHeredocByteBudget - heredoc_bytes_scanned_));
  }
  heredoc_bytes_scanned_ += scan.next - body_start;
  if (scan.last_line_broken) {
    at_line_start_ = true;
    line_start_ = scan.next;
  } else if (scan.last_line > body_start) {
    at_line_start_ = true;
    line_start_ = scan.last_line;
  }

  switch (scan.end) {
  case HeredocEnd::Terminated:
    position_ = scan.next;
    // The next body follows this one. A start inside this body was handed
    // out by the trivia step at a blank line of this body (`<<A . <<B` with
    // A's body opening on an empty line); it is replaced as well.
    if (!pending_heredocs_.empty()) {
      std::size_t& next_start = pending_heredocs_.front().body_start;
      if (next_start == 0 || next_start < position_) next_start = position_;
    }
    if (!emit_heredoc_bodies) return std::nullopt;
    return detail::spanning_token(input_, TokenType::HeredocBody, body_start, scan.terminator_line);
  case HeredocEnd::OverBudget:
    position_ = len;
    return make_error("Heredoc bodies over the byte budget", body_start);
  case HeredocEnd::Unterminated: break;
  }
  position_ = len;
  return make_token(TokenType::UnknownRest, body_start);
}

Token PerlLexer::read_format_body() {
  const std::size_t start = std::min(position_, input_.size());
  const std::size_t len = input_.size();
  mode_ = LexerMode::ExpectTerm;

  // Only a line feed starts a new line here; the "." line may carry trailing
  // spaces, tabs and carriage returns.
  std::size_t line = start;
  while (line < len) {
    if (input_[line] == '.') {
      std::size_t k = line + 1;
      while (k < len && (input_[k] == ' ' || input_[k] == '\t' || input_[k] == '\r')) ++k;
      if (k >= len || input_[k] == '\n') {
        position_ = k < len ? k + 1 : len;
        if (k < len) {
          at_line_start_ = true;
          line_start_ = position_;
        }
        Token t;
        t.token_type = TokenType::FormatBody;
        t.start = start;
        t.end = position_;
        t.text = input_.substr(start, line - start);
        return t;
      }
    }
    const void* lf = std::memchr(input_.data() + line, '\n', len - line);
    if (!lf) break;
    line = static_cast<std::size_t>(static_cast<const char*>(lf) - input_.data()) + 1;
  }
  position_ = len;
  return make_error("Unterminated format body", start);
}

} // namespace vandrel::lexer
