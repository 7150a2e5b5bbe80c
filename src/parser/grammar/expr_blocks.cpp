// Blocks with their statement loop, label bodies, and the heads of C-style
// and implicit-variable for loops. The block loop is where statement errors
// inside braces become `Error` nodes and parsing resumes.
#include "parser/grammar/parser.hpp"

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

bool is_empty_block(const Node& node) {
  const auto* block = node.kind.get_if<kinds::Block>();
  return block && block->statements.empty();
}

ParseResult<Node> block_body(Parser& p) {
  const std::size_t start = p.current_position();
  auto open = p.expect(TokenKind::LeftBrace);
  if (!open) return base::Err{std::move(open.error())};

  NodeListBuilder statements = p.new_list();
  for (;;) {
    const std::optional<TokenKind> kind = p.peek_kind();
    // No readable token counts as the end of input, so the loop cannot spin.
    if (!kind || kind == TokenKind::RightBrace || kind == TokenKind::Eof) break;

    auto polled = p.poll_cancellation();
    if (!polled) return base::Err{std::move(polled.error())};

    const std::ptrdiff_t brace_base = p.tokens_.brace_balance_;
    auto statement = p.with_recursion_guard([&] { return p.parse_statement_inner(); });
    if (statement) {
      if (!is_empty_block(statement.value())) statements.push_back(std::move(statement).value());
    } else {
      ParseError error = std::move(statement.error());
      if (error.is_fatal()) return base::Err{std::move(error)};
      ParseError cause = error;
      p.record_error(std::move(error));
      const std::string found(p.next_kind_display_name());
      statements.push_back(p.recover_from_error(std::move(cause), "statement", found, p.current_position()));
      if (!p.synchronize(brace_base)) break;
    }
    // Tokens already read ahead past these semicolons stay in the look-ahead:
    // dropping them would lose source text.
    while (p.peek_kind() == TokenKind::Semicolon) {
      auto semicolon = p.consume_token();
      if (!semicolon) return base::Err{std::move(semicolon.error())};
    }
  }

  if (p.peek_kind() == TokenKind::RightBrace) {
    auto close = p.expect(TokenKind::RightBrace);
    if (!close) return base::Err{std::move(close.error())};
  } else {
    p.record_error(
        ParseError::syntax_error("Unclosed block: expected '}' but reached end of input", p.current_position()));
  }
  return Node({start, p.last_end()}, kinds::Block{statements.take()});
}

// An optional `continue` block after a loop body.
ParseResult<OptionalChild> parse_continue_block(Parser& p) {
  if (p.peek_kind() != TokenKind::Continue) return OptionalChild{};
  auto keyword = p.consume_token();
  if (!keyword) return base::Err{std::move(keyword.error())};
  auto block = p.parse_block();
  if (!block) return base::Err{std::move(block.error())};
  return box(std::move(block).value());
}

} // namespace

ParseResult<Node> Parser::parse_block() {
  return with_recursion_guard([&] { return block_body(*this); });
}

ParseResult<Node> Parser::parse_label_statement_body() {
  const std::optional<TokenKind> kind = peek_kind();
  if (kind == TokenKind::RightBrace || kind == TokenKind::Eof) {
    // At the end of input the body stays at the label, not after the blanks
    // or POD that follow it, which no enclosing block covers.
    const std::size_t at = kind == TokenKind::Eof ? last_end() : current_position();
    return Node({at, at}, kinds::Block{{}});
  }
  return with_recursion_guard([&] { return parse_statement_inner(); });
}

ParseResult<Node> Parser::parse_c_style_or_implicit_foreach(std::size_t start) {
  auto open = expect(TokenKind::LeftParen);
  if (!open) return base::Err{std::move(open.error())};

  // `for (LIST) BLOCK`: an implicit foreach over `$_`; the next token is `)`.
  auto implicit_foreach = [&](Node list) -> ParseResult<Node> {
    auto close = consume_token();
    if (!close) return base::Err{std::move(close.error())};
    auto body = parse_block();
    if (!body) return body;
    // `for (LIST) BLOCK continue BLOCK` is valid Perl: left behind, the
    // continue block would read as a call of a function named `continue`.
    auto continue_block = parse_continue_block(*this);
    if (!continue_block) return base::Err{std::move(continue_block.error())};
    return Node({start, last_end()}, kinds::Foreach{make_child({start, start}, kinds::Variable{"$", "_"}),
                                                   box(std::move(list)), box(std::move(body).value()),
                                                   std::move(continue_block).value()});
  };

  OptionalChild init;
  const std::optional<TokenKind> head = peek_kind();
  if (head == TokenKind::My) {
    auto declaration = parse_variable_declaration();
    if (!declaration) return declaration;
    // `for (my $i = f() or 0; ...)`: the low-precedence tail follows the declaration.
    declaration = parse_word_or_expr(std::move(declaration).value());
    if (!declaration) return declaration;
    // `for (my $x = shift) { ... }` iterates over the declared value.
    if (peek_kind() == TokenKind::RightParen) return implicit_foreach(std::move(declaration).value());
    init = box(std::move(declaration).value());
  } else if (head != TokenKind::Semicolon) {
    auto expression = with_recursion_guard([&] { return parse_comma(); });
    if (!expression) return expression;
    if (peek_kind() == TokenKind::RightParen) return implicit_foreach(std::move(expression).value());
    init = box(std::move(expression).value());
  }

  if (peek_kind() == TokenKind::Semicolon) {
    auto semicolon = consume_token();
    if (!semicolon) return base::Err{std::move(semicolon.error())};
  } else {
    record_error(ParseError::syntax_error("Missing ';' after for-loop init \u2014 recovered", current_position()));
  }

  OptionalChild condition;
  std::optional<TokenKind> kind = peek_kind();
  if (kind != TokenKind::Semicolon && kind != TokenKind::RightParen) {
    auto parsed = with_recursion_guard([&] { return parse_comma(); });
    if (!parsed) return parsed;
    condition = box(std::move(parsed).value());
  }
  kind = peek_kind();
  if (kind == TokenKind::Semicolon) {
    auto semicolon = consume_token();
    if (!semicolon) return base::Err{std::move(semicolon.error())};
  } else if (kind != TokenKind::RightParen) {
    record_error(
        ParseError::syntax_error("Missing ';' after for-loop condition \u2014 recovered", current_position()));
  }

  OptionalChild update;
  if (peek_kind() != TokenKind::RightParen) {
    auto parsed = with_recursion_guard([&] { return parse_comma(); });
    if (!parsed) return parsed;
    update = box(std::move(parsed).value());
  }
  auto closed = expect_closing_delimiter(TokenKind::RightParen);
  if (!closed) return base::Err{std::move(closed.error())};

  auto body = parse_block();
  if (!body) return body;
  auto continue_block = parse_continue_block(*this);
  if (!continue_block) return base::Err{std::move(continue_block.error())};
  return Node({start, last_end()}, kinds::For{std::move(init), std::move(condition), std::move(update),
                                             box(std::move(body).value()), std::move(continue_block).value()});
}

} // namespace vandrel::parser
