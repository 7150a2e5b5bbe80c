// Parenthesised lists, anonymous arrays, closing delimiters with the
// inserted-closer recovery, and autoquoting of keys before "=>".
#include "parser/grammar/parser.hpp"

#include <algorithm>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

// Picks the site named in an inserted-closer record from the closer that was expected. Whatever is
// neither `]` nor `}` counts as an argument list, so the missing `)` of a plain parenthesised list
// is recorded under that site too.
RecoverySite closer_site(TokenKind kind) {
  switch (kind) {
  case TokenKind::RightBracket: return RecoverySite::ArraySubscript;
  case TokenKind::RightBrace: return RecoverySite::HashSubscript;
  default: return RecoverySite::ArgList;
  }
}

// Consumes a `=>` and, when another follows at once, that one too.
bool second_is_fat_arrow(Parser& p) {
  auto second = p.tokens_.peek_second();
  return second && second.value()->kind == TokenKind::FatArrow;
}

// The caller must already have seen an arrow, because the first token is consumed without a check.
// At most two are taken: after `a => =>` the value is next, while a third arrow would be left for
// the caller to meet.
ParseStatus consume_fat_arrows(Parser& p) {
  auto arrow = p.consume_token();
  if (!arrow) return base::Err{std::move(arrow.error())};
  if (p.peek_kind() == TokenKind::FatArrow) {
    auto again = p.consume_token();
    if (!again) return base::Err{std::move(again.error())};
  }
  return std::monostate{};
}

// One element of a parenthesised list: a declaration or assignment-level
// expression, continued through the low-precedence `and`, `or`, `xor`.
ParseResult<Node> parse_list_element(Parser& p) {
  auto element = p.parse_assignment_or_declaration();
  if (!element) return element;
  // The element goes in as the left operand, so in `(a => $x or $y)` the value of the pair is all
  // of `$x or $y`.
  return p.parse_word_or_expr(std::move(element).value());
}

// `(name key => ...)`: the first word is called with the list that follows.
ParseResult<Node> parse_paren_call(Parser& p, Node word) {
  auto first = p.parse_assignment_or_declaration();
  if (!first) return first;
  auto rest = p.collect_comma_fat_arrow_continuation(std::move(first).value());
  if (!rest) return rest;
  Node collected = std::move(rest).value();
  std::vector<Node> args;
  // The continuation comes back as a single node and is opened up again into separate arguments,
  // in source order: an array gives its elements, a hash gives key and value in turn, so two pairs
  // become four arguments. Any other node is the one argument.
  if (auto* array = collected.kind.get_if<kinds::ArrayLiteral>()) {
    args = std::move(array->elements);
  } else if (auto* hash = collected.kind.get_if<kinds::HashLiteral>()) {
    args.reserve(hash->pairs.size() * 2);
    for (auto& [key, value] : hash->pairs) {
      args.push_back(std::move(key));
      args.push_back(std::move(value));
    }
  } else {
    args.push_back(std::move(collected));
  }
  // The pointer is used without a null test. That holds because the one caller comes here only
  // after checking that the word is an Identifier.
  std::string name = std::move(word.kind.get_if<kinds::Identifier>()->name);
  // The call ends at the last consumed token. The `)` is still ahead at this point and is left to
  // the caller.
  Node call({word.location.start, p.last_end()}, kinds::FunctionCall{std::move(name), std::move(args)});
  return p.parse_word_or_expr(std::move(call));
}

// Builds a flat list in which arrows only separate elements and quote the word before them: `[a =>
// 1, b => 2]` gives four elements, not two pairs.
ParseResult<Node> anonymous_array_body(Parser& p) {
  auto open = p.tokens_.next();
  if (!open) return base::Err{std::move(open.error())};
  const std::size_t start = open->start;

  // Running out of tokens also counts as the end, so an unclosed array leaves the loop and
  // expect_closing_delimiter decides between recovery and an error.
  const auto at_end = [&p] {
    const std::optional<TokenKind> kind = p.peek_kind();
    return !kind || kind == TokenKind::RightBracket || kind == TokenKind::Eof;
  };
  std::vector<Node> elements;
  while (!at_end()) {
    auto parsed = p.parse_assignment();
    if (!parsed) return parsed;
    Node element = std::move(parsed).value();
    if (p.peek_kind() == TokenKind::FatArrow) {
      Parser::autoquote_fat_arrow_key(element);
      auto arrow = p.consume_token();
      if (!arrow) return base::Err{std::move(arrow.error())};
      elements.push_back(std::move(element));
      // `[a =>]` keeps the quoted key alone, with no placeholder for a value.
      if (p.peek_kind() != TokenKind::RightBracket) {
        auto value = p.parse_assignment();
        if (!value) return value;
        elements.push_back(std::move(value).value());
      }
    } else {
      elements.push_back(std::move(element));
    }
    // `[$x or $y]`: the low-precedence operators are allowed inside brackets.
    if (const auto word = p.peek_kind();
        word == TokenKind::WordAnd || word == TokenKind::WordOr || word == TokenKind::WordXor) {
      // Only the last element is the left operand: in `[a => $x or $y]` the value is joined with
      // `$y` and the key stays a separate element.
      auto joined = p.parse_word_or_expr(std::move(elements.back()));
      if (!joined) return joined;
      elements.back() = std::move(joined).value();
    }

    const std::optional<TokenKind> separator = p.peek_kind();
    if (separator == TokenKind::Comma) {
      auto comma = p.consume_token();
      if (!comma) return base::Err{std::move(comma.error())};
      // `[ $x ,=> $y ]`: separators may repeat in any mix.
      while (p.peek_kind() == TokenKind::FatArrow || p.peek_kind() == TokenKind::Comma) {
        auto more = p.consume_token();
        if (!more) return base::Err{std::move(more.error())};
      }
      // Going back to the loop test lets a trailing separator, as in `[1, 2,]`, end the array
      // without adding an element.
      continue;
    }
    if (separator != TokenKind::FatArrow) break;
    // Reached for chained arrows. In `[a => b => 1]` the first pass has stored `a` and `b`, and
    // this second arrow shows that `b` was a key as well, so it is quoted after the fact.
    if (!elements.empty()) Parser::autoquote_fat_arrow_key(elements.back());
    auto arrow = p.consume_token();
    if (!arrow) return base::Err{std::move(arrow.error())};
    if (at_end()) continue;
    auto value = p.parse_assignment();
    if (!value) return value;
    elements.push_back(std::move(value).value());
  }

  auto closed = p.expect_closing_delimiter(TokenKind::RightBracket);
  if (!closed) return base::Err{std::move(closed.error())};
  return Node({start, p.last_end()}, kinds::ArrayLiteral{std::move(elements)});
}

} // namespace

// Success does not prove that the closer was there. At a recovery point the error is recorded, no
// token is consumed and the caller goes on as if the construct were closed; anywhere else the call
// fails and the unexpected token stays unread. Callers take the end of their span from last_end()
// afterwards, which is right in both successful cases.
ParseStatus Parser::expect_closing_delimiter(lexer::TokenKind kind) {
  const std::optional<TokenKind> next = peek_kind();
  if (next == kind) {
    auto closer = consume_token();
    if (!closer) return base::Err{std::move(closer.error())};
    return std::monostate{};
  }
  if (is_delimiter_recovery_point()) {
    record_error(ParseError::recovered(RecoveryKind::InsertedCloser, closer_site(kind), current_position()));
    // The construct ends after its last token, even one taken without being
    // consumed (`[12;`), so its span never ends before its opener.
    last_end_ = std::max(last_end(), tokens_.last_taken_end_);
    return std::monostate{};
  }
  const std::string_view found = next ? lexer::token_kind::display_name(*next) : std::string_view("end of input");
  return base::Err{ParseError::unexpected(lexer::token_kind::display_name(kind), found, current_position())};
}

ParseStatus Parser::consume_redundant_commas() {
  while (peek_kind() == TokenKind::Comma) {
    auto comma = consume_token();
    if (!comma) return base::Err{std::move(comma.error())};
  }
  return std::monostate{};
}

// Call this only once the arrow has been seen, since the same word without one stays an
// Identifier. Nodes of other kinds are left alone and the location is kept. The new String takes
// the name before the assignment replaces the Identifier that held it.
void Parser::autoquote_fat_arrow_key(Node& node) {
  if (auto* identifier = node.kind.get_if<kinds::Identifier>())
    node.kind = kinds::String{std::move(identifier->name), false};
}

// The shape of the result depends on the separators: `()` is an empty array, `(x)` is just the
// inner node, and a comma or arrow leads to build_list_or_hash.
ParseResult<Node> Parser::parse_parenthesized_term() {
  auto open = tokens_.next();
  if (!open) return base::Err{std::move(open.error())};
  const std::size_t start = open->start;
  at_statement_start_ = false;

  if (peek_kind() == TokenKind::RightParen) {
    // Consumed rather than taken, so that an enclosing node that ends at the
    // last consumed token includes the empty list.
    auto close = consume_token();
    if (!close) return base::Err{std::move(close.error())};
    return Node({start, close->end}, kinds::ArrayLiteral{{}});
  }

  auto parsed = parse_assignment_or_declaration();
  if (!parsed) return parsed;
  Node first = std::move(parsed).value();
  std::optional<TokenKind> kind = peek_kind();
  if (kind != TokenKind::FatArrow && kind != TokenKind::RightParen && kind != TokenKind::Comma) {
    auto second = tokens_.peek_second();
    // Two tokens of lookahead are needed: in `(name key => 1)` the second word alone does not show
    // a call, only the arrow after it does.
    const bool call_form = first.kind.is<kinds::Identifier>() && kind == TokenKind::Identifier && second &&
                           second.value()->kind == TokenKind::FatArrow;
    auto continued = call_form ? parse_paren_call(*this, std::move(first)) : parse_word_or_expr(std::move(first));
    if (!continued) return continued;
    first = std::move(continued).value();
  }

  kind = peek_kind();
  if (kind != TokenKind::Comma && kind != TokenKind::FatArrow) {
    auto closed = expect_closing_delimiter(TokenKind::RightParen);
    if (!closed) return base::Err{std::move(closed.error())};
    // The parentheses leave no trace here: the inner node is returned with its own span, which
    // excludes them.
    return first;
  }

  std::vector<Node> elements;
  // Stays set once any arrow has been read and is passed on with the flat elements, which by
  // themselves no longer show which separators stood between them.
  bool saw_fat_arrow = false;
  if (kind == TokenKind::FatArrow) {
    saw_fat_arrow = true;
    autoquote_fat_arrow_key(first);
    elements.push_back(std::move(first));
    auto arrows = consume_fat_arrows(*this);
    if (!arrows) return base::Err{std::move(arrows.error())};
    auto value = parse_list_element(*this);
    if (!value) return value;
    elements.push_back(std::move(value).value());
  } else {
    elements.push_back(std::move(first));
  }

  for (;;) {
    kind = peek_kind();
    if (kind != TokenKind::Comma && kind != TokenKind::FatArrow) break;
    const bool comma_first = kind == TokenKind::Comma;
    if (comma_first) {
      auto comma = consume_token();
      if (!comma) return base::Err{std::move(comma.error())};
      auto more = consume_redundant_commas();
      if (!more) return base::Err{std::move(more.error())};
    }
    if (peek_kind() == TokenKind::FatArrow) {
      // An arrow straight after a word quotes it, as for `b` in `(a => b => 1)`. After a comma, as
      // in `(b, => 1)`, the arrow is only one more separator and `b` keeps its kind.
      if (!comma_first) autoquote_fat_arrow_key(elements.back());
      auto arrows = consume_fat_arrows(*this);
      if (!arrows) return base::Err{std::move(arrows.error())};
      saw_fat_arrow = true;
    }
    if (peek_kind() == TokenKind::RightParen) break;
    // `(f($x),\n or g())`: a trailing comma before a low-precedence operator;
    // the list so far (or its one item) is that operator's left operand.
    if (const auto word = peek_kind();
        (word == TokenKind::WordOr || word == TokenKind::WordAnd || word == TokenKind::WordXor) &&
        !second_is_fat_arrow(*this)) {
      // Both ends are read before the elements are moved away. An `or` with an arrow after it does
      // not get here; it is parsed below as a key, as in `(a => 1, or => 2)`.
      const std::size_t list_start = elements.front().location.start;
      const std::size_t list_end = elements.back().location.end;
      Node left = elements.size() == 1 && !saw_fat_arrow
                      ? std::move(elements.front())
                      : build_list_or_hash(std::move(elements), saw_fat_arrow, list_start, list_end);
      auto joined = parse_word_or_expr(std::move(left));
      if (!joined) return joined;
      auto closed = expect_closing_delimiter(TokenKind::RightParen);
      if (!closed) return base::Err{std::move(closed.error())};
      return std::move(joined).value();
    }

    auto item = parse_assignment_or_declaration();
    if (!item) return item;
    if (peek_kind() != TokenKind::FatArrow) {
      auto element = parse_word_or_expr(std::move(item).value());
      if (!element) return element;
      elements.push_back(std::move(element).value());
      continue;
    }
    Node key = std::move(item).value();
    autoquote_fat_arrow_key(key);
    auto arrows = consume_fat_arrows(*this);
    if (!arrows) return base::Err{std::move(arrows.error())};
    elements.push_back(std::move(key));
    saw_fat_arrow = true;
    // For `(1, a =>)` the key stays without a value. The loop then ends by itself, because `)` is
    // not a separator.
    if (peek_kind() == TokenKind::RightParen) continue;
    auto value = parse_list_element(*this);
    if (!value) return value;
    elements.push_back(std::move(value).value());
  }

  auto closed = expect_closing_delimiter(TokenKind::RightParen);
  if (!closed) return base::Err{std::move(closed.error())};
  // last_end() is read after the closer has been handled, so the span runs from `(` through `)`,
  // or to the last token taken if the closer was inserted.
  return build_list_or_hash(std::move(elements), saw_fat_arrow, start, last_end());
}

// Each nested `[` enters the guard again, so very deep nesting meets the parser's recursion limit.
ParseResult<Node> Parser::parse_anonymous_array() {
  return with_recursion_guard([&] { return anonymous_array_body(*this); });
}

} // namespace vandrel::parser
