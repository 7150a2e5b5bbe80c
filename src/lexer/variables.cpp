// Variables: sigils and names. (Stub: being written.)
#include "lexer/perl_lexer.hpp"

namespace vandrel::lexer {

std::optional<Token> PerlLexer::try_variable() { return std::nullopt; }

} // namespace vandrel::lexer
