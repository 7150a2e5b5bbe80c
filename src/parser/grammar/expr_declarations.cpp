// Declarations used as expressions ("foo(my $x = 1)", "(my @a) = ...",
// "my ($a, undef, ($b, $c)) = @_"), and the `eval` and `do` terms around a
// block or an expression.
#include "parser/grammar/parser.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

bool next_is_end(Parser& p) {
  const auto kind = p.peek_kind();
  return kind == TokenKind::Eof;
}

// The optional `= value` after a declared variable or list.
ParseResult<OptionalChild> parse_declaration_initializer(Parser& p) {
  if (p.peek_kind() != TokenKind::Assign) return OptionalChild{};
  auto assign = p.tokens_.next();
  if (!assign) return base::Err{std::move(assign.error())};
  if (std::optional<Node> placeholder = p.recover_missing_infix_rhs(assign->start))
    return box(std::move(*placeholder));
  auto value = p.parse_assignment();
  if (!value) return base::Err{std::move(value.error())};
  return box(std::move(value.value()));
}

// `eval;`, `return eval`: nothing follows the keyword.
bool nothing_follows(Parser& p) {
  if (p.is_at_statement_end()) return true;
  const auto kind = p.peek_kind();
  return kind == TokenKind::Comma || kind == TokenKind::Colon;
}

// `eval` and `do`: the keyword, then a block or an operand that binds as a
// named unary operator's does: `eval 'f()', "\n"` is `eval('f()'), "\n"`
// and `eval $a < 1` is `eval($a) < 1` (perl -MO=Deparse,-p).
template <class Kind>
ParseResult<Node> parse_block_or_expression_term(Parser& p) {
  auto keyword = p.consume_token();
  if (!keyword) return base::Err{std::move(keyword.error())};
  const std::size_t start = keyword->start;
  // A bare `eval` evaluates `$_`, implied with an empty span after the word.
  // (`do` always needs its operand.)
  if (std::is_same_v<Kind, kinds::Eval> && nothing_follows(p)) {
    const std::size_t end = keyword->end;
    return Node({start, end}, Kind{make_child({end, end}, kinds::Variable{"$", "_"})});
  }
  // `parse_block` carries its own nesting guard, so both roads cost one level.
  auto inner = p.peek_kind() == TokenKind::LeftBrace ? p.parse_block()
                                                     : p.with_recursion_guard([&] {
                                                         return p.parse_binary_through(OperatorLevel::Shift);
                                                       });
  if (!inner) return inner;
  const std::size_t end = inner->location.end;
  return Node({start, end}, Kind{box(std::move(inner.value()))});
}

} // namespace

ParseResult<Node> Parser::parse_declaration_expression() {
  const std::size_t start = current_position();
  auto keyword = consume_token();
  if (!keyword) return base::Err{std::move(keyword.error())};
  std::string declarator(keyword->text);

  auto finish = [&](Node declaration, bool has_initializer) -> ParseResult<Node> {
    if (has_initializer) return declaration;
    // `my $x == 1`, `my $x // 0`: the declaration is a left operand.
    return parse_below_assignment_with(std::move(declaration));
  };

  // `local ($h{a}) = ...`, `local ($x->{k})`: an element in parentheses.
  bool local_element = false;
  if (declarator == "local" && peek_kind() == TokenKind::LeftParen) {
    auto third = tokens_.peek_third();
    if (third) {
      const TokenKind k = third.value()->kind;
      local_element = k == TokenKind::Arrow || k == TokenKind::LeftBrace || k == TokenKind::LeftBracket;
    }
  }
  if (local_element) {
    auto paren = consume_token();
    if (!paren) return base::Err{std::move(paren.error())};
    auto variable = parse_assignment();
    if (!variable) return variable;
    auto closed = expect_closing_delimiter(TokenKind::RightParen);
    if (!closed) return base::Err{std::move(closed.error())};
    auto initializer = parse_declaration_initializer(*this);
    if (!initializer) return base::Err{std::move(initializer.error())};
    const bool has_initializer = initializer.value() != nullptr;
    Node declaration({start, last_end()},
                     kinds::VariableDeclaration{std::move(declarator), box(std::move(variable.value())), {},
                                                std::move(initializer.value())});
    return finish(std::move(declaration), has_initializer);
  }

  if (peek_kind() == TokenKind::LeftParen) {
    auto paren = consume_token();
    if (!paren) return base::Err{std::move(paren.error())};
    std::vector<Node> variables;
    for (;;) {
      if (peek_kind() == TokenKind::RightParen || next_is_end(*this)) {
        auto closed = expect_closing_delimiter(TokenKind::RightParen);
        if (!closed) return base::Err{std::move(closed.error())};
        break;
      }
      auto item = parse_variable_list_item();
      if (!item) return item;
      variables.push_back(std::move(item.value()));
      const auto next = peek_kind();
      if (next == TokenKind::Comma) {
        auto comma = consume_token();
        if (!comma) return base::Err{std::move(comma.error())};
        continue;
      }
      if (next == TokenKind::RightParen) continue;
      return base::Err{
          ParseError::syntax_error("Expected comma or closing parenthesis in variable list", current_position())};
    }
    auto initializer = parse_declaration_initializer(*this);
    if (!initializer) return base::Err{std::move(initializer.error())};
    const bool has_initializer = initializer.value() != nullptr;
    Node declaration({start, last_end()}, kinds::VariableListDeclaration{std::move(declarator), std::move(variables),
                                                                        {}, std::move(initializer.value())});
    return finish(std::move(declaration), has_initializer);
  }

  // `local $x = 1` keeps the whole assignment as its variable.
  auto variable = declarator == "local" ? parse_assignment() : parse_variable();
  if (!variable) return variable;
  auto initializer = parse_declaration_initializer(*this);
  if (!initializer) return base::Err{std::move(initializer.error())};
  const bool has_initializer = initializer.value() != nullptr;
  Node declaration({start, last_end()}, kinds::VariableDeclaration{std::move(declarator),
                                                                  box(std::move(variable.value())), {},
                                                                  std::move(initializer.value())});
  return finish(std::move(declaration), has_initializer);
}

ParseResult<Node> Parser::parse_variable_list_item() {
  const auto kind = peek_kind();
  if (kind == TokenKind::Undef) {
    auto token = consume_token();
    if (!token) return base::Err{std::move(token.error())};
    return Node({token->start, token->end}, kinds::Undef{});
  }
  if (kind != TokenKind::LeftParen) return parse_ternary();

  // A parenthesised sub-list. Each level is guarded so that a pathological
  // `my ((((...` cannot exhaust the stack.
  return with_recursion_guard([&]() -> ParseResult<Node> {
    const std::size_t start = current_position();
    auto paren = consume_token();
    if (!paren) return base::Err{std::move(paren.error())};
    std::vector<Node> items;
    while (peek_kind() != TokenKind::RightParen && !next_is_end(*this)) {
      auto item = parse_variable_list_item();
      if (!item) return item;
      items.push_back(std::move(item.value()));
      const auto next = peek_kind();
      if (next == TokenKind::Comma) {
        auto comma = consume_token();
        if (!comma) return base::Err{std::move(comma.error())};
        continue;
      }
      if (next != TokenKind::RightParen)
        return base::Err{ParseError::syntax_error("Expected comma or closing parenthesis in nested variable list",
                                                  current_position())};
    }
    auto closed = expect_closing_delimiter(TokenKind::RightParen);
    if (!closed) return base::Err{std::move(closed.error())};
    if (items.empty()) return Node({start, last_end()}, kinds::Undef{});
    if (items.size() == 1) return std::move(items.front());
    return Node({start, last_end()}, kinds::NestedVariableList{std::move(items)});
  });
}

ParseResult<Node> Parser::parse_eval() {
  return parse_block_or_expression_term<kinds::Eval>(*this);
}

ParseResult<Node> Parser::parse_do() {
  return parse_block_or_expression_term<kinds::Do>(*this);
}

} // namespace vandrel::parser
