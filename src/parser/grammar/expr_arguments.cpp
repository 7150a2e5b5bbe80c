// Argument lists and the argument forms of builtins: parenthesised lists,
// print-style lists that may start with a filehandle, block arguments,
// named unary calls in statement position, assignments to lvalue builtins.
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"

#include "base/word_set.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

// Named unary builtins besides the optional-argument ones: perl reads
// `keys %h > 0` as `keys(%h) > 0`, `delete $h{a} || die` as
// `delete($h{a}) || die` and `eof $fh || die` as `eof($fh) || die`, not as
// calls taking the whole expression.
constexpr base::WordSet<38> kNamedUnary{
    "alarm", "chdir", "chroot", "close", "closedir", "delete", "each", "eof", "exists", "exit", "fileno", "getc", "getgrgid",
    "getgrnam", "gethostbyname", "getnetbyname", "getprotobyname", "getpwnam", "getpwuid", "keys", "lock",
    "lstat", "quotemeta", "rand", "readdir", "readline", "readlink", "rewinddir", "rmdir", "scalar", "sleep",
    "srand", "stat", "study", "tell", "telldir", "tied", "values",
};

bool is_infix_comparison_word(std::string_view text) {
  return text == "eq" || text == "ne" || text == "lt" || text == "le" || text == "gt" || text == "ge";
}

ParseStatus take(Parser& p) {
  auto token = p.tokens_.next();
  if (!token) return base::Err{std::move(token.error())};
  return std::monostate{};
}

// The list of `parse_args`, after its `(`.
ParseResult<std::vector<Node>> parse_args_items(Parser& p) {
  NodeListBuilder items = p.new_list();
  for (;;) {
    if (p.peek_kind() == TokenKind::RightParen || p.tokens_.is_eof()) break;
    auto parsed = p.parse_assignment_or_declaration();
    if (!parsed) return base::Err{std::move(parsed.error())};
    // `f(sysseek $fh, 0, 0 or ())`: the low-precedence words go on inside
    // the parentheses, as in a parenthesised list.
    if (const auto word = p.peek_kind();
        word == TokenKind::WordAnd || word == TokenKind::WordOr || word == TokenKind::WordXor) {
      parsed = p.parse_word_or_expr(std::move(parsed).value());
      if (!parsed) return base::Err{std::move(parsed.error())};
    }
    Node item = std::move(parsed).value();

    if (p.peek_kind() == TokenKind::FatArrow) {
      Parser::autoquote_fat_arrow_key(item);
      items.push_back(std::move(item));
      if (auto arrow = p.consume_token(); !arrow) return base::Err{std::move(arrow.error())};
      if (p.peek_kind() == TokenKind::FatArrow) {
        if (auto arrow = p.consume_token(); !arrow) return base::Err{std::move(arrow.error())};
      }
      continue;
    }

    const bool block_like = item.kind.is<kinds::HashLiteral>() || item.kind.is<kinds::Block>();
    items.push_back(std::move(item));
    const auto kind = p.peek_kind();
    // `map({ ... } @list)`: no comma is needed after the block.
    if (block_like && kind != TokenKind::RightParen && kind != TokenKind::FatArrow && kind != TokenKind::Comma)
      continue;
    if (kind == TokenKind::FatArrow) {
      if (auto sep = p.consume_token(); !sep) return base::Err{std::move(sep.error())};
      continue;
    }
    if (kind != TokenKind::Comma) break;
    if (auto sep = p.consume_token(); !sep) return base::Err{std::move(sep.error())};
    while (p.peek_kind() == TokenKind::Comma) {
      if (auto sep = p.consume_token(); !sep) return base::Err{std::move(sep.error())};
    }
    if (p.peek_kind() == TokenKind::FatArrow) {
      if (auto sep = p.consume_token(); !sep) return base::Err{std::move(sep.error())};
    }
  }
  return items.take();
}

ParseResult<std::vector<Node>> parse_print_parens_items(Parser& p) {
  if (p.peek_kind() == TokenKind::RightParen) return std::vector<Node>{};
  NodeListBuilder items = p.new_list();

  bool handle_first = false;
  auto next = p.tokens_.peek();
  if (next) {
    const lexer::ParserToken& first = *next.value();
    auto second = p.tokens_.peek_second();
    const lexer::ParserToken* after = second ? second.value() : nullptr;
    if (first.kind == TokenKind::LeftBrace) {
      // `print({$fh} ...)`, `print({*STDERR} ...)`.
      handle_first = after && !after->text.empty() && (after->text[0] == '$' || after->text[0] == '*');
    } else if (first.text.size() >= 2 && first.text[0] == '$') {
      handle_first = !after || (after->kind != TokenKind::FatArrow && after->kind != TokenKind::RightParen &&
                                after->kind != TokenKind::Comma);
    } else if (first.kind == TokenKind::Identifier && !first.text.empty() && first.text[0] >= 'A' &&
               first.text[0] <= 'Z' && after) {
      // `print(STDERR "x")`, `printf(OUT "%d", $n)`: a bareword handle
      // directly followed by the first printed term.
      handle_first = after->kind == TokenKind::String || after->kind == TokenKind::QuoteSingle ||
                     after->kind == TokenKind::QuoteDouble || after->kind == TokenKind::Number ||
                     after->kind == TokenKind::HeredocStart || is_sigil_led(after->text);
    }
  }

  auto at_close = [&] { return p.peek_kind() == TokenKind::RightParen || p.tokens_.is_eof(); };
  auto separator_follows = [&] {
    const auto kind = p.peek_kind();
    return kind == TokenKind::Comma || kind == TokenKind::FatArrow;
  };

  if (!handle_first) {
    while (!at_close()) {
      auto item = p.parse_assignment_or_declaration();
      if (!item) return base::Err{std::move(item.error())};
      items.push_back(std::move(item).value());
      if (!separator_follows()) break;
      while (separator_follows()) { // `print($a,, $b)`
        if (auto sep = take(p); !sep) return base::Err{std::move(sep.error())};
      }
    }
    return items.take();
  }

  // The handle, then the printed items; no separator is needed after the
  // handle. A bareword handle is taken as it stands, so that it does not
  // read as a call with the printed list (`printf(OUT $format, ...)`).
  if (p.peek_kind() == TokenKind::Identifier && !is_sigil_led(next.value()->text)) {
    auto word = p.consume_token();
    if (!word) return base::Err{std::move(word.error())};
    items.push_back(Node({word->start, word->end}, kinds::Identifier{std::string(word->text)}));
  } else {
    auto handle = p.parse_assignment_or_declaration();
    if (!handle) return base::Err{std::move(handle.error())};
    items.push_back(std::move(handle).value());
  }
  while (!at_close()) {
    while (separator_follows()) {
      if (auto sep = take(p); !sep) return base::Err{std::move(sep.error())};
    }
    if (p.peek_kind() == TokenKind::RightParen) break;
    auto item = p.parse_assignment_or_declaration();
    if (!item) return base::Err{std::move(item.error())};
    items.push_back(std::move(item).value());
  }
  return items.take();
}

} // namespace

// `( ITEMS )`, the items read by `items_of`: both argument lists' frame.
ParseResult<std::vector<Node>> Parser::parse_parenthesized_items(ParseResult<std::vector<Node>> (*items_of)(Parser&)) {
  return with_recursion_guard([&]() -> ParseResult<std::vector<Node>> {
    if (auto open = expect(TokenKind::LeftParen); !open) return base::Err{std::move(open.error())};
    auto items = items_of(*this);
    if (!items) return items;
    if (auto closed = expect_closing_delimiter(TokenKind::RightParen); !closed)
      return base::Err{std::move(closed.error())};
    return items;
  });
}

ParseResult<std::vector<Node>> Parser::parse_args() { return parse_parenthesized_items(parse_args_items); }

ParseResult<std::vector<Node>> Parser::parse_print_parens_args() {
  return parse_parenthesized_items(parse_print_parens_items);
}

ParseResult<Node> Parser::parse_builtin_block() {
  return with_recursion_guard([&]() -> ParseResult<Node> {
    auto open = consume_token();
    if (!open) return base::Err{std::move(open.error())};
    const std::size_t start = open.value().start;
    NodeListBuilder statements = new_list();
    for (;;) {
      if (peek_kind() == TokenKind::RightBrace || tokens_.is_eof()) {
        if (auto close = expect(TokenKind::RightBrace); !close) return base::Err{std::move(close.error())};
        return Node(base::ByteSpan{start, last_end()}, kinds::Block{.statements = statements.take()});
      }
      auto statement = with_recursion_guard([&] { return parse_statement_inner(); });
      if (!statement) return statement;
      statements.push_back(std::move(statement).value());
      while (peek_kind() == TokenKind::Semicolon) {
        if (auto semi = consume_token(); !semi) return base::Err{std::move(semi.error())};
      }
    }
  });
}

bool Parser::take_angle_input_as_term() {
  auto next = tokens_.peek();
  if (!next || next.value()->kind != TokenKind::Less) return false;
  // Only the rest of the line is searched: a file of unclosed `<` stays linear.
  const std::size_t from = next.value()->end;
  const std::size_t line_end = source_.find('\n', from);
  if (source_.substr(from, line_end == std::string_view::npos ? std::string_view::npos : line_end - from).find('>') ==
      std::string_view::npos)
    return false;
  tokens_.relex_as_term();
  return true;
}

bool Parser::is_named_unary_builtin(std::string_view word) {
  return is_optional_arg_builtin(word) || kNamedUnary.contains(word);
}

ParseResult<Node> Parser::parse_named_unary_statement_call(std::size_t start, std::string_view word) {
  const bool angle_term = !is_nullary_builtin(word) && take_angle_input_as_term();
  const auto kind = peek_kind();
  bool has_operand = true;
  if (is_nullary_builtin(word)) {
    // A nullary word takes nothing but a variable (`shift @a`) or, for
    // `caller`, a frame number; `time - $t0` subtracts from the call and
    // `time % 60` (a `%` lexed as an operator) takes the modulus.
    auto next = tokens_.peek();
    has_operand = next && nullary_operand_starts(word, *next.value());
  } else {
    if (kind && is_operator_kind(kind) && !angle_term &&
        !(is_named_unary_builtin(word) && is_explicit_sub_sigil_argument_start()))
      has_operand = false;
    else if (kind == TokenKind::Slash || kind == TokenKind::Comma)
      has_operand = false;
    if (has_operand && kind == TokenKind::Identifier) {
      auto next = tokens_.peek();
      if (next && is_infix_comparison_word(next.value()->text)) has_operand = false;
    }
  }
  if (has_operand && is_at_statement_end()) has_operand = false;

  std::vector<Node> args;
  std::size_t end = last_end();
  if (has_operand) {
    // A named unary operator binds looser than the shift operators.
    auto shifted = parse_binary_through(OperatorLevel::Shift);
    if (!shifted) return shifted;
    end = std::max(shifted.value().location.end, last_end()); // a `)` of `-e ($f)` too
    args.push_back(std::move(shifted).value());
  }
  Node call(base::ByteSpan{start, end < start ? start : end},
            kinds::FunctionCall{.name = std::string(word), .args = std::move(args)});

  if (word == "pos") {
    if (auto op = assignment_op_text(peek_kind())) {
      if (auto taken = consume_token(); !taken) return base::Err{std::move(taken.error())};
      auto rhs = parse_assignment();
      if (!rhs) return rhs;
      const base::ByteSpan location{start, rhs.value().location.end < start ? start : rhs.value().location.end};
      Node assignment(location, kinds::Assignment{.lhs = box(std::move(call)), .rhs = box(std::move(rhs).value()),
                                                  .op = std::string(*op)});
      return parse_named_unary_statement_tail(std::move(assignment));
    }
  }

  if (!has_operand) {
    // `time - $t0`, `length / 2`: the call is the left operand.
    auto continued = parse_power_with(std::move(call));
    if (!continued) return continued;
    continued = parse_binary_with(std::move(continued).value(), OperatorLevel::Binding, OperatorLevel::Shift);
    if (!continued) return continued;
    call = std::move(continued).value();
  }
  return parse_named_unary_statement_tail(std::move(call));
}

ParseResult<Node> Parser::parse_lvalue_builtin_assignment_tail(std::string_view word, Node call) {
  if (!is_lvalue_builtin(word)) return call;
  const auto op = assignment_op_text(peek_kind());
  if (!op) return call;
  auto taken = consume_token();
  if (!taken) return base::Err{std::move(taken.error())};

  Node rhs;
  if (auto placeholder = recover_missing_infix_rhs(taken.value().start)) {
    rhs = std::move(*placeholder);
  } else {
    auto parsed = parse_assignment();
    if (!parsed) return parsed;
    rhs = std::move(parsed).value();
  }
  const std::size_t start = call.location.start;
  const std::size_t end = rhs.location.end < start ? start : rhs.location.end;
  return Node(base::ByteSpan{start, end},
              kinds::Assignment{.lhs = box(std::move(call)), .rhs = box(std::move(rhs)), .op = std::string(*op)});
}

} // namespace vandrel::parser
