// Heredoc bodies: after a statement, reads the bodies of the heredocs it
// declared from the following lines and fills their `Heredoc` nodes.
#include "parser/parser.hpp"

namespace vandrel::parser {

void Parser::drain_pending_heredocs(Node& statement) {
  (void)statement;
}

bool Parser::try_attach_at_node(Node& node, std::size_t declaration_start, std::size_t declaration_end,
                                const HeredocContent& body) {
  (void)node;
  (void)declaration_start;
  (void)declaration_end;
  (void)body;
  return false;
}

bool Parser::try_attach_at_next_unresolved_node(Node& node, const HeredocContent& body) {
  (void)node;
  (void)body;
  return false;
}

} // namespace vandrel::parser
