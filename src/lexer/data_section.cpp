// Data-section scan: a substring pre-test, then the lexer decides whether a
// marker word really ends the code (it is not inside a string, heredoc or POD).
#include "lexer/data_section.hpp"

#include "lexer/perl_lexer.hpp"

namespace vandrel::lexer {

bool may_contain_data_section_marker(std::string_view text) {
  // One pass for the shared "__" rather than one per marker: every change of
  // an open document asks this of its whole text.
  for (std::size_t at = text.find("__"); at != std::string_view::npos; at = text.find("__", at + 1)) {
    const std::string_view rest = text.substr(at + 2);
    if (rest.starts_with("DATA__") || rest.starts_with("END__")) return true;
  }
  return false;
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
