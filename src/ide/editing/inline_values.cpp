/*
 * Lexes the text and returns the named variables whose tokens start inside the given byte window.
 */
#include "ide/editing/inline_values.hpp"

#include "lexer/perl_lexer.hpp"

namespace vandrel::ide::editing {

namespace inline_value_scan {

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }


std::vector<InlineVariable> inline_variables(std::string_view text, std::size_t from, std::size_t to) {
  std::vector<InlineVariable> out;
  if (from >= to) return out;
  lexer::LexerConfig config;
  config.collect_string_parts = false;
  // Lexing begins at the start of the text, even for a late window, because what a Perl character
  // means depends on what precedes it. Tokens before `from` are read and dropped; the first at or
  // past `to` ends the loop.
  lexer::PerlLexer lx(text, config);
  std::optional<lexer::Token> token;
  while (lx.next_token(token)) {
    const lexer::Token& t = *token;
    if (t.token_type == lexer::TokenType::Eof || t.start >= to) break;
    if (t.start < from || t.token_type != lexer::TokenType::Identifier) continue;
    const std::string_view s = t.text;
    // A variable by name: `$x`, `@list`, `%h`, `$Foo::Bar`; not `$1`, `$$`,
    // `$#list` or a sigil before a block.
    if (s.size() < 2 || (s[0] != '$' && s[0] != '@' && s[0] != '%') || !name_start(s[1])) continue;
    out.push_back({t.start, t.end, std::string(s)});
  }
  return out;
}

} // namespace inline_value_scan

std::vector<InlineVariable> inline_variables(std::string_view text, std::size_t from, std::size_t to) {
  return inline_value_scan::inline_variables(text, from, to);
}

} // namespace vandrel::ide::editing
