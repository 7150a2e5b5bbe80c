// Comments, POD and data sections; see quiet_text.hpp.
#include "ide/navigation/quiet_text.hpp"

#include "lexer/perl_lexer.hpp"
#include "parser/parse.hpp"

#include <algorithm>
#include <optional>

namespace vandrel::ide::navigation {

namespace {

// Whether `offset` of `gap` (text the lexer skipped: blanks, comments and
// POD, from a point outside all three) is in a comment or POD.
bool quiet_in_gap(std::string_view gap, std::size_t offset) {
  bool comment = false, pod = false, cut = false;
  for (std::size_t p = 0; p < offset && p < gap.size(); ++p) {
    const char c = gap[p];
    const bool line_start = p == 0 || gap[p - 1] == '\n' || gap[p - 1] == '\r';
    if (c == '\n') {
      comment = false;
      if (cut) pod = cut = false;
      continue;
    }
    if (pod) {
      if (line_start && gap.substr(p).starts_with("=cut")) cut = true;
      continue;
    }
    if (comment) continue;
    if (c == '#') comment = true;
    else if (c == '=' && line_start) pod = true;
  }
  return comment || pod;
}

} // namespace

bool in_quiet_text(std::string_view text, const parser::Node* tree, std::size_t offset) {
  if (offset > text.size()) return false;
  // A statement starts in code: the lexer read from there is in step with
  // the parse. The last one starting at or before the cursor holds it, or
  // precedes the comment or POD that does.
  std::size_t from = 0;
  if (tree)
    if (const auto* statements = parser::statements_of(*tree))
      for (const parser::Node& statement : *statements) {
        if (statement.location.start > offset) break;
        from = statement.location.start;
      }
  if (from > text.size()) return false;
  // The lexer skips comments and POD: the cursor is in one when it falls
  // between two tokens, after a `#` or a POD line of what lies between.
  lexer::PerlLexer lexer(text.substr(from));
  // A heredoc's body is a string, whatever `#` or `=` lines it holds.
  lexer.emit_heredoc_bodies = true;
  std::optional<lexer::Token> token;
  std::size_t gap = from;
  while (lexer.next_token(token)) {
    const bool eof = token->token_type == lexer::TokenType::Eof;
    const std::size_t start = eof ? text.size() : from + token->start;
    const std::size_t end = eof ? text.size() : from + token->end;
    if (offset < start || eof) return quiet_in_gap(text.substr(gap, start - gap), offset - gap);
    // What follows `__END__` may be code all the same (AutoLoader's subs
    // after it are split out and compiled): only its comments and POD are.
    if (offset < end)
      return token->token_type == lexer::TokenType::DataBody && quiet_in_gap(text.substr(start, end - start), offset - start);
    gap = std::max(gap, end);
  }
  return quiet_in_gap(text.substr(gap), offset - gap);
}

bool outside_statements_in_quiet_text(std::string_view text, const parser::Node& tree, std::size_t offset) {
  if (offset > text.size()) return false;
  const auto* statements = parser::statements_of(tree);
  if (!statements) return false;
  for (const parser::Node& statement : *statements) {
    if (statement.location.start > offset) break;
    // The data section's body is text, no statement (the lexer tells its
    // comments and POD from the code AutoLoader compiles there).
    if (statement.kind.is<parser::kinds::DataSection>()) continue;
    // A statement's span holds its end (a word right after `;` counts).
    if (offset <= statement.location.end) return false;
  }
  return in_quiet_text(text, &tree, offset);
}

} // namespace vandrel::ide::navigation
