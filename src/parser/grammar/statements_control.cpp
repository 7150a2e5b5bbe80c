// Control statements: if/unless (and stray elsif/else), loops, loop control,
// goto and return, try/catch/finally, defer, given/when/default.
// Each consumes its own keyword; errors go back to the calling statement loop,
// except inside a `given` body, which recovers like a block does.
#include "parser/grammar/grammar_helpers.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {

namespace {

using lexer::ParserToken;
using lexer::TokenKind;



// Zero-width: start and end are both `at`, so a condition with no text in the source (`while ()`,
// a stray `else`) claims no characters. At offset 7 the span is {7, 7}.
Node constant_true(std::size_t at) { return Node({at, at}, kinds::Number{"1"}); }

// `!condition`, spanning from the negating keyword to the closing
// parenthesis. When that was not there (an inserted closer), `last_end` may
// lie before a condition that ends in a literal (literals are taken without
// moving it); the span still covers the condition.
Node negated(Node condition, std::size_t keyword_start, std::size_t last_end) {
  // Taken before `condition` is moved away on the next line. For `unless (5 {` the keyword starts
  // at 0, `(` ends at 8 and the literal at 9; if `last_end` still says 8, the maximum gives 9.
  // With the `)` present, `last_end` is 10 and wins.
  const std::size_t end = std::max({keyword_start, last_end, condition.location.end});
  return Node({keyword_start, end}, kinds::Unary{.op = "!", .operand = box(std::move(condition))});
}

// A parenthesised list expression: `at_statement_start_` cleared, then a
// comma-level expression under the nesting guard.
ParseResult<Node> list_expression(Parser& p) {
  p.at_statement_start_ = false;
  return p.parse_expression();
}

// The keyword and `( condition )` of `unless` and `until`, read as the
// condition negated. Always an expression, also after `my`: the declaration
// branch is `if`'s and `while`'s.
ParseResult<Node> negated_condition_head(Parser& p, std::size_t start) {
  // `start` is the keyword's position, which the caller must read before calling, since the
  // keyword is gone once this line has run.
  if (auto keyword = p.consume_token(); !keyword) return fail<Node>(std::move(keyword.error()));
  if (auto open = p.expect(TokenKind::LeftParen); !open) return fail<Node>(std::move(open.error()));
  auto condition = list_expression(p);
  if (!condition) return condition;
  if (auto close = p.expect_closing_delimiter(TokenKind::RightParen); !close)
    return fail<Node>(std::move(close.error()));
  // `last_end()` is read after the closing parenthesis has been dealt with, so the negation's span
  // takes in a `)` that was really there.
  return negated(std::move(condition).value(), start, p.last_end());
}

// `my $x = <$fh>` in a condition: the declaration, then the operators that
// bind tighter than assignment, then a low-precedence tail
// (`if (my $h = shift or $default)`).
ParseResult<Node> declaration_condition(Parser& p) {
  // Each call takes the node built so far as its left operand, so the order of the three calls is
  // the order of precedence. In `my $h = shift or $default` the declaration is complete before
  // `or` is seen, which makes it the left side of the `or` and leaves `$default` outside the
  // initialiser.
  auto declaration = p.parse_variable_declaration();
  if (!declaration) return declaration;
  auto below = p.parse_below_assignment_with(std::move(declaration).value());
  if (!below) return below;
  return p.parse_word_or_expr(std::move(below).value());
}

// Carries a parsed head and its block by value until the caller boxes them into an `If` or a
// `While`. For `unless` and `until` the condition is already negated here, so the code that builds
// the node treats both senses alike.
struct Branch {
  Node condition;
  Node block;
};

// The negated condition of `unless` or `until` and its block.
ParseResult<Branch> negated_branch(Parser& p, std::size_t start) {
  // The parts are read in source order, and a failure in the head returns before the block is
  // touched.
  auto negation = negated_condition_head(p, start);
  if (!negation) return fail<Branch>(std::move(negation.error()));
  auto block = p.parse_block();
  if (!block) return fail<Branch>(std::move(block.error()));
  return Branch{std::move(negation).value(), std::move(block).value()};
}

// `( condition ) { block }` of `if` and `elsif`.
ParseResult<Branch> condition_head(Parser& p) {
  if (auto open = p.expect(TokenKind::LeftParen); !open) return fail<Branch>(std::move(open.error()));
  // The choice needs the token after `(`, so it comes after the opening parenthesis is consumed.
  // `if (my $x = f())` takes the declaration path, `if ($x)` the list path.
  auto condition = is_declarator_kind(p.peek_kind()) ? declaration_condition(p) : list_expression(p);
  if (!condition) return fail<Branch>(std::move(condition.error()));
  if (auto close = p.expect_closing_delimiter(TokenKind::RightParen); !close)
    return fail<Branch>(std::move(close.error()));
  auto block = p.parse_block();
  if (!block) return fail<Branch>(std::move(block.error()));
  return Branch{std::move(condition).value(), std::move(block).value()};
}

// The block after a keyword (`else`, `continue`, `defer`, `default`); the
// keyword's start in `start`.
ParseResult<Node> keyword_block(Parser& p, std::size_t& start) {
  // `start` is written only once the keyword has been read. When the keyword itself fails, the
  // caller's variable keeps its old value, so the result must be tested before `start` is used.
  auto keyword = p.consume_token();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  start = keyword.value().start;
  return p.parse_block();
}

// A statement that is a keyword and its block, as `Kind{block}`.
template <class Kind>
ParseResult<Node> keyword_block_statement(Parser& p) {
  std::size_t start = 0;
  auto block = keyword_block(p, start);
  if (!block) return block;
  // The span has to be computed before the block is moved into `Kind` on the next line. It runs
  // from the keyword to the block's own end.
  const base::ByteSpan location{start, block.value().location.end};
  return Node(location, Kind{box(std::move(block).value())});
}

// The `elsif` branches and the `else` block after the first branch.
ParseResult<Node> finish_conditional(Parser& p, std::size_t start, Branch first,
                                     std::optional<std::string> keyword) {
  // Stays empty when no `elsif` follows. Pairs are appended in source order, and each goes through
  // `condition_head`, so an `elsif` may declare a variable in its condition just as `if` may, also
  // after `unless`.
  kinds::NodePairs elsif_branches;
  while (p.peek_kind() == TokenKind::Elsif) {
    if (auto elsif = p.consume_token(); !elsif) return fail<Node>(std::move(elsif.error()));
    auto branch = condition_head(p);
    if (!branch) return fail<Node>(std::move(branch.error()));
    elsif_branches.emplace_back(std::move(branch.value().condition), std::move(branch.value().block));
  }
  // At most one `else` is taken. Whatever follows its block is left in the stream for the caller.
  OptionalChild else_branch;
  if (p.peek_kind() == TokenKind::Else) {
    std::size_t else_start = 0;
    auto block = keyword_block(p, else_start);
    if (!block) return block;
    else_branch = box(std::move(block).value());
  }
  // `last_end()` is read after the last branch, so the span reaches the end of whichever block
  // came last. `keyword` is empty for `if`; for `unless` it lets a reader of the tree tell a
  // negation made by the parser from a `!` written in the source.
  return Node({start, p.last_end()}, kinds::If{.condition = box(std::move(first.condition)),
                                              .then_branch = box(std::move(first.block)),
                                              .elsif_branches = std::move(elsif_branches),
                                              .else_branch = std::move(else_branch),
                                              .keyword = std::move(keyword)});
}

// `continue { ... }` after a loop body, if present.
ParseResult<OptionalChild> continue_part(Parser& p) {
  // A missing `continue` is success with an empty child, not an error. Callers therefore check the
  // result for failure only and move the value straight into the node, empty or not.
  if (p.peek_kind() != TokenKind::Continue) return OptionalChild{};
  std::size_t start = 0;
  auto block = keyword_block(p, start);
  if (!block) return fail<OptionalChild>(std::move(block.error()));
  return box(std::move(block).value());
}

// `( LIST ) { body } continue { ... }` after a loop variable.
ParseResult<Node> finish_foreach(Parser& p, std::size_t start, Node variable) {
  // The keyword and the loop variable have been consumed by now; `start` still points at the
  // keyword, so the node covers `foreach my $x` as well as the list and the body.
  if (auto open = p.expect(TokenKind::LeftParen); !open) return fail<Node>(std::move(open.error()));
  auto list = list_expression(p);
  if (!list) return list;
  if (auto close = p.expect_closing_delimiter(TokenKind::RightParen); !close)
    return fail<Node>(std::move(close.error()));
  auto body = p.parse_block();
  if (!body) return body;
  auto continue_block = continue_part(p);
  if (!continue_block) return fail<Node>(std::move(continue_block.error()));
  return Node({start, p.last_end()}, kinds::Foreach{.variable = box(std::move(variable)),
                                                   .list = box(std::move(list).value()),
                                                   .body = box(std::move(body).value()),
                                                   .continue_block = std::move(continue_block).value()});
}

// `foreach my $x (...)` declares its variable, `foreach $x (...)` names an existing one. Any token
// that is not a declarator goes to `parse_variable`, whose error is then the error of the loop.
ParseResult<Node> loop_variable(Parser& p) {
  return is_declarator_kind(p.peek_kind()) ? p.parse_variable_declaration() : p.parse_variable();
}

// Tokens after `return` that leave it without a value.
bool ends_return(std::optional<TokenKind> kind) {
  // No token at all counts as an end too. The modifier keywords are here so that in `return if
  // $done;` the `if` stays in the stream as a statement modifier, and the word operators because
  // they bind looser than `return`: `return or next` is a bare return on the left of `or`.
  return !kind || one_of(kind, {TokenKind::Semicolon, TokenKind::RightBrace, TokenKind::Eof, TokenKind::If,
                                TokenKind::Unless, TokenKind::While, TokenKind::Until, TokenKind::For,
                                TokenKind::Foreach, TokenKind::When, TokenKind::WordAnd, TokenKind::WordOr,
                                TokenKind::WordXor});
}

// The empty test comes first because `front()` on an empty view is undefined.
bool control_starts_with_sigil(std::string_view text) {
  return !text.empty() && std::string_view("$@%&*").find(text.front()) != std::string_view::npos;
}

// Leaving out the word `with` is what stops the class-name loop in `catch_head`: in `My::Error
// with {` it accepts `My`, `::` and `Error`, then refuses `with`. Without that exception the loop
// would swallow the word that `catch_head` looks for next.
bool is_class_name_part(const std::optional<ParserToken>& token) {
  return token && (token->kind == TokenKind::DoubleColon || (token->kind == TokenKind::Identifier && token->text != "with"));
}

// Folds "no token" and "peeking failed" into one empty result, so callers make a single test
// before looking at kind or text. The token is copied out of what `peek` returns, and nothing is
// consumed.
std::optional<ParserToken> peek_token(Parser& p) {
  auto token = p.tokens_.peek();
  if (!token) return std::nullopt;
  return *token.value();
}

// What follows `catch`: the caught variable's text, when there is one.
ParseResult<std::optional<std::string>> catch_head(Parser& p) {
  // Handles `catch ($e)`, a plain `catch {` and `catch My::Error with {`. In each form it stops
  // before the block, which `parse_try` reads.
  if (p.peek_kind() == TokenKind::LeftParen) {
    if (auto open = p.consume_token(); !open) return fail<std::optional<std::string>>(std::move(open.error()));
    std::optional<std::string> name;
    auto next = peek_token(p);
    // The variable may arrive as a separate `$` token or as one token whose text begins with `$`;
    // both are accepted. Anything else leaves `name` empty and goes to the closing-parenthesis
    // check.
    if (next && (next->kind == TokenKind::ScalarSigil || next->text.starts_with('$'))) {
      auto variable = p.parse_variable();
      if (!variable) return fail<std::optional<std::string>>(std::move(variable.error()));
      // Sigil and name are joined, so `$` and `e` are kept as `$e`. If the parsed node is not a
      // plain `Variable`, `name` stays empty.
      if (const auto* v = variable.value().kind.get_if<kinds::Variable>()) name = v->sigil + v->name;
    }
    if (auto close = p.expect_closing_delimiter(TokenKind::RightParen); !close)
      return fail<std::optional<std::string>>(std::move(close.error()));
    if (name) return name;
  }
  // Also reached after `catch ()`, which yields no name. A token that is neither `{` nor part of a
  // class name is left alone, and `parse_block` in the caller has to deal with it.
  if (p.peek_kind() == TokenKind::LeftBrace || !is_class_name_part(peek_token(p))) return std::optional<std::string>{};

  // `catch My::Error with { ... }`: the class name is read and not kept.
  while (is_class_name_part(peek_token(p))) {
    if (auto part = p.consume_token(); !part) return fail<std::optional<std::string>>(std::move(part.error()));
  }
  auto next = peek_token(p);
  if (next && next->kind == TokenKind::Identifier && next->text == "with") {
    if (auto with = p.consume_token(); !with) return fail<std::optional<std::string>>(std::move(with.error()));
  } else {
    // Recorded and not returned, so the handler's block is still parsed when `with` is missing.
    p.record_error(ParseError::syntax_error("Expected 'with' before catch block", p.current_position()));
  }
  return std::optional<std::string>{};
}

// `when ( EXPR ) { ... }` inside a `given` body.
ParseResult<Node> when_clause(Parser& p) {
  const std::size_t start = p.current_position();
  if (auto keyword = p.consume_token(); !keyword) return fail<Node>(std::move(keyword.error()));
  if (auto open = p.expect(TokenKind::LeftParen); !open) return fail<Node>(std::move(open.error()));
  auto condition = p.parse_expression();
  if (!condition) return condition;
  if (auto close = p.expect_closing_delimiter(TokenKind::RightParen); !close)
    return fail<Node>(std::move(close.error()));
  auto body = p.parse_block();
  if (!body) return body;
  // Read before `body` is moved into the node below.
  const std::size_t end = body.value().location.end;
  return Node({start, end}, kinds::When{.condition = box(std::move(condition).value()),
                                        .body = box(std::move(body).value())});
}

// `get_if` gives null for any other kind of node, so only a real `Block` without statements
// counts. `given_statements` uses this to keep empty blocks out of its list.
bool control_is_empty_block(const Node& node) {
  const auto* block = node.kind.get_if<kinds::Block>();
  return block && block->statements.empty();
}

// The statements of a `given` body up to its `}`; ordinary statement errors
// become `Error` nodes, as in a block.
ParseResult<std::vector<Node>> given_statements(Parser& p) {
  std::vector<Node> statements;
  for (;;) {
    // The closing brace is looked at, not consumed: `parse_given_statement` expects it afterwards.
    // Running out of input also ends the loop quietly, and that same expectation then fails on the
    // missing `}`.
    const std::optional<TokenKind> kind = p.peek_kind();
    if (!kind || kind == TokenKind::RightBrace || kind == TokenKind::Eof) break;
    // Polled once per statement, so a long `given` body can be cancelled midway.
    if (auto polled = p.poll_cancellation(); !polled) return fail<std::vector<Node>>(std::move(polled.error()));

    // A failing `when` or `default` clause ends the whole `given` with its error. Only the
    // ordinary statements further down are recovered from.
    if (kind == TokenKind::When || kind == TokenKind::Default) {
      auto clause = kind == TokenKind::When ? when_clause(p) : p.parse_default_statement();
      if (!clause) return fail<std::vector<Node>>(std::move(clause.error()));
      statements.push_back(std::move(clause).value());
      continue;
    }

    // Taken before the statement is parsed. After a failure the balance may already count braces
    // that the broken statement opened, and `synchronize` needs the level of the `given` body to
    // resume from.
    const std::ptrdiff_t brace_base = p.tokens_.brace_balance_;
    auto statement = p.with_recursion_guard([&] { return p.parse_statement_inner(); });
    if (statement) {
      if (!control_is_empty_block(statement.value())) statements.push_back(std::move(statement).value());
      continue;
    }
    ParseError error = std::move(statement.error());
    // A fatal error is passed up at once, neither recorded here nor turned into a node.
    if (error.is_fatal()) return fail<std::vector<Node>>(std::move(error));
    // The error is needed twice, once in the recorded list and once in the `Error` node, and
    // recording it moves it away; hence the copy.
    ParseError cause = error;
    p.record_error(std::move(error));
    const std::string found(p.next_kind_display_name());
    statements.push_back(p.recover_from_error(std::move(cause), "statement", found, p.current_position()));
    // When `synchronize` finds no place to resume, the loop stops but the function still succeeds,
    // returning the statements so far with the `Error` node last.
    if (!p.synchronize(brace_base)) break;
  }
  return statements;
}

} // namespace

// ---- Conditionals ----

ParseResult<Node> Parser::parse_if_statement() {
  const std::size_t start = current_position();
  if (auto keyword = consume_token(); !keyword) return fail<Node>(std::move(keyword.error()));
  auto first = condition_head(*this);
  if (!first) return fail<Node>(std::move(first.error()));
  return finish_conditional(*this, start, std::move(first).value(), std::nullopt);
}

// `unless ($x) { A } else { B }` becomes an `If` with condition `!$x`, then-branch A and
// else-branch B. The branches are not swapped; the sense lies wholly in the negated condition.
ParseResult<Node> Parser::parse_unless_statement() {
  const std::size_t start = current_position();
  auto branch = negated_branch(*this, start);
  if (!branch) return fail<Node>(std::move(branch.error()));
  return finish_conditional(*this, start, std::move(branch).value(), std::string("unless"));
}

ParseResult<Node> Parser::parse_orphaned_else() {
  const std::size_t start = current_position();
  auto keyword = consume_token();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  // Recorded, not returned: the block is still parsed and indexed.
  record_error(ParseError::syntax_error("'else' without preceding 'if' or 'unless'", keyword.value().start));
  ParseResult<Node> block = Node({keyword.value().start, keyword.value().end}, kinds::Block{{}});
  if (peek_kind() == TokenKind::LeftBrace) block = parse_block();
  if (!block) return block;
  return Node({start, last_end()}, kinds::If{.condition = box(constant_true(start)),
                                            .then_branch = box(std::move(block).value()),
                                            .elsif_branches = {}});
}

// The stray `elsif` plays the part of `if`: its condition and block become the node's own, and
// later `elsif` and `else` branches attach to it as usual.
ParseResult<Node> Parser::parse_orphaned_elsif() {
  const std::size_t start = current_position();
  auto keyword = consume_token();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  record_error(ParseError::syntax_error("'elsif' without preceding 'if' or 'unless'", keyword.value().start));
  auto first = condition_head(*this);
  if (!first) return fail<Node>(std::move(first.error()));
  return finish_conditional(*this, start, std::move(first).value(), std::nullopt);
}

// ---- Loops, loop control, jumps ----

ParseResult<Node> Parser::parse_while_statement() {
  const std::size_t start = current_position();
  if (auto keyword = consume_token(); !keyword) return fail<Node>(std::move(keyword.error()));
  if (auto open = expect(TokenKind::LeftParen); !open) return fail<Node>(std::move(open.error()));
  const std::optional<TokenKind> kind = peek_kind();
  // The empty form is tested first because there is no expression to parse. In `while () {` the
  // `)` is at offset 7, so the constant condition gets the span {7, 7} and the `)` is still there
  // for the closing check.
  ParseResult<Node> condition = kind == TokenKind::RightParen ? ParseResult<Node>(constant_true(current_position()))
                                : is_declarator_kind(kind)     ? declaration_condition(*this)
                                                               : list_expression(*this);
  if (!condition) return condition;
  if (auto close = expect_closing_delimiter(TokenKind::RightParen); !close)
    return fail<Node>(std::move(close.error()));
  auto body = parse_block();
  if (!body) return body;
  auto continue_block = continue_part(*this);
  if (!continue_block) return fail<Node>(std::move(continue_block.error()));
  return Node({start, last_end()}, kinds::While{.condition = box(std::move(condition).value()),
                                               .body = box(std::move(body).value()),
                                               .continue_block = std::move(continue_block).value()});
}

// `until ($n > 3)` is stored as a `While` whose condition is `!($n > 3)`, with `keyword` set so
// that the original spelling is not lost.
ParseResult<Node> Parser::parse_until_statement() {
  const std::size_t start = current_position();
  auto branch = negated_branch(*this, start);
  if (!branch) return fail<Node>(std::move(branch.error()));
  auto continue_block = continue_part(*this);
  if (!continue_block) return fail<Node>(std::move(continue_block.error()));
  return Node({start, last_end()}, kinds::While{.condition = box(std::move(branch.value().condition)),
                                               .body = box(std::move(branch.value().block)),
                                               .continue_block = std::move(continue_block).value(),
                                               .keyword = std::string("until")});
}

ParseResult<Node> Parser::parse_for_statement() {
  const std::size_t start = current_position();
  if (auto keyword = consume_token(); !keyword) return fail<Node>(std::move(keyword.error()));
  auto next = peek_token(*this);
  // A sigil can be its own token or the first character of an identifier's text, so both shapes
  // are tested, with the empty check ahead of `front()`. In `for my $x (...)` and `for $x (...)`
  // this is true; in `for (...)` it is false, and the C-style and implicit forms are told apart
  // elsewhere. They receive `start` because the keyword is already consumed.
  const bool loop_variable_form =
      next && (is_declarator_kind(next->kind) ||
               one_of(next->kind, {TokenKind::ScalarSigil, TokenKind::ArraySigil, TokenKind::HashSigil}) ||
               (next->kind == TokenKind::Identifier && !next->text.empty() &&
                std::string_view("$%@").find(next->text.front()) != std::string_view::npos));
  if (!loop_variable_form) return parse_c_style_or_implicit_foreach(start);
  auto variable = loop_variable(*this);
  if (!variable) return variable;
  return finish_foreach(*this, start, std::move(variable).value());
}

ParseResult<Node> Parser::parse_foreach_statement() {
  const std::size_t start = current_position();
  if (auto keyword = consume_token(); !keyword) return fail<Node>(std::move(keyword.error()));
  // Unlike `for`, only `(` is tested: any other token has to be a loop variable, and
  // `loop_variable` reports it if it is not.
  if (peek_kind() == TokenKind::LeftParen) return parse_c_style_or_implicit_foreach(start);
  auto variable = loop_variable(*this);
  if (!variable) return variable;
  return finish_foreach(*this, start, std::move(variable).value());
}

ParseResult<Node> Parser::parse_loop_control() {
  const std::size_t start = current_position();
  auto keyword = consume_token();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  at_statement_start_ = false;
  std::optional<std::string> label;
  // A word is a label; so is a scalar holding one (`next $label`, a
  // computed label perl accepts), kept with its sigil.
  auto next = peek_token(*this);
  // `next OUTER` and `next $label` pass, while a lone `$` or a text starting with `@` does not.
  // The comparison with `Defer` relies on the order of the `TokenKind` enum: every kind up to it
  // is taken as a possible label, so a kind inserted before it becomes one too. Modifier keywords
  // are excluded so that `next if $x` keeps its condition.
  const bool label_follows =
      next && ((next->kind == TokenKind::Identifier &&
                (!control_starts_with_sigil(next->text) || (next->text.size() > 1 && next->text[0] == '$'))) ||
               // `next field`: a label may be spelt like a keyword.
               (next->kind <= TokenKind::Defer && !is_modifier_keyword(next->kind)));
  if (label_follows) {
    auto word = consume_token();
    if (!word) return fail<Node>(std::move(word.error()));
    label = std::string(word.value().text);
  } else if (next && next->kind == TokenKind::LeftParen) {
    // `next()`: empty parentheses add nothing.
    auto second = tokens_.peek_second();
    // Two tokens are examined before either is consumed, so `(` is taken only when `)` comes
    // directly after it. Otherwise both stay in the stream.
    if (second && second.value()->kind == TokenKind::RightParen) {
      if (auto open = consume_token(); !open) return fail<Node>(std::move(open.error()));
      if (auto close = consume_token(); !close) return fail<Node>(std::move(close.error()));
    }
  }
  return Node({start, last_end()},
              kinds::LoopControl{.op = std::string(keyword.value().text), .label = std::move(label)});
}

ParseResult<Node> Parser::parse_goto() {
  auto keyword = consume_token();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  at_statement_start_ = false;
  // The target is read at assignment level, so a comma or a word operator such as `or` after it is
  // left for the caller.
  auto target = parse_assignment();
  if (!target) return target;
  const base::ByteSpan location{keyword.value().start, target.value().location.end};
  return Node(location, kinds::Goto{box(std::move(target).value())});
}

ParseResult<Node> Parser::parse_return() {
  const std::size_t start = current_position();
  if (auto keyword = consume_token(); !keyword) return fail<Node>(std::move(keyword.error()));
  // `last_end()` is the keyword's own end here, so a bare `return` at offset 0 spans {0, 6}.
  if (ends_return(peek_kind())) return Node({start, last_end()}, kinds::Return{});
  auto value = parse_expression();
  if (!value) return value;
  // Through the last token read: a parenthesised value's node leaves out its
  // own `)` (`return (1);`).
  return Node({start, last_end()}, kinds::Return{box(std::move(value).value())});
}

// ---- try, defer, given ----

ParseResult<Node> Parser::parse_try() {
  auto keyword = consume_token();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  const std::size_t start = keyword.value().start;
  auto body = parse_block();
  if (!body) return body;
  // Moves forward with each block that is read, so the node ends at the last one present. A `try`
  // with neither `catch` nor `finally` is accepted and ends with its body.
  std::size_t end = body.value().location.end;

  kinds::CatchClauses catch_blocks;
  while (peek_kind() == TokenKind::Catch) {
    if (auto catch_word = consume_token(); !catch_word) return fail<Node>(std::move(catch_word.error()));
    auto name = catch_head(*this);
    if (!name) return fail<Node>(std::move(name.error()));
    auto handler = parse_block();
    if (!handler) return handler;
    end = handler.value().location.end;
    // Clauses are kept in source order, which `try_block_call` depends on when it nests them. The
    // first member is empty when no variable was caught.
    catch_blocks.emplace_back(std::move(name).value(), std::move(handler).value());
  }

  OptionalChild finally_block;
  if (peek_kind() == TokenKind::Finally) {
    if (auto finally_word = consume_token(); !finally_word) return fail<Node>(std::move(finally_word.error()));
    auto block = parse_block();
    if (!block) return block;
    end = block.value().location.end;
    finally_block = box(std::move(block).value());
  }
  return Node({start, end}, kinds::Try{.body = box(std::move(body).value()),
                                       .catch_blocks = std::move(catch_blocks),
                                       .finally_block = std::move(finally_block)});
}

ParseResult<Node> Parser::parse_defer() { return keyword_block_statement<kinds::Defer>(*this); }

ParseResult<Node> Parser::parse_given_statement() {
  auto keyword = consume_token();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  const std::size_t start = keyword.value().start;
  if (auto open = expect(TokenKind::LeftParen); !open) return fail<Node>(std::move(open.error()));
  auto topic = parse_expression();
  if (!topic) return topic;
  if (auto close = expect_closing_delimiter(TokenKind::RightParen); !close)
    return fail<Node>(std::move(close.error()));

  // The body is put together by hand because `given_statements` stops short of the `}`. Its start
  // is read before the `{` is consumed, so the `Block` spans both braces.
  const std::size_t body_start = current_position();
  if (auto brace = expect(TokenKind::LeftBrace); !brace) return fail<Node>(std::move(brace.error()));
  auto statements = given_statements(*this);
  if (!statements) return fail<Node>(std::move(statements.error()));
  if (auto brace = expect(TokenKind::RightBrace); !brace) return fail<Node>(std::move(brace.error()));

  Node body({body_start, last_end()}, kinds::Block{std::move(statements).value()});
  return Node({start, last_end()}, kinds::Given{.expr = box(std::move(topic).value()), .body = box(std::move(body))});
}

ParseResult<Node> Parser::parse_default_statement() { return keyword_block_statement<kinds::Default>(*this); }

namespace {

Node block_call_of(std::string name, Node block, std::optional<Node> rest) {
  // Both ends are copied out before `block` is moved into the arguments. A block at {10, 20} with
  // a `rest` ending at 45 gives the call the span {10, 45}; the start is the block's, not the
  // keyword's.
  const std::size_t start = block.location.start;
  std::size_t end = block.location.end;
  std::vector<Node> args;
  args.push_back(std::move(block));
  if (rest) {
    end = std::max(end, rest->location.end);
    args.push_back(std::move(*rest));
  }
  return Node({start, end}, kinds::FunctionCall{std::move(name), std::move(args)});
}

} // namespace

// True when no clause catches into a variable, including when there are no clauses. A clause with
// a class name passes as well, since `catch_head` returns no name for it. Check this before
// calling `try_block_call`, which drops the caught names.
bool is_block_call_try(const Node& node) {
  const auto* tried = node.kind.get_if<kinds::Try>();
  if (!tried) return false;
  for (const auto& clause : tried->catch_blocks)
    if (clause.first) return false;
  return true;
}

// `try {A} catch {B} finally {C}` as the exception modules' subs read it:
// `try(sub {A}, catch(sub {B}, finally(sub {C})))`.
Node try_block_call(Node statement) {
  const std::size_t start = statement.location.start;
  // The node must hold a `Try`, as the pointer is dereferenced without a test. `tried` refers into
  // `statement`, whose blocks are moved out one by one below.
  auto& tried = *statement.kind.get_if<kinds::Try>();
  std::optional<Node> rest;
  if (tried.finally_block) rest = block_call_of("finally", std::move(*tried.finally_block), std::nullopt);
  // Built from the inside out, so the clauses are walked backwards. With handlers B1 and B2 and a
  // `finally` C, `rest` is first `finally(C)`, then `catch(B2, finally(C))`, then `catch(B1,
  // catch(B2, finally(C)))`. Walking forwards would put B2 outermost.
  for (auto it = tried.catch_blocks.rbegin(); it != tried.catch_blocks.rend(); ++it)
    rest = block_call_of("catch", std::move(it->second), std::move(rest));
  Node call = block_call_of("try", std::move(*tried.body), std::move(rest));
  // `block_call_of` starts the span at the body's brace; the outermost call is widened back to the
  // `try` keyword so that it covers the whole statement.
  call.location.start = start;
  return call;
}


} // namespace vandrel::parser
