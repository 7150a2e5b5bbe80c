// Heredoc introducers: the label and flags of "<<~\"EOT\"" and friends, and
// queueing the declaration until the statement ends.
#include "parser/parser.hpp"

namespace vandrel::parser {

HeredocDelimiter parse_heredoc_delimiter(std::string_view introducer_text) {
  (void)introducer_text;
  return {};
}

HeredocQuoteKind map_heredoc_quote_kind(std::string_view introducer_text) {
  (void)introducer_text;
  return HeredocQuoteKind::Bare;
}

std::string unescape_label(std::string_view quoted_text) {
  return std::string(quoted_text);
}

void Parser::push_heredoc_decl(std::string label, bool indented, HeredocQuoteKind quote_kind, std::size_t start,
                               std::size_t end) {
  (void)label;
  (void)indented;
  (void)quote_kind;
  (void)start;
  (void)end;
}

} // namespace vandrel::parser
