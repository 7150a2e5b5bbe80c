// Prefix operators: negation, references, file tests, ++/--, typeglobs and
// the other unary forms. Every nested operand parse runs under the nesting
// guard, so a run of prefix operators is bounded by the depth limit.
#include "parser/grammar/grammar_helpers.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"

namespace vandrel::parser {

namespace {

using lexer::ParserToken;
using lexer::TokenKind;

Node make_unary(const ParserToken& op, std::string op_text, Node operand) {
  const base::ByteSpan location{op.start, operand.location.end};
  return Node(location, kinds::Unary{std::move(op_text), box(std::move(operand))});
}

// The unary node of an operator whose operand is missing at statement end:
// an `Undef` with an empty span at the operator's end stands in for it.
Node unary_with_placeholder(const ParserToken& op, std::string op_text) {
  return Node({op.start, op.end},
              kinds::Unary{std::move(op_text), make_child({op.end, op.end}, kinds::Undef{})});
}

bool at_statement_end(Parser& p) { return p.tokens_.is_eof() || p.is_at_statement_end(); }

// Whether `await` (the next token) is the prefix operator rather than a word
// in a method call, hash key or qualified name.
bool await_is_operator(Parser& p) {
  auto second = p.tokens_.peek_second();
  if (!second) return true;
  switch (second.value()->kind) {
  case TokenKind::Arrow:
  case TokenKind::FatArrow:
  case TokenKind::DoubleColon:
    return false;
  case TokenKind::Colon: {
    auto third = p.tokens_.peek_third();
    return !(third && third.value()->kind == TokenKind::Colon);
  }
  default:
    return true;
  }
}

// The one-character glob name a punctuation token stands for after `*` when a
// terminator follows it; 0 when the token names no such glob.
char punct_glob_name(const ParserToken& token) {
  switch (token.kind) {
  case TokenKind::Percent:
  case TokenKind::HashSigil: return '%';
  case TokenKind::BitwiseAnd:
  case TokenKind::SubSigil: return '&';
  case TokenKind::BitwiseXor: return '^';
  case TokenKind::BitwiseNot: return '~';
  case TokenKind::Not: return '!';
  case TokenKind::Backslash: return '\\';
  case TokenKind::LeftBracket: return '[';
  case TokenKind::RightBracket: return ']';
  case TokenKind::Semicolon: return ';';
  case TokenKind::ScalarSigil: return '$';
  case TokenKind::ArraySigil: return '@';
  case TokenKind::Unknown:
    if (!token.text.empty() && (token.text[0] == '"' || token.text[0] == '\'' || token.text[0] == '`'))
      return token.text[0];
    return 0;
  default: return 0;
  }
}

// The glob name of a punctuation token taken after `*` whatever follows it,
// or, for the second group, only when a terminator follows.
char punct_glob_name_always(TokenKind kind) {
  switch (kind) {
  case TokenKind::Assign: return '=';
  case TokenKind::Question: return '?';
  case TokenKind::RightParen: return ')';
  case TokenKind::Comma: return ',';
  default: return 0;
  }
}
char punct_glob_name_before_terminator(TokenKind kind) {
  switch (kind) {
  // `*+` and `*-` name the globs of `$+` and `$-` (English.pm aliases them).
  case TokenKind::Plus: return '+';
  case TokenKind::Minus: return '-';
  case TokenKind::Slash: return '/';
  case TokenKind::BitwiseOr: return '|';
  case TokenKind::Less: return '<';
  case TokenKind::Greater: return '>';
  case TokenKind::Dot: return '.';
  case TokenKind::Colon: return ':';
  case TokenKind::LeftParen: return '(';
  default: return 0;
  }
}

bool is_implicit_file_test_operand_end(std::optional<TokenKind> kind) {
  if (!kind) return false;
  switch (*kind) {
  case TokenKind::Comma:
  case TokenKind::Equal:
  case TokenKind::NotEqual:
  case TokenKind::Less:
  case TokenKind::Greater:
  case TokenKind::LessEqual:
  case TokenKind::GreaterEqual:
  case TokenKind::And:
  case TokenKind::Or:
  case TokenKind::DefinedOr:
  case TokenKind::RightParen:
  case TokenKind::RightBrace:
  case TokenKind::RightBracket:
    return true;
  default:
    return false;
  }
}

bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A term with its postfix chain: the operand of `**` when no unary operator leads it.
ParseResult<Node> parse_power_operand(Parser& p) {
  auto term = p.with_recursion_guard([&] { return p.parse_primary_inner(); });
  if (!term) return term;
  return p.parse_postfix_chain(std::move(term).value());
}

// The next token is a prefix operator that `parse_unary_inner` takes before
// its operand.
bool starts_prefix_operator(Parser& p) {
  const auto kind = p.peek_kind();
  if (!kind) return false;
  switch (*kind) {
  case TokenKind::Plus:
  case TokenKind::Minus:
  case TokenKind::Not:
  case TokenKind::BitwiseNot:
  case TokenKind::Backslash:
  case TokenKind::Increment:
  case TokenKind::Decrement:
  case TokenKind::SmartMatch:
  case TokenKind::WordNot:
  case TokenKind::Star:
    return true;
  default:
    return false;
  }
}

ParseResult<Node> guarded_unary_inner(Parser& p) {
  return p.with_recursion_guard([&] { return p.parse_unary_inner(); });
}

// A word that "=>" quotes with the minus before it: letters, digits and
// underscores, an ordinary name or a keyword (`-foo => 1`, `-if => 2`).
bool is_fat_arrow_quoted_minus_word(const ParserToken& token) {
  const std::string_view t = token.text;
  if (t.empty() || !(t[0] == '_' || (t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'))) return false;
  for (char c : t)
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return token.kind == TokenKind::Identifier || lexer::token_kind::from_keyword(t) == token.kind;
}

// After `-` was consumed: a file test, a minus-prefixed key before `=>`, or a
// negation.
ParseResult<Node> parse_after_minus(Parser& p, const ParserToken& minus) {
  auto peeked = p.tokens_.peek();
  if (peeked) {
    const ParserToken word = *peeked.value();
    if (word.kind == TokenKind::Identifier && word.text.size() == 1) {
      const bool before_fat_arrow = second_kind(p) == TokenKind::FatArrow;
      auto letter = p.consume_token();
      if (!letter) return base::Err{std::move(letter.error())};
      std::string name = "-";
      name += word.text;
      if (before_fat_arrow) return Node({minus.start, word.end}, kinds::String{std::move(name), false});
      if (at_statement_end(p) || is_implicit_file_test_operand_end(p.peek_kind())) {
        Node topic({word.end, word.end}, kinds::Variable{"$", "_"});
        return Node({minus.start, word.end}, kinds::Unary{std::move(name), box(std::move(topic))});
      }
      // A file test is a named unary operator: `-s $f / 1024` is
      // `-s($f / 1024)`, `-e $f && ...` stops before the `&&`.
      auto operand = p.with_recursion_guard([&] { return p.parse_binary_through(OperatorLevel::Shift); });
      if (!operand) return operand;
      return make_unary(minus, std::move(name), std::move(operand).value());
    }
    // `-foo => 1`: perl negates the quoted word, which gives the string
    // "-foo".
    if (second_kind(p) == TokenKind::FatArrow && is_fat_arrow_quoted_minus_word(word)) {
      auto taken = p.consume_token();
      if (!taken) return base::Err{std::move(taken.error())};
      std::string name = "-";
      name += word.text;
      return Node({minus.start, word.end}, kinds::String{std::move(name), false});
    }
    // `-lt => 1`: an operator name quoted by "=>" with its minus, as
    // `-and => 1` is.
    const bool comparison_word = word.kind == TokenKind::Identifier &&
                                 (word.text == "lt" || word.text == "gt" || word.text == "le" ||
                                  word.text == "ge" || word.text == "eq" || word.text == "ne");
    switch (comparison_word ? TokenKind::StringCompare : word.kind) {
    case TokenKind::WordAnd:
    case TokenKind::WordOr:
    case TokenKind::WordNot:
    case TokenKind::WordXor:
    case TokenKind::StringCompare:
      // `-and => [...]`, and `$q->{-and}`: perl quotes a minus word alone
      // in a subscript as it does before `=>`.
      if (second_kind(p) == TokenKind::FatArrow ||
          (second_kind(p) == TokenKind::RightBrace && word.start == minus.end)) {
        auto taken = p.consume_token();
        if (!taken) return base::Err{std::move(taken.error())};
        std::string name = "-";
        name += word.text;
        return Node({minus.start, word.end}, kinds::String{std::move(name), false});
      }
      break;
    default:
      break;
    }
  }
  auto operand = guarded_unary_inner(p);
  if (!operand) return operand;
  return make_unary(minus, std::string(minus.text), std::move(operand).value());
}

Node typeglob(std::size_t start, std::size_t end, std::string name) {
  return Node({start, end}, kinds::Typeglob{std::move(name)});
}

// After `*` was consumed: a typeglob with a word or punctuation name, a glob
// dereference of a block, or the operator applied to a unary operand.
ParseResult<Node> parse_after_star(Parser& p, const ParserToken& star) {
  auto generic = [&]() -> ParseResult<Node> {
    if (at_statement_end(p)) return unary_with_placeholder(star, std::string(star.text));
    auto operand = guarded_unary_inner(p);
    if (!operand) return operand;
    return p.parse_postfix_chain(make_unary(star, std::string(star.text), std::move(operand).value()));
  };
  // Takes the name token and builds the glob from the star to its end.
  auto take_glob = [&](std::string name) -> ParseResult<Node> {
    auto taken = p.consume_token();
    if (!taken) return base::Err{std::move(taken.error())};
    return typeglob(star.start, taken->end, std::move(name));
  };

  auto peeked = p.tokens_.peek();
  if (!peeked) return generic();
  const ParserToken w = *peeked.value();
  const std::optional<TokenKind> s = second_kind(p);

  const bool sigil_led = w.kind == TokenKind::Identifier && !w.text.empty() &&
                         (w.text[0] == '$' || w.text[0] == '%' || w.text[0] == '&' || w.text[0] == '*' ||
                          w.text[0] == '@');
  const bool s_ends = !s || *s == TokenKind::RightParen || *s == TokenKind::RightBrace ||
                      *s == TokenKind::RightBracket || *s == TokenKind::Semicolon || *s == TokenKind::Comma ||
                      *s == TokenKind::Eof;
  if (s_ends) {
    if (const char c = punct_glob_name(w)) return take_glob(std::string(1, c));
  }
  if (Parser::can_be_sub_name(w.kind) && !sigil_led) {
    auto glob = take_glob(std::string(w.text));
    if (!glob) return glob;
    return p.parse_postfix_chain(std::move(glob).value());
  }
  if (const char c = punct_glob_name_always(w.kind)) return take_glob(std::string(1, c));
  if (const char c = punct_glob_name_before_terminator(w.kind)) {
    if (Parser::is_typeglob_punct_terminator(s)) return take_glob(std::string(1, c));
    return generic();
  }
  // `*0` and the other digit names (the globs of `$0`, `$1`, ...).
  if (w.kind == TokenKind::Number && is_digits(w.text) && Parser::is_typeglob_punct_terminator(s))
    return take_glob(std::string(w.text));
  if (w.kind == TokenKind::BitwiseXor) {
    auto caret = p.consume_token();
    if (!caret) return base::Err{std::move(caret.error())};
    auto next = p.tokens_.peek();
    if (next && next.value()->kind == TokenKind::Identifier) {
      const std::string name = "^" + std::string(next.value()->text);
      return take_glob(name);
    }
    return generic();
  }
  if (w.kind == TokenKind::LeftBrace) {
    auto operand = p.parse_postfix();
    if (!operand) return operand;
    return make_unary(star, "*", std::move(operand).value());
  }
  // `*$f{HASH}` is `*{$f}{HASH}`: the star takes the scalar alone and the
  // subscript is the glob's slot (perl -e 'my $f = \*STDOUT; print
  // ref *$f{IO}' prints IO::File), as `$$f{k}` is `${$f}{k}`.
  const bool plain_scalar = w.start == star.end && ((w.kind == TokenKind::ScalarSigil && s == TokenKind::Identifier) ||
                                                    (w.kind == TokenKind::Identifier && w.text.size() > 1 &&
                                                     w.text[0] == '$' && w.text[1] != '$' && w.text[1] != '{'));
  if (plain_scalar) {
    auto variable = p.parse_variable();
    if (!variable) return variable;
    return p.parse_postfix_chain(make_unary(star, "*", std::move(variable).value()));
  }
  return generic();
}

} // namespace

ParseResult<Node> Parser::parse_unary() {
  return with_recursion_guard([&] { return parse_unary_inner(); });
}

ParseResult<Node> Parser::parse_unary_inner() {
  // Where a term is due, "/" and "/=" open a pattern (`/=/`).
  if (const auto lead = peek_kind(); lead == TokenKind::Slash || lead == TokenKind::SlashAssign)
    tokens_.relex_as_term();

  auto peeked = tokens_.peek();
  if (!peeked) return base::Err{std::move(peeked.error())};
  const ParserToken next = *peeked.value();

  if (next.kind == TokenKind::Identifier && next.text == "await" && await_is_operator(*this)) {
    auto word = consume_token();
    if (!word) return base::Err{std::move(word.error())};
    if (at_statement_end(*this)) return unary_with_placeholder(*word, "await");
    auto operand = guarded_unary_inner(*this);
    if (!operand) return operand;
    return make_unary(*word, "await", std::move(operand).value());
  }

  switch (next.kind) {
  case TokenKind::Plus: {
    auto plus = consume_token();
    if (!plus) return base::Err{std::move(plus.error())};
    if (peek_kind() == TokenKind::LeftBrace) {
      auto inner = with_recursion_guard([&] { return parse_hash_or_block_with_context(); });
      if (!inner) return inner;
      return parse_postfix_chain(make_unary(*plus, std::string(plus->text), std::move(inner).value()));
    }
    if (at_statement_end(*this)) return unary_with_placeholder(*plus, std::string(plus->text));
    auto operand = parse_unary();
    if (!operand) return operand;
    return make_unary(*plus, std::string(plus->text), std::move(operand).value());
  }
  case TokenKind::Minus: {
    auto minus = consume_token();
    if (!minus) return base::Err{std::move(minus.error())};
    return parse_after_minus(*this, *minus);
  }
  case TokenKind::Star: {
    auto star = consume_token();
    if (!star) return base::Err{std::move(star.error())};
    return parse_after_star(*this, *star);
  }
  case TokenKind::Not:
  case TokenKind::BitwiseNot:
  case TokenKind::Backslash: {
    auto op = consume_token();
    if (!op) return base::Err{std::move(op.error())};
    if (at_statement_end(*this)) return unary_with_placeholder(*op, std::string(op->text));
    auto operand = guarded_unary_inner(*this);
    if (!operand) return operand;
    return make_unary(*op, std::string(op->text), std::move(operand).value());
  }
  case TokenKind::WordNot: {
    // As an operand (`$a || not $m = f()`), `not` still takes everything up
    // to the low-precedence `and`/`or`: `$a || not($m = f())`.
    auto op = consume_token();
    if (!op) return base::Err{std::move(op.error())};
    if (at_statement_end(*this)) return unary_with_placeholder(*op, std::string(op->text));
    auto operand = with_recursion_guard([&]() -> ParseResult<Node> {
      auto first = parse_assignment();
      if (!first) return first;
      return collect_comma_fat_arrow_continuation(std::move(first).value());
    });
    if (!operand) return operand;
    return make_unary(*op, std::string(op->text), std::move(operand).value());
  }
  case TokenKind::SmartMatch: {
    auto op = consume_token();
    if (!op) return base::Err{std::move(op.error())};
    if (at_statement_end(*this)) return unary_with_placeholder(*op, std::string(op->text));
    auto operand = parse_unary();
    if (!operand) return operand;
    return make_unary(*op, std::string(op->text), std::move(operand).value());
  }
  case TokenKind::Increment:
  case TokenKind::Decrement: {
    // `++$x ** 2` is `(++$x) ** 2`: the increment binds tighter.
    auto op = consume_token();
    if (!op) return base::Err{std::move(op.error())};
    // A glob or another prefix form as the operand (`++*$fh`) is read whole.
    auto operand = starts_prefix_operator(*this)
                       ? guarded_unary_inner(*this)
                       : with_recursion_guard([&] { return parse_power_operand(*this); });
    if (!operand) return operand;
    return parse_power_with(make_unary(*op, std::string(op->text), std::move(operand).value()));
  }
  default: {
    auto term = parse_power_operand(*this);
    if (!term) return term;
    return parse_power_with(std::move(term).value());
  }
  }
}

ParseResult<Node> Parser::parse_power_with(Node left) {
  if (peek_kind() != TokenKind::Power) return left;
  // `**` groups to the right. Plain operands wait on a heap list, so a long
  // chain costs no machine stack; an operand led by a unary operator is
  // parsed whole by `parse_unary`, which takes the rest of the chain itself
  // (`2 ** -3 ** 2` is `2 ** (-(3 ** 2))`).
  std::vector<Node> operands;
  std::vector<std::string_view> ops;
  operands.push_back(std::move(left));
  while (peek_kind() == TokenKind::Power) {
    auto op = consume_token();
    if (!op) return base::Err{std::move(op.error())};
    ops.push_back(op->text);
    if (auto missing = recover_missing_infix_rhs(op->start)) {
      operands.push_back(std::move(*missing));
      break;
    }
    if (starts_prefix_operator(*this)) {
      auto operand = parse_unary();
      if (!operand) return operand;
      operands.push_back(std::move(operand).value());
      break;
    }
    auto operand = parse_power_operand(*this);
    if (!operand) return operand;
    operands.push_back(std::move(operand).value());
  }
  Node right = std::move(operands.back());
  for (std::size_t i = ops.size(); i-- > 0;) {
    const base::ByteSpan location{operands[i].location.start, right.location.end};
    right = Node(location, NodeKind::make<kinds::Binary>([&](kinds::Binary& b) {
                   b.op = std::string(ops[i]);
                   b.left = box(std::move(operands[i]));
                   b.right = box(std::move(right));
                 }));
  }
  return right;
}

bool Parser::is_typeglob_punct_terminator(std::optional<lexer::TokenKind> kind) {
  return !kind || is_expression_end(*kind) || *kind == lexer::kNoTokenKind;
}

} // namespace vandrel::parser
