// The binary operator levels of expressions, from the comma and assignment
// down to the binding operators: lists, assignment, conditional, range,
// logical, bitwise, comparison, shift and arithmetic operators. Their
// grouping is perl's own (perlop), driven by one table below.
//
// Every binary level is a loop over its operators, and the right operand of
// an operator is parsed by the tighter levels, so the machine stack grows with
// the number of levels, never with the length of an operator chain. The
// right-grouping forms (assignment chains, `return` prefixes, conditional
// else-chains) keep their pending left parts on a heap stack for the same
// reason.
#include "base/utf8.hpp"
#include "parser/grammar/grammar_helpers.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/grammar/operator_table.hpp"
#include "parser/stream/token_classes.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace vandrel::parser {

namespace {

using lexer::ParserToken;
using lexer::TokenKind;

using Level = OperatorLevel;

Level tighter(Level level) { return static_cast<Level>(static_cast<std::uint8_t>(level) - 1); }
Level looser(Level level) { return static_cast<Level>(static_cast<std::uint8_t>(level) + 1); }

bool is_list_closer(std::optional<TokenKind> kind) {
  return kind == TokenKind::RightParen || kind == TokenKind::RightBrace || kind == TokenKind::RightBracket ||
         kind == TokenKind::Semicolon;
}



// `x=`, the repetition assignment, arrives as the word `x` directly followed
// by `=`; the lexer has no token for it.
bool is_repetition_assignment(Parser& p) {
  auto first = p.tokens_.peek();
  if (!first || first.value()->kind != TokenKind::Identifier || first.value()->text != "x") return false;
  const std::size_t word_end = first.value()->end;
  auto second = p.tokens_.peek_second();
  return second && second.value()->kind == TokenKind::Assign && second.value()->start == word_end;
}

// The kind of the token after the next one, or nothing when it cannot be read.

bool second_is(Parser& p, TokenKind kind) { return second_kind(p) == kind; }

// An `Identifier` becomes a `String` with the same location.
void autoquote(Node& node) { Parser::autoquote_fat_arrow_key(node); }

// ---- Operator recognition per level ----

enum class OperatorForm : std::uint8_t {
  None,
  Plain,        // an operator token; the right operand may be missing
  Repetition,   // the word "x"; no missing-operand check
  RepeatCount,  // "x" written together with its count ("x3")
};

bool is_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether the word "x" (the next token) is the repetition operator, judged by
// the token after it.
bool x_is_operator(Parser& p) {
  auto second = p.tokens_.peek_second();
  if (!second) return false;
  const ParserToken& s = *second.value();
  switch (s.kind) {
  case TokenKind::Plus:
  case TokenKind::Minus:
  case TokenKind::BitwiseNot:
  case TokenKind::Not:
  case TokenKind::Increment:
  case TokenKind::Decrement:
  case TokenKind::Backslash:
  case TokenKind::LeftParen:
  case TokenKind::LeftBracket:
  case TokenKind::Number:
  case TokenKind::String:
  case TokenKind::QuoteSingle:
  case TokenKind::QuoteDouble:
  case TokenKind::ScalarSigil:
  case TokenKind::ArraySigil:
  case TokenKind::HashSigil:
    return true;
  case TokenKind::Identifier: {
    const std::string_view t = s.text;
    if (t.empty() || t[0] == '$' || t[0] == '%' || t[0] == '@') return true;
    static constexpr std::string_view kNotOperands[] = {"x",   "and", "or", "not", "xor", "cmp", "isa",
                                                        "eq",  "ne",  "lt", "le",  "gt",  "ge"};
    for (std::string_view w : kNotOperands)
      if (t == w) return false;
    return true;
  }
  default:
    return false;
  }
}

OperatorForm match_operator(Parser& p, Level level, const ParserToken& token) {
  if (level == Level::Unary || level == Level::Power) return OperatorForm::None;
  if (token.kind != TokenKind::Identifier)
    return punctuation_level(token.kind) == level ? OperatorForm::Plain : OperatorForm::None;
  const std::string_view text = token.text;
  if (level == Level::Multiplicative) {
    if (text.size() > 1 && text[0] == 'x' && is_ascii_digits(text.substr(1))) return OperatorForm::RepeatCount;
    if (text == "x") return x_is_operator(p) ? OperatorForm::Repetition : OperatorForm::None;
  }
  return word_level(text) == level && text != "x" ? OperatorForm::Plain : OperatorForm::None;
}

// A pattern without its first and last characters (its delimiters) when it
// has at least two, else unchanged. Works on whole UTF-8 characters.
std::string strip_pattern_delimiters(const std::string& pattern) {
  const std::size_t first = base::decode_utf8(pattern, 0).len;
  if (first == 0 || first >= pattern.size()) return pattern;
  const std::size_t last = base::utf8_prev(pattern, pattern.size());
  if (last < first) return pattern;
  return pattern.substr(first, last - first);
}

// `left =~ right` (or `!~`): a pattern, substitution or transliteration on the
// right takes `left` as its target; anything else stays a `Binary`.
Node fold_binding(std::string op, Node left, Node right, std::size_t end) {
  const bool negated = op == "!~";
  const base::ByteSpan location{left.location.start, std::max(right.location.end, end)};
  if (auto* re = right.kind.get_if<kinds::Regex>()) {
    if (!re->replacement)
      return Node(location, kinds::Match{box(std::move(left)), std::move(re->pattern), std::move(re->modifiers),
                                         re->has_embedded_code, negated});
    return Node(location, kinds::Substitution{box(std::move(left)), strip_pattern_delimiters(re->pattern),
                                              std::move(*re->replacement), std::move(re->modifiers),
                                              re->has_embedded_code, negated});
  }
  if (auto* sub = right.kind.get_if<kinds::Substitution>())
    return Node(location, kinds::Substitution{box(std::move(left)), std::move(sub->pattern),
                                              std::move(sub->replacement), std::move(sub->modifiers),
                                              sub->has_embedded_code, negated});
  if (auto* tr = right.kind.get_if<kinds::Transliteration>())
    return Node(location, kinds::Transliteration{box(std::move(left)), std::move(tr->search), std::move(tr->replace),
                                                 std::move(tr->modifiers), negated});
  return make_binary(std::move(op), std::move(left), std::move(right), end);
}

ParseResult<Node> continue_levels(Parser& p, Node left, Level from, Level to);

// A unary expression continued through every level up to `top`.
ParseResult<Node> parse_through(Parser& p, Level top) {
  auto operand = p.parse_unary();
  if (!operand || top <= Level::Power) return operand;
  return continue_levels(p, std::move(operand).value(), kTightestLoopLevel, top);
}

// The operator loop of one level, continuing from `left`.
ParseResult<Node> level_loop(Parser& p, Level level, Node left) {
  for (;;) {
    auto peeked = p.tokens_.peek();
    if (!peeked) return left;
    const OperatorForm form = match_operator(p, level, *peeked.value());
    if (form == OperatorForm::None) return left;
    auto taken = p.tokens_.next();
    if (!taken) return base::Err{std::move(taken.error())};
    const ParserToken op = taken.value();

    if (form == OperatorForm::RepeatCount) {
      Node count({op.start + 1, op.end}, kinds::Number{std::string(op.text.substr(1))});
      left = make_binary("x", std::move(left), std::move(count), op.end);
      continue;
    }
    std::optional<Node> right;
    if (form == OperatorForm::Plain) right = p.recover_missing_infix_rhs(op.start);
    // A missing operand's placeholder sits at the operator's start, where
    // the node then ends; a parsed one ends at its last token.
    const std::size_t end = right ? right->location.end : 0;
    if (!right) {
      auto parsed = parse_through(p, tighter(level));
      if (!parsed) return parsed;
      right.emplace(std::move(parsed).value());
    }
    const std::size_t right_end = end ? end : p.last_end();
    if (op.kind == TokenKind::Match || op.kind == TokenKind::NotMatch)
      left = fold_binding(std::string(op.text), std::move(left), std::move(*right), right_end);
    else
      left = make_binary(op.text, std::move(left), std::move(*right), right_end);
    // A second operator of a non-associative level (`1 .. 2 .. 3`) is no
    // operand of this one; it is left to the caller, as perl refuses it.
    if (level_assoc(level) == Assoc::None) return left;
  }
}

// Whether a token of this kind may be a binary operator of some level (words
// are judged by their text later). Most terms are followed by none, and this
// one test then stands in for every level's own.
bool may_be_binary_operator(TokenKind kind) {
  return kind == TokenKind::Identifier || punctuation_level(kind) >= kTightestLoopLevel;
}

// Applies the operator loops of the levels `from` to `to`, tightest first.
ParseResult<Node> continue_levels(Parser& p, Node left, Level from, Level to) {
  for (Level level = from;; level = looser(level)) {
    auto peeked = p.tokens_.peek();
    if (!peeked || !may_be_binary_operator(peeked.value()->kind)) return left;
    // A level whose operators the next token is not would hand `left` back
    // untouched: go straight to the first level that takes it. A
    // punctuation operator names its level outright.
    if (const TokenKind kind = peeked.value()->kind; kind != TokenKind::Identifier) {
      const Level own = punctuation_level(kind);
      if (own < level || own > to) return left;
      level = own;
    }
    while (match_operator(p, level, *peeked.value()) == OperatorForm::None) {
      if (level == to) return left;
      level = looser(level);
      peeked = p.tokens_.peek();
      if (!peeked) return left;
    }
    auto next = level_loop(p, level, std::move(left));
    if (!next || level == to) return next;
    left = std::move(next).value();
  }
}

// A stack whose first entry lives inline: most right-grouping chains hold a
// single pending part, which then costs no heap allocation. The inline slot
// is raw storage, not an optional: an empty optional of a large entry is
// zeroed whole, and every assignment-level expression makes one of these.
template <class T>
class PendingStack {
public:
  PendingStack() noexcept {}
  PendingStack(const PendingStack&) = delete;
  PendingStack& operator=(const PendingStack&) = delete;
  ~PendingStack() {
    if (has_first_) std::destroy_at(first());
  }

  bool empty() const { return !has_first_; }
  void push(T value) {
    if (has_first_) {
      rest_.push_back(std::move(value));
      return;
    }
    ::new (static_cast<void*>(first_storage_)) T(std::move(value));
    has_first_ = true;
  }
  T pop() {
    if (!rest_.empty()) {
      T value = std::move(rest_.back());
      rest_.pop_back();
      return value;
    }
    T value = std::move(*first());
    std::destroy_at(first());
    has_first_ = false;
    return value;
  }

private:
  T* first() { return std::launder(reinterpret_cast<T*>(first_storage_)); }

  alignas(T) unsigned char first_storage_[sizeof(T)];
  bool has_first_ = false;
  std::vector<T> rest_;
};

// The items of a bare list after its first item, in the two styles used at
// the comma level and inside conditional branches.
struct ListItems {
  NodeListBuilder items;
  bool saw_fat_arrow = false;
};

} // namespace

// ---- Expression entry, lists and assignment ----

ParseResult<Node> Parser::parse_expression() {
  return with_recursion_guard([&] { return parse_comma(); });
}

ParseResult<Node> Parser::parse_comma() {
  // A list starts at its first token: the `(` of `(map ...), b => 1`.
  const std::size_t start = current_position();
  auto first = parse_assignment();
  if (!first) return first;
  auto list = collect_comma_fat_arrow_continuation(std::move(first).value(), std::min(start, first.value().location.start));
  if (!list) return list;
  return parse_word_or_expr(std::move(list).value());
}

ParseResult<Node> Parser::parse_assignment() {
  // Pending left parts of right-grouping forms, innermost last: an assignment
  // waiting for its right side, or a `return` waiting for its value.
  struct Pending {
    std::optional<Node> lhs; // absent for a `return`
    std::string_view op;     // assignment text
    std::size_t start = 0;   // start of the `return` keyword
  };
  PendingStack<Pending> pending;
  std::optional<Node> value;

  while (!value) {
    const std::optional<TokenKind> kind = peek_kind();
    if (is_word_operator(kind)) {
      if (second_is(*this, TokenKind::FatArrow)) {
        // A word operator used as a hash key: `and => 1`.
        auto word = consume_token();
        if (!word) return base::Err{std::move(word.error())};
        value.emplace(base::ByteSpan{word->start, word->end}, kinds::String{std::string(word->text), false});
        break;
      }
      if (kind == TokenKind::WordNot) {
        auto operand = parse_word_not_expr();
        if (!operand) return operand;
        value.emplace(std::move(operand).value());
        break;
      }
    }
    if (kind == TokenKind::Return && !second_is(*this, TokenKind::FatArrow)) {
      const std::size_t start = current_position();
      auto keyword = consume_token();
      if (!keyword) return base::Err{std::move(keyword.error())};
      const std::optional<TokenKind> after = peek_kind();
      if (!after || is_modifier_keyword(after) || is_list_closer(after) || after == TokenKind::Eof ||
          after == TokenKind::Colon || after == TokenKind::Comma) {
        value.emplace(base::ByteSpan{start, keyword->end}, kinds::Return{});
        break;
      }
      pending.push({std::nullopt, {}, start});
      continue;
    }

    auto left = parse_ternary();
    if (!left) return left;
    std::string_view op_text = assignment_op_text(peek_kind()).value_or(std::string_view{});
    const bool repeat_assign = op_text.empty() && is_repetition_assignment(*this);
    if (repeat_assign) op_text = "x=";
    if (op_text.empty()) {
      value.emplace(std::move(left).value());
      break;
    }
    auto op = tokens_.next();
    if (!op) return base::Err{std::move(op.error())};
    if (repeat_assign) {
      auto equals = tokens_.next();
      if (!equals) return base::Err{std::move(equals.error())};
    }
    pending.push({std::move(left).value(), op_text, 0});
    if (auto placeholder = recover_missing_infix_rhs(op->start)) {
      value = std::move(placeholder);
    } else if (peek_kind() == TokenKind::WordNot) {
      // `not` here is always the operator, even before `=>`.
      auto operand = parse_word_not_expr();
      if (!operand) return operand;
      value.emplace(std::move(operand).value());
    }
    // Otherwise the right side is a further assignment-level expression: loop.
  }

  Node result = std::move(*value);
  while (!pending.empty()) {
    Pending outer = pending.pop();
    if (outer.lhs) {
      const base::ByteSpan location{outer.lhs->location.start, result.location.end};
      result = Node(location, NodeKind::make<kinds::Assignment>([&](kinds::Assignment& a) {
                      a.lhs = box(std::move(*outer.lhs));
                      a.rhs = box(std::move(result));
                      a.op.assign(outer.op);
                    }));
    } else {
      // Through the last token read, the `)` of `or return (1)` included.
      const base::ByteSpan location{outer.start, last_end()};
      result = Node(location, kinds::Return{box(std::move(result))});
    }
  }
  return result;
}

ParseResult<Node> Parser::collect_comma_fat_arrow_continuation(Node first) {
  const std::size_t start = first.location.start;
  return collect_comma_fat_arrow_continuation(std::move(first), start);
}

ParseResult<Node> Parser::collect_comma_fat_arrow_continuation(Node first, std::size_t start) {
  std::optional<TokenKind> kind = peek_kind();
  if (kind != TokenKind::Comma && kind != TokenKind::FatArrow) return first;

  // The list runs through its last item's last token (a `)` of a
  // parenthesised item, whose node spans the inside only), never through a
  // trailing separator.
  std::size_t end = std::max(first.location.end, last_end());
  ListItems list{new_list()};
  list.items.push_back(std::move(first));

  if (kind == TokenKind::FatArrow) {
    list.saw_fat_arrow = true;
    autoquote(list.items.back());
    auto arrow = consume_token();
    if (!arrow) return base::Err{std::move(arrow.error())};
    if (peek_kind() == TokenKind::FatArrow) {
      auto again = consume_token();
      if (!again) return base::Err{std::move(again.error())};
    }
    kind = peek_kind();
    if (is_list_closer(kind) || is_modifier_keyword(kind))
      return build_list_or_hash(list.items.take(), list.saw_fat_arrow, start, end);
    auto value = parse_assignment();
    if (!value) return value;
    end = last_end();
    list.items.push_back(std::move(value).value());
  }

  for (;;) {
    kind = peek_kind();
    if (kind != TokenKind::Comma && kind != TokenKind::FatArrow) break;
    bool consumed_comma = false;
    while (peek_kind() == TokenKind::Comma) {
      auto comma = consume_token();
      if (!comma) return base::Err{std::move(comma.error())};
      consumed_comma = true;
    }
    if (peek_kind() == TokenKind::FatArrow) {
      if (!consumed_comma) autoquote(list.items.back());
      auto arrow = consume_token();
      if (!arrow) return base::Err{std::move(arrow.error())};
      list.saw_fat_arrow = true;
    }
    kind = peek_kind();
    // A trailing separator may also end the last statement of a file.
    if (is_list_closer(kind) || kind == TokenKind::Eof || !kind) break;
    if (is_modifier_keyword(kind) && !second_is(*this, TokenKind::FatArrow)) break;
    // `check($x),\n or die ...`: a trailing comma before a low-precedence
    // operator ends the list, which is then its one item as perl reads it.
    if ((kind == TokenKind::WordOr || kind == TokenKind::WordAnd || kind == TokenKind::WordXor) &&
        !second_is(*this, TokenKind::FatArrow)) {
      if (list.items.size() == 1 && !list.saw_fat_arrow) return std::move(list.items.take().front());
      break;
    }

    auto item = parse_assignment();
    if (!item) return item;
    end = last_end();
    if (peek_kind() != TokenKind::FatArrow) {
      list.items.push_back(std::move(item).value());
      continue;
    }
    // The item is a key.
    Node key = std::move(item).value();
    autoquote(key);
    auto arrow = consume_token();
    if (!arrow) return base::Err{std::move(arrow.error())};
    list.items.push_back(std::move(key));
    list.saw_fat_arrow = true;
    kind = peek_kind();
    if (is_list_closer(kind) || is_modifier_keyword(kind)) break;
    auto value = parse_assignment();
    if (!value) return value;
    end = last_end();
    list.items.push_back(std::move(value).value());
  }

  return build_list_or_hash(list.items.take(), list.saw_fat_arrow, start, end);
}

Node Parser::build_list_or_hash(std::vector<Node> items, bool saw_fat_arrow, std::size_t start, std::size_t end) {
  const base::ByteSpan location{start, end};
  if (!saw_fat_arrow || items.size() % 2 != 0) return Node(location, kinds::ArrayLiteral{std::move(items)});
  kinds::NodePairs pairs;
  pairs.reserve(items.size() / 2);
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) pairs.emplace_back(std::move(items[i]), std::move(items[i + 1]));
  return Node(location, kinds::HashLiteral{std::move(pairs)});
}

ParseResult<Node> Parser::parse_return_expr() {
  const std::size_t start = current_position();
  auto keyword = consume_token();
  if (!keyword) return base::Err{std::move(keyword.error())};
  const std::optional<TokenKind> after = peek_kind();
  if (!after || is_modifier_keyword(after) || is_list_closer(after) || after == TokenKind::Eof ||
      after == TokenKind::Colon || after == TokenKind::Comma)
    return Node({start, keyword->end}, kinds::Return{});
  auto value = parse_assignment();
  if (!value) return value;
  // Through the last token read, the `)` of `or return (1)` included.
  return Node({start, last_end()}, kinds::Return{box(std::move(value).value())});
}

namespace {

// The `not` level, below the list operators: `not $a, $b` negates the list.
// Each further `not` is one more guarded level.
ParseResult<Node> word_not_body(Parser& p) {
  if (p.peek_kind() != TokenKind::WordNot) {
    auto operand = p.parse_assignment();
    if (!operand) return operand;
    return p.collect_comma_fat_arrow_continuation(std::move(operand).value());
  }
  auto word = p.consume_token();
  if (!word) return base::Err{std::move(word.error())};
  auto operand = p.with_recursion_guard([&] { return word_not_body(p); });
  if (!operand) return operand;
  const base::ByteSpan location{word->start, operand->location.end};
  return Node(location, kinds::Unary{std::string(word->text), box(std::move(operand).value())});
}

} // namespace

ParseResult<Node> Parser::parse_word_not_expr() {
  return with_recursion_guard([&] { return word_not_body(*this); });
}

ParseResult<Node> Parser::parse_word_and_expr_with(Node left) {
  while (peek_kind() == TokenKind::WordAnd) {
    auto word = consume_token();
    if (!word) return base::Err{std::move(word.error())};
    auto right = parse_word_not_expr();
    if (!right) return right;
    // Before any separator the list takes, so only a `)` of the operand counts.
    const std::size_t right_end = last_end();
    auto list = collect_comma_fat_arrow_continuation(std::move(right).value());
    if (!list) return list;
    left = make_binary(word->text, std::move(left), std::move(list).value(), right_end);
  }
  return left;
}

ParseResult<Node> Parser::parse_below_assignment_with(Node left) {
  auto result = continue_levels(*this, std::move(left), kTightestLoopLevel, kLoosestLevel);
  if (!result) return result;
  return parse_ternary_with(std::move(result).value());
}

std::optional<Node> Parser::recover_missing_infix_rhs(std::size_t operator_start) {
  const std::optional<TokenKind> kind = peek_kind();
  bool missing = false;
  if (!kind) {
    missing = true;
  } else {
    switch (*kind) {
    case TokenKind::My:
    case TokenKind::Our:
    case TokenKind::State:
      missing = !next_token_starts_variable_declaration();
      break;
    case TokenKind::Sub: {
      const auto s = second_kind(*this);
      missing = !(s == TokenKind::Colon || s == TokenKind::LeftParen || s == TokenKind::LeftBrace);
      break;
    }
    case TokenKind::Class: {
      const auto s = second_kind(*this);
      missing = s == TokenKind::DoubleColon || s == TokenKind::Colon || s == TokenKind::Identifier;
      break;
    }
    case TokenKind::Method:
      missing = second_kind(*this) == TokenKind::Identifier;
      break;
    case TokenKind::Begin:
    case TokenKind::End:
    case TokenKind::Check:
    case TokenKind::Init:
    case TokenKind::Unitcheck:
    case TokenKind::Defer:
      missing = second_kind(*this) == TokenKind::LeftBrace;
      break;
    case TokenKind::Given:
      missing = second_kind(*this) == TokenKind::LeftParen;
      break;
    case TokenKind::No:
    case TokenKind::Format:
    case TokenKind::RightParen:
    case TokenKind::RightBrace:
    case TokenKind::RightBracket:
    case TokenKind::Semicolon:
    case TokenKind::Eof:
      missing = true;
      break;
    default:
      missing = is_compound_or_module_keyword(*kind);
      break;
    }
  }
  if (!missing) return std::nullopt;
  // The operator's text names it in the message (`=`, `+`, `and`); anything
  // else taken for it is left out.
  const std::size_t operator_end = std::max(tokens_.last_taken_end_, operator_start);
  std::string token(source_.substr(operator_start, operator_end - operator_start));
  if (token.size() > 8 || std::any_of(token.begin(), token.end(), [](char c) { return c <= ' ' || c > '~'; }))
    token.clear();
  record_error(ParseError::recovered(RecoveryKind::MissingOperand, RecoverySite::InfixRhs, operator_start,
                                     std::move(token)));
  return Node({operator_start, operator_start}, kinds::MissingExpression{});
}

bool Parser::next_token_starts_variable_declaration() {
  auto second = tokens_.peek_second();
  if (!second) return false;
  const ParserToken& token = *second.value();
  switch (token.kind) {
  case TokenKind::LeftParen:
  case TokenKind::ScalarSigil:
  case TokenKind::ArraySigil:
  case TokenKind::HashSigil:
  case TokenKind::SubSigil:
  case TokenKind::GlobSigil:
  // After a declarator the lexer may still deliver `%`, `&` and `*` as
  // operators; nothing but a variable can follow there.
  case TokenKind::Percent:
  case TokenKind::BitwiseAnd:
  case TokenKind::Star:
    return true;
  case TokenKind::Identifier: {
    if (token.text.empty()) return false;
    const char c = token.text[0];
    return c == '$' || c == '%' || c == '&' || c == '*' || c == '@';
  }
  default:
    return false;
  }
}

ParseResult<lexer::ParserToken> Parser::expect(lexer::TokenKind kind) {
  auto token = tokens_.next();
  if (!token) return token;
  if (token->kind == kind) {
    last_end_ = token->end;
    return token;
  }
  return base::Err{ParseError::unexpected(lexer::token_kind::display_name(kind),
                                          lexer::token_kind::display_name(token->kind), token->start)};
}

// ---- Conditional, range, logical and bitwise levels ----

ParseResult<Node> Parser::parse_ternary() {
  auto condition = parse_through(*this, kLoosestLevel);
  if (!condition) return condition;
  return parse_ternary_with(std::move(condition).value());
}

ParseResult<Node> Parser::parse_ternary_with(Node condition) {
  if (peek_kind() != TokenKind::Question) return condition;
  // A conditional in the else branch (`a ? b : c ? d : e`) is collected here
  // rather than by recursion; the pairs wait on this stack, innermost last.
  PendingStack<std::pair<Node, Node>> pending;
  Node current = std::move(condition);
  Node else_branch;
  for (;;) {
    auto question = tokens_.next();
    if (!question) return base::Err{std::move(question.error())};
    // The then branch may itself hold conditionals; it is one guarded level.
    auto then_branch = with_recursion_guard([&] { return parse_assignment(); });
    if (!then_branch) return then_branch;
    auto then_list = collect_fat_arrow_ternary_branch(std::move(then_branch).value());
    if (!then_list) return then_list;
    auto colon = expect(TokenKind::Colon);
    if (!colon) return base::Err{std::move(colon.error())};
    auto else_operand = parse_through(*this, kLoosestLevel);
    if (!else_operand) return else_operand;
    pending.push({std::move(current), std::move(then_list).value()});
    if (peek_kind() == TokenKind::Question) {
      current = std::move(else_operand).value();
      continue;
    }
    // A comma after the else operand ends the conditional, as in perl:
    // `print $ok ? "yes" : "no", "\n"` prints two items.
    else_branch = std::move(else_operand).value();
    break;
  }
  while (!pending.empty()) {
    auto [cond, then_expr] = pending.pop();
    const base::ByteSpan location{cond.location.start, else_branch.location.end};
    else_branch =
        Node(location, kinds::Ternary{box(std::move(cond)), box(std::move(then_expr)), box(std::move(else_branch))});
  }
  return else_branch;
}

ParseResult<Node> Parser::collect_fat_arrow_ternary_branch(Node first) {
  std::optional<TokenKind> kind = peek_kind();
  if (kind != TokenKind::Comma && kind != TokenKind::FatArrow) return first;

  // Ends of a branch list: a modifier keyword (even before `=>`), `:`, closers,
  // `;`, or no readable token. An `Eof` token is no end here.
  const auto at_branch_end = [](std::optional<TokenKind> k) {
    return !k || is_modifier_keyword(k) || is_list_closer(k) || k == TokenKind::Colon;
  };
  const std::size_t start = first.location.start;
  ListItems list{new_list()};
  list.items.push_back(std::move(first));

  if (kind == TokenKind::FatArrow) {
    list.saw_fat_arrow = true;
    autoquote(list.items.back());
    auto arrow = tokens_.next();
    if (!arrow) return base::Err{std::move(arrow.error())};
    if (!at_branch_end(peek_kind())) {
      auto value = parse_assignment();
      if (!value) return value;
      list.items.push_back(std::move(value).value());
    } else {
      const std::size_t end = list.items.back().location.end;
      return build_list_or_hash(list.items.take(), list.saw_fat_arrow, start, end);
    }
  }

  for (;;) {
    kind = peek_kind();
    if (kind != TokenKind::Comma && kind != TokenKind::FatArrow) break;
    auto separator = consume_token();
    if (!separator) return base::Err{std::move(separator.error())};
    if (separator->kind == TokenKind::FatArrow) {
      list.saw_fat_arrow = true;
      autoquote(list.items.back());
    }
    if (at_branch_end(peek_kind())) break;
    auto item = parse_assignment();
    if (!item) return item;
    if (peek_kind() != TokenKind::FatArrow) {
      list.items.push_back(std::move(item).value());
      continue;
    }
    Node key = std::move(item).value();
    autoquote(key);
    auto arrow = tokens_.next();
    if (!arrow) return base::Err{std::move(arrow.error())};
    list.items.push_back(std::move(key));
    list.saw_fat_arrow = true;
    if (at_branch_end(peek_kind())) break;
    auto value = parse_assignment();
    if (!value) return value;
    list.items.push_back(std::move(value).value());
  }

  const std::size_t end = list.items.back().location.end;
  return build_list_or_hash(list.items.take(), list.saw_fat_arrow, start, end);
}

ParseResult<Node> Parser::parse_binary_through(OperatorLevel top) { return parse_through(*this, top); }

ParseResult<Node> Parser::parse_binary_with(Node left, OperatorLevel from, OperatorLevel to) {
  return continue_levels(*this, std::move(left), std::max(from, kTightestLoopLevel), to);
}

} // namespace vandrel::parser
