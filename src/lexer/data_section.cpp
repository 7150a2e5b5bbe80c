// Data-section scan: a substring pre-test, then the lexer decides whether a
// marker word really ends the code (it is not inside a string, heredoc or POD).
#include "lexer/data_section.hpp"

#include "lexer/perl_lexer.hpp"

namespace vandrel::lexer {

bool may_contain_data_section_marker(std::string_view text) {
  return text.find("__DATA__") != std::string_view::npos || text.find("__END__") != std::string_view::npos;
}

std::optional<std::size_t> find_data_marker_byte_lexed(std::string_view text) {
  if (!may_contain_data_section_marker(text)) return std::nullopt;
  PerlLexer lexer(text);
  for (;;) {
    auto t = lexer.next_token();
    if (!t || t->token_type == TokenType::Eof) return std::nullopt;
    if (t->token_type != TokenType::DataMarker) continue;
    const std::size_t at = t->start;
    std::size_t line = at;
    while (line > 0 && text[line - 1] != '\n' && text[line - 1] != '\r') --line;
    // An indented marker still switches the lexer to its data mode, so only
    // the data body and the end follow; such a text has no data section here.
    if (line == at) return at;
  }
}

std::string_view code_slice(std::string_view text) {
  if (!may_contain_data_section_marker(text)) return text;
  if (auto at = find_data_marker_byte_lexed(text)) return text.substr(0, *at);
  return text;
}

} // namespace vandrel::lexer
