// Whether "{" opens an anonymous hash or a block, and the keys of hash
// subscripts (barewords, keywords and quote-operator names as keys).
// The brace's content is parsed as an expression list first; only when that
// cannot be a hash does the parse go on with statements.
#include "parser/grammar/parser.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

bool is_quote_op_word(std::string_view text) {
  return text == "m" || text == "q" || text == "s" || text == "y" || text == "qq" || text == "qw" ||
         text == "qr" || text == "qx" || text == "tr";
}

bool is_keyword_key(const lexer::ParserToken& token) {
  switch (token.kind) {
  case TokenKind::Local:
  case TokenKind::Eval:
  case TokenKind::Do:
  case TokenKind::Try:
  case TokenKind::Defer:
  case TokenKind::StringCompare:
  case TokenKind::WordAnd:
  case TokenKind::WordOr:
  case TokenKind::WordNot:
  case TokenKind::WordXor:
    return true;
  default:
    return token.text == "tie" || token.text == "untie";
  }
}

// The token after the next one closes a key: `}` or `,`.
bool second_ends_key(Parser& p) {
  auto second = p.tokens_.peek_second();
  if (!second) return false;
  const TokenKind k = second.value()->kind;
  return k == TokenKind::RightBrace || k == TokenKind::Comma;
}

// A word token (a name or a keyword) whose text is a simple identifier:
// a letter or "_", then word characters, with no package separator.
bool is_simple_identifier_word(const lexer::ParserToken& token) {
  const std::string_view t = token.text;
  if (t.empty() || !(t[0] == '_' || (t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'))) return false;
  for (char c : t)
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return token.kind == TokenKind::Identifier || lexer::token_kind::from_keyword(t) == token.kind;
}

// A simple identifier alone between a subscript's braces is the key as a
// string, whatever the word (perl reads `$h{shift}`, `$h{time}` and
// `$h{return}` as the keys "shift", "time" and "return", never as calls).
bool peek_is_simple_identifier_key(Parser& p) {
  auto next = p.tokens_.peek();
  if (!next || !is_simple_identifier_word(*next.value())) return false;
  auto second = p.tokens_.peek_second();
  return second && second.value()->kind == TokenKind::RightBrace;
}

// Two words alone between a subscript's braces, neither a builtin: perl
// reads `$h{a b}` as the method call `'b'->a` (an indirect object), the key
// being its result.
bool peek_is_bareword_pair_key(Parser& p) {
  const auto plain = [](const lexer::ParserToken& token) {
    return token.kind == TokenKind::Identifier && is_simple_identifier_word(token) &&
           !Parser::is_builtin_function(token.text);
  };
  auto first = p.tokens_.peek();
  if (!first || !plain(*first.value())) return false;
  auto second = p.tokens_.peek_second();
  if (!second || !plain(*second.value())) return false;
  auto third = p.tokens_.peek_third();
  return third && third.value()->kind == TokenKind::RightBrace;
}

// A minus and a word alone between a subscript's braces: perl reads the key
// "-word" whatever the word (`$h{-foo}`, `$q->{-lt}`, `$h{-shift}`), never a
// negated call.
bool peek_is_minus_word_key(Parser& p) {
  auto first = p.tokens_.peek();
  if (!first || first.value()->kind != TokenKind::Minus) return false;
  auto second = p.tokens_.peek_second();
  if (!second || !is_simple_identifier_word(*second.value())) return false;
  auto third = p.tokens_.peek_third();
  return third && third.value()->kind == TokenKind::RightBrace;
}

// The value of a pair whose value is missing (`{ a, }`).
Node undef_placeholder(Parser& p) {
  const std::size_t at = p.current_position();
  return Node({at, at}, kinds::Identifier{"undef"});
}

ParseResult<Node> hash_guarded_comma(Parser& p) {
  return p.with_recursion_guard([&] { return p.parse_comma(); });
}

// Takes the closing `}` of a brace term and records its end, so that nodes
// enclosing the term (a declaration with this initializer, say) cover it.
ParseResult<std::size_t> take_closing_brace(Parser& p) {
  auto closer = p.consume_token();
  if (!closer) return base::Err{std::move(closer.error())};
  return closer->end;
}

// `{ C; statements... }`: the rest of a block whose leading statements are given.
ParseResult<Node> finish_statement_block(Parser& p, std::size_t start, std::vector<Node> statements) {
  if (statements.size() == 1 && p.peek_kind() == TokenKind::Semicolon) {
    auto semicolon = p.tokens_.next();
    if (!semicolon) return base::Err{std::move(semicolon.error())};
  }
  for (;;) {
    const auto kind = p.peek_kind();
    if (!kind || kind == TokenKind::RightBrace || kind == TokenKind::Eof) break;
    const std::size_t before = p.current_position();
    auto statement = p.with_recursion_guard([&] { return p.parse_statement_inner(); });
    if (!statement) return statement;
    statements.push_back(std::move(statement.value()));
    // A statement that read nothing would repeat forever; `expect` below
    // reports the token instead.
    if (p.current_position() == before && p.peek_kind() == kind) break;
  }
  auto closer = p.expect(TokenKind::RightBrace);
  if (!closer) return base::Err{std::move(closer.error())};
  return Node({start, p.last_end()}, kinds::Block{std::move(statements)});
}

Node single_statement_block(std::size_t start, std::size_t end, Node statement) {
  std::vector<Node> statements;
  statements.push_back(std::move(statement));
  return Node({start, end}, kinds::Block{std::move(statements)});
}

// The hash continued pair by pair after its first key `key` (the next token
// is `=>` or `,`), through the closing `}`.
ParseResult<Node> finish_hash_pairs(Parser& p, std::size_t start, Node key) {
  kinds::NodePairs pairs;
  if (p.peek_kind() == TokenKind::FatArrow) {
    auto arrow = p.tokens_.next();
    if (!arrow) return base::Err{std::move(arrow.error())};
    auto value = p.parse_expression();
    if (!value) return value;
    pairs.emplace_back(std::move(key), std::move(value.value()));
  } else {
    auto comma = p.consume_token();
    if (!comma) return base::Err{std::move(comma.error())};
    auto skipped = p.consume_redundant_commas();
    if (!skipped) return base::Err{std::move(skipped.error())};
    if (p.peek_kind() == TokenKind::RightBrace) {
      pairs.emplace_back(std::move(key), undef_placeholder(p));
    } else {
      auto value = p.parse_expression();
      if (!value) return value;
      pairs.emplace_back(std::move(key), std::move(value.value()));
    }
  }

  for (;;) {
    auto kind = p.peek_kind();
    if (kind != TokenKind::Comma && kind != TokenKind::FatArrow) break;
    while (p.peek_kind() == TokenKind::Comma) {
      auto comma = p.consume_token();
      if (!comma) return base::Err{std::move(comma.error())};
    }
    if (p.peek_kind() == TokenKind::RightBrace) break;
    auto next_key = hash_guarded_comma(p);
    if (!next_key) return next_key;
    kind = p.peek_kind();
    if (kind == TokenKind::FatArrow) {
      auto arrow = p.tokens_.next();
      if (!arrow) return base::Err{std::move(arrow.error())};
      auto value = hash_guarded_comma(p);
      if (!value) return value;
      pairs.emplace_back(std::move(next_key.value()), std::move(value.value()));
      continue;
    }
    if (kind == TokenKind::Comma) {
      auto comma = p.consume_token();
      if (!comma) return base::Err{std::move(comma.error())};
      auto skipped = p.consume_redundant_commas();
      if (!skipped) return base::Err{std::move(skipped.error())};
    }
    if (p.peek_kind() == TokenKind::RightBrace) {
      pairs.emplace_back(std::move(next_key.value()), undef_placeholder(p));
      break;
    }
    auto value = p.parse_expression();
    if (!value) return value;
    pairs.emplace_back(std::move(next_key.value()), std::move(value.value()));
  }
  auto closer = p.expect(TokenKind::RightBrace);
  if (!closer) return base::Err{std::move(closer.error())};
  return Node({start, p.last_end()}, kinds::HashLiteral{std::move(pairs)});
}

bool opens_with_statement_keyword(Parser& p) {
  const auto kind = p.peek_kind();
  if (kind != TokenKind::If && kind != TokenKind::Unless && kind != TokenKind::While && kind != TokenKind::Until &&
      kind != TokenKind::For && kind != TokenKind::Foreach)
    return false;
  auto second = p.tokens_.peek_second();
  return second && second.value()->kind != TokenKind::FatArrow && second.value()->kind != TokenKind::Comma &&
         second.value()->kind != TokenKind::RightBrace;
}

// The brace term proper; the next token is `{`.
ParseResult<Node> parse_brace_term(Parser& p) {
  auto open = p.tokens_.next();
  if (!open) return base::Err{std::move(open.error())};
  const std::size_t start = open->start;

  if (p.peek_kind() == TokenKind::RightBrace) {
    auto end = take_closing_brace(p);
    if (!end) return base::Err{std::move(end.error())};
    return Node({start, end.value()}, kinds::HashLiteral{{}});
  }

  // `map( { if ($x) {...} else {...} } @list)`: a statement keyword first
  // (no hash key before `=>` or `,`) makes the brace a block.
  if (opens_with_statement_keyword(p)) return finish_statement_block(p, start, {});

  const std::size_t errors_before = p.errors_.size();
  auto content = hash_guarded_comma(p);
  if (!content) {
    const ParseError& error = content.error();
    if (error.is<ParseError::RecursionLimit>() || error.is<ParseError::NestingTooDeep>()) return content;
    // Not an expression list: whatever was read stays read, and the rest is
    // read as statements (or closed here at a recovery point).
    if (p.peek_kind() != TokenKind::RightBrace && p.is_delimiter_recovery_point()) {
      auto closed = p.expect_closing_delimiter(TokenKind::RightBrace);
      if (!closed) return base::Err{std::move(closed.error())};
      return Node({start, p.last_end()}, kinds::Block{{}});
    }
    return finish_statement_block(p, start, {});
  }

  Node first = std::move(content.value());
  const auto kind = p.peek_kind();
  if (kind == TokenKind::RightBrace) {
    auto end = take_closing_brace(p);
    if (!end) return base::Err{std::move(end.error())};
    // The braces are the hash's own: its span runs from `{` to `}`, as a
    // statement holding it must (`return { a => 1 };`).
    if (first.kind.is<kinds::HashLiteral>()) {
      first.location = {start, end.value()};
      return first;
    }
    if (auto* list = first.kind.get_if<kinds::ArrayLiteral>();
        list && !list->elements.empty() && list->elements.size() % 2 == 0) {
      kinds::NodePairs pairs;
      pairs.reserve(list->elements.size() / 2);
      for (std::size_t i = 0; i + 1 < list->elements.size(); i += 2)
        pairs.emplace_back(std::move(list->elements[i]), std::move(list->elements[i + 1]));
      return Node({start, end.value()}, kinds::HashLiteral{std::move(pairs)});
    }
    return single_statement_block(start, end.value(), std::move(first));
  }

  if (kind == TokenKind::FatArrow || kind == TokenKind::Comma) return finish_hash_pairs(p, start, std::move(first));

  const bool is_hash = first.kind.is<kinds::HashLiteral>();
  bool close_here = is_hash;
  if (p.errors_.size() > errors_before && p.tokens_.peek()) close_here = is_hash || kind == TokenKind::Semicolon;
  if (close_here) {
    auto closed = p.expect_closing_delimiter(TokenKind::RightBrace);
    if (!closed) return base::Err{std::move(closed.error())};
    return single_statement_block(start, p.last_end(), std::move(first));
  }
  std::vector<Node> statements;
  statements.push_back(std::move(first));
  return finish_statement_block(p, start, std::move(statements));
}

} // namespace

ParseResult<Node> Parser::parse_hash_or_block_with_context() {
  // Two levels for the brace itself, a third for whatever is parsed inside.
  return with_recursion_guard([&] { return with_recursion_guard([&] { return parse_brace_term(*this); }); });
}

bool Parser::peek_is_keyword_bareword_key() {
  auto next = tokens_.peek();
  if (!next || !is_keyword_key(*next.value())) return false;
  return second_ends_key(*this);
}

bool Parser::peek_is_quote_op_bareword() {
  auto next = tokens_.peek();
  if (!next || !is_quote_op_word(next.value()->text)) return false;
  return second_ends_key(*this);
}

ParseResult<Node> Parser::consume_as_bareword_identifier() {
  auto token = tokens_.next();
  if (!token) return base::Err{std::move(token.error())};
  return Node({token->start, token->end}, kinds::Identifier{std::string(token->text)});
}

ParseResult<Node> Parser::consume_as_bareword_string() {
  auto token = tokens_.next();
  if (!token) return base::Err{std::move(token.error())};
  return Node({token->start, token->end}, kinds::String{std::string(token->text), false});
}

ParseResult<Node> Parser::parse_hash_subscript_key() {
  const bool keyword_key = peek_is_keyword_bareword_key();
  const bool quote_key = !keyword_key && peek_is_quote_op_bareword();
  if (!keyword_key && !quote_key) {
    if (peek_is_simple_identifier_key(*this)) return consume_as_bareword_identifier();
    if (peek_is_bareword_pair_key(*this)) {
      auto method = tokens_.next();
      if (!method) return base::Err{std::move(method.error())};
      auto klass = tokens_.next();
      if (!klass) return base::Err{std::move(klass.error())};
      last_end_ = klass->end;
      Node object({klass->start, klass->end}, kinds::Identifier{std::string(klass->text)});
      return Node({method->start, klass->end}, kinds::IndirectCall{.method = std::string(method->text),
                                                                    .object = box(std::move(object)),
                                                                    .args = {}});
    }
    if (peek_is_minus_word_key(*this)) {
      auto minus = tokens_.next();
      if (!minus) return base::Err{std::move(minus.error())};
      auto word = tokens_.next();
      if (!word) return base::Err{std::move(word.error())};
      std::string key = "-";
      key += word->text;
      return Node({minus->start, word->end}, kinds::String{std::move(key), false});
    }
    return with_recursion_guard([&] { return parse_comma(); });
  }

  auto bareword = [&]() { return keyword_key ? consume_as_bareword_identifier() : consume_as_bareword_string(); };
  auto first = bareword();
  if (!first) return first;
  if (peek_kind() != TokenKind::Comma) return first;

  // `$h{q, y}`, `$h{eval, 1}`: a key list.
  const std::size_t start = first->location.start;
  std::vector<Node> keys;
  keys.push_back(std::move(first.value()));
  while (peek_kind() == TokenKind::Comma) {
    auto comma = consume_token();
    if (!comma) return base::Err{std::move(comma.error())};
    if (peek_kind() == TokenKind::RightBrace) break;
    const bool same_form = keyword_key ? peek_is_keyword_bareword_key() : peek_is_quote_op_bareword();
    auto key = same_form ? bareword() : parse_assignment();
    if (!key) return key;
    keys.push_back(std::move(key.value()));
  }
  const std::size_t end = keys.back().location.end;
  return Node({start, end}, kinds::ArrayLiteral{std::move(keys)});
}

} // namespace vandrel::parser
