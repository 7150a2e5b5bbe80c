// Quote-like operators and bare patterns. (Stub: being written.)
#include "lexer/perl_lexer.hpp"

namespace vandrel::lexer {

std::optional<Token> PerlLexer::try_apostrophe_quote_form(std::size_t) { return std::nullopt; }
std::optional<Token> PerlLexer::try_substitution_word(std::string_view, std::size_t) { return std::nullopt; }
std::optional<Token> PerlLexer::try_quote_operator_word(std::string_view, std::size_t) { return std::nullopt; }
std::optional<Token> PerlLexer::parse_quote_operator(char32_t) { return std::nullopt; }
std::pair<std::string_view, bool> PerlLexer::read_delimited_body(char32_t) { return {{}, false}; }
void PerlLexer::parse_regex_modifiers() {}
std::optional<Token> PerlLexer::parse_regex(std::size_t) { return std::nullopt; }
bool PerlLexer::is_quote_delim(char32_t) { return false; }

namespace quote_handler {
bool is_quote_operator(std::string_view) { return false; }
} // namespace quote_handler

} // namespace vandrel::lexer
