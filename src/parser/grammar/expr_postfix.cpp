// Postfix chains (subscripts, method calls, dereferences, calls, ++ and --)
// and the decision whether a bare name at the end of a chain is a call
// without parentheses, with the look-ahead predicates that decision uses.
#include "parser/grammar/grammar_helpers.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

bool is_lower_or_underscore(std::string_view text) {
  return !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || text[0] == '_');
}

bool is_ascii_letter_or_underscore(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool contains_double_colon(std::string_view text) { return text.find("::") != std::string_view::npos; }

bool in_kind_range(TokenKind kind, TokenKind first, TokenKind last) {
  return static_cast<unsigned>(kind) >= static_cast<unsigned>(first) &&
         static_cast<unsigned>(kind) <= static_cast<unsigned>(last);
}

bool is_word_comparison(std::string_view text) {
  return text == "cmp" || text == "eq" || text == "ne" || text == "lt" || text == "le" || text == "gt" ||
         text == "ge";
}

bool is_http_request_builder(std::string_view name) {
  return name == "GET" || name == "POST" || name == "PUT" || name == "HEAD" || name == "DELETE" ||
         name == "PATCH" || name == "OPTIONS";
}

// A word as written: a letter or underscore first (no sigil).
bool is_word_text(std::string_view text) { return !text.empty() && is_ascii_letter_or_underscore(text[0]); }

// A lowercase unqualified word that is no infix operator (`x`, `eq`, `isa`...).
bool is_plain_word(std::string_view text) {
  if (text.empty() || !is_lower_or_underscore(text) || text.find("::") != std::string_view::npos) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      }))
    return false;
  return text != "x" && text != "isa" && text != "cmp" && text != "eq" && text != "ne" && text != "lt" &&
         text != "le" && text != "gt" && text != "ge";
}

// Literal terms that can only start an argument, never continue an operand.
bool is_literal_argument(TokenKind kind) {
  switch (kind) {
  case TokenKind::Number:
  case TokenKind::String:
  case TokenKind::QuoteSingle:
  case TokenKind::QuoteDouble:
  case TokenKind::QuoteWords:
  case TokenKind::HeredocStart: return true;
  default: return false;
  }
}

bool is_quote_operator_word(std::string_view name) {
  return name == "m" || name == "q" || name == "s" || name == "qq" || name == "qw" || name == "qr" ||
         name == "qx";
}

bool is_filehandle_first_builtin(std::string_view name) {
  return name == "print" || name == "printf" || name == "say" || name == "system" || name == "exec" ||
         name == "send";
}

// A word usable as a `sort` comparator name: `sort by_len @x`, and a
// capitalised one as well (`sort NumbersFirst keys %h`).
bool is_plain_comparator_name(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] >= 'A' && text[0] <= 'Z')
    return std::all_of(text.begin(), text.end(), [](char c) {
      return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
  if (!is_lower_or_underscore(text)) return false;
  if (text == "x" || is_word_comparison(text)) return false;
  return !Parser::is_block_list_func(text);
}

// The builtin word that decides a name's call form: `CORE::length` acts as `length`.
std::string_view effective_builtin_word(std::string_view name) {
  return Parser::core_qualified_builtin_name(name).value_or(name);
}

Node make_call(std::string name, std::vector<Node> args, base::ByteSpan location) {
  return Node(location, NodeKind::make<kinds::FunctionCall>([&](kinds::FunctionCall& f) {
                f.name = std::move(name);
                f.args = std::move(args);
              }));
}

// The node kind of the current term, for the chain's dispatch.
enum class TermShape { Identifier, Undef, Binary, Other };

TermShape shape_of(const Node& term) {
  if (term.kind.is<kinds::Identifier>()) return TermShape::Identifier;
  if (term.kind.is<kinds::Undef>()) return TermShape::Undef;
  if (term.kind.is<kinds::Binary>()) return TermShape::Binary;
  return TermShape::Other;
}

// ---- End of the chain for a bare name or `undef` ----

// One more argument after a consumed separator, unless the statement ends there.
// Gives false when the list is complete.
template <class ParseItem>
ParseResult<bool> continue_after_separator(Parser& p, std::vector<Node>& args, ParseItem&& parse_item) {
  auto sep = p.consume_token();
  if (!sep) return base::Err{std::move(sep.error())};
  if (p.is_at_statement_end()) return false;
  auto item = parse_item();
  if (!item) return base::Err{std::move(item.error())};
  args.push_back(std::move(item).value());
  return true;
}

// The first argument, then one more after each `,` or `=>` until the
// statement ends.
template <class ParseItem>
ParseStatus parse_separated_args(Parser& p, std::vector<Node>& args, ParseItem&& parse_item) {
  auto first = parse_item();
  if (!first) return base::Err{std::move(first.error())};
  args.push_back(std::move(first).value());
  while (is_separator(p.peek_kind())) {
    auto more = continue_after_separator(p, args, parse_item);
    if (!more) return base::Err{std::move(more.error())};
    if (!more.value()) break;
  }
  return std::monostate{};
}

// Items until the list ends, each after an optional separator: the forms
// whose items need no comma between them (`sort by_len @w`, `print $fh "a"`).
template <class ParseItem>
ParseStatus parse_juxtaposed_args(Parser& p, std::vector<Node>& args, ParseItem&& parse_item) {
  for (;;) {
    if (p.is_implicit_arg_terminator() || is_word_operator(p.peek_kind())) break;
    if (is_separator(p.peek_kind())) {
      auto sep = p.consume_token();
      if (!sep) return base::Err{std::move(sep.error())};
    }
    if (p.is_implicit_arg_terminator()) break;
    auto item = parse_item();
    if (!item) return base::Err{std::move(item.error())};
    args.push_back(std::move(item).value());
  }
  return std::monostate{};
}

ParseResult<Node> finish_undef(Parser& p, Node term) {
  if (p.is_at_statement_end()) return term;
  auto next = p.tokens_.peek();
  if (!next || !is_sigil_led(next.value()->text)) return term;
  auto arg = p.parse_ternary();
  if (!arg) return arg;
  const base::ByteSpan location{term.location.start, arg.value().location.end};
  std::vector<Node> args;
  args.push_back(std::move(arg).value());
  return make_call("undef", std::move(args), location);
}

// A nullary builtin takes one argument only when a variable follows it
// (`shift @a`, `caller 0`); anything else (`time - $t0`) continues the
// expression with the argument-less call as left operand. A `%` that the
// lexer delivered as an operator is the modulus (`time % 60`), not a hash.
ParseResult<Node> finish_nullary(Parser& p, Node term, std::string_view word) {
  auto& name = term.kind.get_if<kinds::Identifier>()->name;
  auto next = p.tokens_.peek();
  const bool starts_argument = next && nullary_operand_starts(word, *next.value());
  if (!starts_argument || p.is_at_statement_end()) return make_call(std::move(name), {}, term.location);
  // `localtime time - 60`, `shift @_ || 5`: a named unary's operand stops
  // before comparisons and the logical operators.
  auto arg = p.parse_binary_through(OperatorLevel::Shift);
  if (!arg) return arg;
  const base::ByteSpan location{term.location.start, arg.value().location.end};
  std::vector<Node> args;
  args.push_back(std::move(arg).value());
  return make_call(std::move(name), std::move(args), location);
}

// `my $d = supported Some::Decoder 'UTF-8'`, `my $fh = new_tmpfile IO::File;`:
// a method named before a qualified class, as perl reads it. Nothing when
// `term` (a bare name) is not followed so.
ParseResult<std::optional<Node>> indirect_call_with_class(Parser& p, Node& term) {
  const std::string_view name = term.kind.get_if<kinds::Identifier>()->name;
  auto next = p.tokens_.peek();
  if (!next || !contains_double_colon(next.value()->text) || !is_word_text(next.value()->text) ||
      !is_lower_or_underscore(name) || contains_double_colon(name) || name == "x" || is_word_comparison(name) ||
      Parser::is_builtin_function(name))
    return std::optional<Node>{};
  auto second = p.tokens_.peek_second();
  if (!second || !(is_literal_argument(second.value()->kind) || second.value()->kind == TokenKind::Semicolon ||
                   second.value()->kind == TokenKind::RightParen))
    return std::optional<Node>{};
  auto klass = p.consume_token();
  if (!klass) return base::Err{std::move(klass.error())};
  Node object({klass->start, klass->end}, kinds::Identifier{std::string(klass->text)});
  std::vector<Node> args;
  if (p.peek_kind() && is_literal_argument(*p.peek_kind())) {
    if (auto listed = parse_separated_args(p, args, [&] { return p.parse_assignment_or_declaration(); }); !listed)
      return base::Err{std::move(listed.error())};
  }
  const std::size_t end = std::max(klass->end, args.empty() ? klass->end : args.back().location.end);
  std::string method = std::move(term.kind.get_if<kinds::Identifier>()->name);
  return std::optional<Node>(Node(base::ByteSpan{term.location.start, end},
                                  kinds::IndirectCall{.method = std::move(method), .object = box(std::move(object)),
                                                      .args = std::move(args)}));
}

// `foo Bar $x`, `as Undef | Num`, `foo Bar->new`: a lowercase word before
// an unqualified capitalised one, where no call reading takes the pair, is
// an indirect method call as perl reads it when nothing declares `foo`
// (`'Bar'->foo($x)`, `'Bar'->as | 'Num'`); a term right after the class
// starts its arguments, an operator applies to the call. Nothing when
// `term` is not followed so.
ParseResult<std::optional<Node>> indirect_call_with_word_class(Parser& p, Node& term) {
  const std::string_view name = term.kind.get_if<kinds::Identifier>()->name;
  if (!is_plain_word(name) || Parser::is_builtin_function(name) || Parser::is_nullary_builtin(name))
    return std::optional<Node>{};
  auto next = p.tokens_.peek();
  if (!next || next.value()->kind != TokenKind::Identifier) return std::optional<Node>{};
  const std::string_view klass_text = next.value()->text;
  if (klass_text.empty() || !(klass_text[0] >= 'A' && klass_text[0] <= 'Z') || contains_double_colon(klass_text) ||
      !std::all_of(klass_text.begin(), klass_text.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      }))
    return std::optional<Node>{};
  if (p.looks_like_bare_call(name)) return std::optional<Node>{};
  auto klass = p.consume_token();
  if (!klass) return base::Err{std::move(klass.error())};
  Node object({klass->start, klass->end}, kinds::Identifier{std::string(klass->text)});
  std::vector<Node> args;
  auto first = p.tokens_.peek();
  const lexer::ParserToken* t = first ? first.value() : nullptr;
  const bool term_follows =
      t && !p.is_at_statement_end() &&
      (is_literal_argument(t->kind) || p.is_sigil_argument_start(t->kind, t->text) || t->kind == TokenKind::Sub ||
       (t->kind == TokenKind::Identifier && is_word_text(t->text) && t->text != "x" && t->text != "isa" &&
        !is_word_comparison(t->text)));
  if (term_follows) {
    if (auto listed = parse_separated_args(p, args, [&] { return p.parse_assignment_or_declaration(); }); !listed)
      return base::Err{std::move(listed.error())};
  }
  const std::size_t end = std::max(klass->end, args.empty() ? klass->end : args.back().location.end);
  std::string method = std::move(term.kind.get_if<kinds::Identifier>()->name);
  Node call(base::ByteSpan{term.location.start, end},
            kinds::IndirectCall{.method = std::move(method), .object = box(std::move(object)), .args = std::move(args)});
  if (p.peek_kind() != TokenKind::Arrow) return std::optional<Node>(std::move(call));
  // `foo Bar->new` is `'Bar'->foo->new`.
  auto chained = p.with_recursion_guard([&] { return p.parse_postfix_chain(std::move(call)); });
  if (!chained) return base::Err{std::move(chained.error())};
  return std::optional<Node>(std::move(chained).value());
}

ParseResult<Node> finish_identifier(Parser& p, Node term) {
  const std::string_view name = term.kind.get_if<kinds::Identifier>()->name;
  const std::size_t start = term.location.start;

  if (is_quote_operator_word(name)) return term;
  if (p.peek_kind() == TokenKind::FatArrow) return term;
  if (Parser::is_nullary_builtin(name)) {
    const std::string word(name);
    return finish_nullary(p, std::move(term), word);
  }

  auto call_with = [&](std::vector<Node> args, std::size_t end) {
    std::string owned = std::move(term.kind.get_if<kinds::Identifier>()->name);
    return make_call(std::move(owned), std::move(args), base::ByteSpan{start, std::max(end, start)});
  };
  auto last_end_of = [&](const std::vector<Node>& args) {
    return args.empty() ? term.location.end : args.back().location.end;
  };

  // `my $d = supported Some::Decoder 'UTF-8'`, `my $fh = new_tmpfile IO::File;`:
  // a method named before a qualified class, as perl reads it.
  if (p.peek_kind() == TokenKind::Identifier) {
    auto called = indirect_call_with_class(p, term);
    if (!called) return base::Err{std::move(called.error())};
    if (called.value()) return std::move(*called.value());
    auto word_class = indirect_call_with_word_class(p, term);
    if (!word_class) return base::Err{std::move(word_class.error())};
    if (word_class.value()) return std::move(*word_class.value());
  }

  // A user function called with a variable: `foo $x, 1`. Like perl's list
  // operators it takes whole expressions: `ok $x == 1, 'name'` passes the
  // comparison, as test scripts mean it.
  if (!Parser::is_builtin_function(name) && !p.is_at_statement_end()) {
    auto next = p.tokens_.peek();
    // `my $g = add $group make_job sub {...}`: a scalar followed by a word is
    // the invocant of an indirect method call, the word starting its
    // arguments (`$group->add(make_job(sub {...}))`).
    if (next && next.value()->text.size() > 1 && next.value()->text[0] == '$' &&
        Parser::is_simple_scalar_variable(next.value()->text)) {
      auto second = p.tokens_.peek_second();
      if (second && second.value()->kind == TokenKind::Identifier && is_plain_word(second.value()->text)) {
        auto object = p.parse_primary_inner();
        if (!object) return object;
        std::vector<Node> args;
        if (auto listed = parse_separated_args(p, args, [&] { return p.parse_assignment_or_declaration(); });
            !listed)
          return base::Err{std::move(listed.error())};
        const std::size_t end = std::max(object.value().location.end, last_end_of(args));
        std::string method = std::move(term.kind.get_if<kinds::Identifier>()->name);
        return Node(base::ByteSpan{start, end},
                    kinds::IndirectCall{.method = std::move(method), .object = box(std::move(object).value()),
                                        .args = std::move(args)});
      }
    }
    if (next && is_sigil_led(next.value()->text)) {
      std::vector<Node> args;
      if (auto listed = parse_separated_args(p, args, [&] { return p.parse_assignment_or_declaration(); }); !listed)
        return base::Err{std::move(listed.error())};
      const std::size_t end = last_end_of(args);
      return call_with(std::move(args), end);
    }
  }

  // `Coro::new Coro::;`: a method before a class name written with its
  // trailing `::`, which perl always reads as the class.
  if (contains_double_colon(name) && p.peek_kind() == TokenKind::Identifier) {
    auto next = p.tokens_.peek();
    if (next && next.value()->text.size() > 2 && next.value()->text.ends_with("::") &&
        is_word_text(next.value()->text)) {
      auto klass = p.consume_token();
      if (!klass) return base::Err{std::move(klass.error())};
      Node object({klass->start, klass->end}, kinds::Identifier{std::string(klass->text)});
      std::vector<Node> args;
      if (!p.is_at_statement_end() && !is_separator(p.peek_kind()) && !is_operator_kind(p.peek_kind())) {
        if (auto listed = parse_separated_args(p, args, [&] { return p.parse_assignment_or_declaration(); });
            !listed)
          return base::Err{std::move(listed.error())};
      }
      const std::size_t end = args.empty() ? klass->end : std::max(klass->end, args.back().location.end);
      std::string method = std::move(term.kind.get_if<kinds::Identifier>()->name);
      return Node(base::ByteSpan{start, end}, kinds::IndirectCall{.method = std::move(method),
                                                                  .object = box(std::move(object)),
                                                                  .args = std::move(args)});
    }
  }

  // A qualified name before a literal: `Foo::bar 'x', 2`.
  if (contains_double_colon(name) && !p.is_at_statement_end()) {
    const auto kind = p.peek_kind();
    // `Foo::gunzip \$in`, `AE::postpone sub {...}`, `Foo::bar undef, 1`.
    bool literal_follows = (kind && is_literal_argument(*kind)) || kind == TokenKind::Backslash ||
                           kind == TokenKind::Sub || kind == TokenKind::Undef;
    if (!literal_follows && kind == TokenKind::Identifier) {
      auto next = p.tokens_.peek();
      auto second = p.tokens_.peek_second();
      // `Foo::bar key => 1`, `List::Util::min name, $x`.
      // `CGI::Carp::die Carp::longmess @_`: a qualified call as the argument.
      literal_follows = second && (second.value()->kind == TokenKind::FatArrow ||
                                   (second.value()->kind == TokenKind::Comma && next &&
                                    is_word_text(next.value()->text)) ||
                                   (next && contains_double_colon(next.value()->text) &&
                                    is_word_text(next.value()->text) &&
                                    p.is_sigil_argument_start(second.value()->kind, second.value()->text)));
      // `AE::idle Coro::rouse_cb;`: a qualified call as the only argument.
      if (!literal_follows && second && next && contains_double_colon(next.value()->text) &&
          is_word_text(next.value()->text) && !next.value()->text.ends_with("::")) {
        const TokenKind after = second.value()->kind;
        literal_follows = after == TokenKind::Semicolon || after == TokenKind::RightParen ||
                          after == TokenKind::RightBrace || is_modifier_keyword(after) || is_word_operator(after);
      }
      // `Carp::croak sprintf(...)`, `Foo::bar length $x`: a builtin call
      // as the first argument.
      if (!literal_follows && next) {
        const std::string_view word = next.value()->text;
        literal_follows = Parser::is_builtin_function(word) || (Parser::is_nullary_builtin(word) && word != "x");
      }
    }
    if (literal_follows) {
      std::vector<Node> args;
      if (auto listed = parse_separated_args(p, args, [&] { return p.parse_ternary(); }); !listed)
        return base::Err{std::move(listed.error())};
      // The call covers its last argument.
      const std::size_t end = std::max(p.last_end(), last_end_of(args));
      return call_with(std::move(args), end);
    }
  }

  const auto core_word = Parser::core_qualified_builtin_name(name);
  if (!Parser::is_builtin_function(name) && !core_word && !p.looks_like_bare_call(name)) return term;

  // The builtin that decides the form; the node keeps the name as written.
  const std::string_view word = core_word.value_or(name);
  // `CORE::time` behaves like `time`.
  if (Parser::is_nullary_builtin(word)) {
    const std::string nullary(word);
    return finish_nullary(p, std::move(term), nullary);
  }

  // After a named unary operator perl expects a term: `scalar <$fh>` and
  // `defined <STDIN>` read a line, they compare nothing.
  const bool angle_term = Parser::is_named_unary_builtin(word) && p.take_angle_input_as_term();

  // No arguments at all.
  {
    const auto kind = p.peek_kind();
    bool no_arguments = false;
    if (is_operator_kind(kind) && !angle_term && Parser::is_optional_arg_builtin(word) &&
        !p.is_explicit_sub_sigil_argument_start())
      no_arguments = true;
    else if (p.is_implicit_arg_terminator() || kind == TokenKind::Comma)
      no_arguments = true;
    else if (kind == TokenKind::Identifier) {
      auto next = p.tokens_.peek();
      no_arguments = next && is_word_comparison(next.value()->text);
    }
    if (no_arguments) return call_with({}, term.location.end);
  }

  std::vector<Node> args;
  const auto kind = p.peek_kind();

  // `sort by_len @words`, `sort $cmp @list`: comparator, then an implicit list.
  if (word == "sort" && kind == TokenKind::Identifier) {
    auto next = p.tokens_.peek();
    const std::string_view text = next ? next.value()->text : std::string_view();
    if (next && (is_plain_comparator_name(text) || (!text.empty() && text[0] == '$'))) {
      // As perl reads `sort by_len @words` and `sort by_num keys %h`: a
      // subroutine name (no builtin) before the list is the comparator,
      // not a call that takes the list.
      bool comparator_name = false;
      if (is_plain_comparator_name(text) && !Parser::is_builtin_function(text) && !Parser::is_nullary_builtin(text)) {
        auto after = p.tokens_.peek_second();
        comparator_name = after && (after.value()->kind == TokenKind::Identifier ||
                                    after.value()->kind == TokenKind::ArraySigil ||
                                    after.value()->kind == TokenKind::ScalarSigil);
      }
      ParseResult<Node> first = comparator_name ? ParseResult<Node>(Node{}) : p.parse_ternary();
      if (comparator_name) {
        auto name = p.consume_token();
        if (!name) return base::Err{std::move(name.error())};
        first = Node({name->start, name->end}, kinds::Identifier{std::string(name->text)});
      }
      if (!first) return first;
      args.push_back(std::move(first).value());
      if (auto listed = parse_juxtaposed_args(p, args, [&] { return p.parse_ternary(); }); !listed)
        return base::Err{std::move(listed.error())};
      const std::size_t end = last_end_of(args);
      return call_with(std::move(args), end);
    }
  }

  // `split /,/, $s`: the slash opens a pattern, not a division.
  if ((word == "split" || word == "grep" || word == "sort" || word == "map") && kind == TokenKind::Slash) {
    p.tokens_.relex_as_term();
    if (auto listed = parse_separated_args(p, args, [&] { return p.parse_ternary(); }); !listed)
      return base::Err{std::move(listed.error())};
    const std::size_t end = last_end_of(args);
    return call_with(std::move(args), end);
  }

  // A named unary builtin takes one operand, which ends before comparisons.
  if (Parser::is_named_unary_builtin(word)) {
    auto operand = p.parse_binary_through(OperatorLevel::Shift);
    if (!operand) return operand;
    args.push_back(std::move(operand).value());
    const std::size_t end = last_end_of(args);
    return call_with(std::move(args), end);
  }

  // The general list.
  auto first = p.parse_assignment_or_declaration();
  if (!first) return first;
  args.push_back(std::move(first).value());
  // A `:` ends the list as it ends a statement: `$c ? print "a" : 0`.
  while ((args.back().kind.is<kinds::HashLiteral>() || args.back().kind.is<kinds::Block>()) &&
         p.peek_kind() != TokenKind::Colon && p.should_continue_bare_call_after_block()) {
    auto item = p.parse_assignment_or_declaration();
    if (!item) return item;
    args.push_back(std::move(item).value());
  }
  while (p.should_continue_bare_call_after_qualified_arg(args)) {
    auto item = p.parse_assignment_or_declaration();
    if (!item) return item;
    args.push_back(std::move(item).value());
  }
  if (is_filehandle_first_builtin(word) && !p.is_implicit_arg_terminator()) {
    const auto after_handle = p.peek_kind();
    if (!is_word_operator(after_handle) && !is_separator(after_handle)) {
      // `print $fh "a", "b"`: the list after a filehandle needs no comma.
      if (auto listed = parse_juxtaposed_args(p, args, [&] { return p.parse_assignment_or_declaration(); }); !listed)
        return base::Err{std::move(listed.error())};
    }
  }
  while (is_separator(p.peek_kind())) {
    auto lvalue_end = p.consume_bare_lvalue_assignment_separator(word);
    if (!lvalue_end) return base::Err{std::move(lvalue_end.error())};
    if (lvalue_end.value()) break;
    auto more = continue_after_separator(p, args, [&] { return p.parse_assignment_or_declaration(); });
    if (!more) return base::Err{std::move(more.error())};
    if (!more.value()) break;
  }
  const std::size_t end = last_end_of(args);
  return call_with(std::move(args), end);
}

// ---- Postfix forms ----

Node make_unary(std::string_view op, Node operand, std::size_t end) {
  const base::ByteSpan location{operand.location.start, std::max(end, operand.location.start)};
  return Node(location, NodeKind::make<kinds::Unary>([&](kinds::Unary& u) {
                u.op.assign(op);
                u.operand = box(std::move(operand));
              }));
}

// After a subscript's `{` was taken: the key and the closing `}`.
ParseResult<Node> parse_hash_subscript_rest(Parser& p) {
  auto key = p.parse_hash_subscript_key();
  if (!key) return key;
  auto closed = p.expect_closing_delimiter(TokenKind::RightBrace);
  if (!closed) return base::Err{std::move(closed.error())};
  return key;
}

// After a `[` was taken: one comma-level expression and the closing `]`.
ParseResult<Node> parse_bracketed_expression(Parser& p) {
  auto expr = p.with_recursion_guard([&] { return p.parse_comma(); });
  if (!expr) return expr;
  auto closed = p.expect_closing_delimiter(TokenKind::RightBracket);
  if (!closed) return base::Err{std::move(closed.error())};
  return expr;
}

// After an array subscript's `[` was taken: one or more indices and the `]`.
ParseResult<Node> parse_array_subscript_rest(Parser& p) {
  std::vector<Node> indices;
  auto first = p.with_recursion_guard([&] { return p.parse_comma(); });
  if (!first) return first;
  indices.push_back(std::move(first).value());
  while (p.peek_kind() == TokenKind::Comma) {
    auto sep = p.consume_token();
    if (!sep) return base::Err{std::move(sep.error())};
    auto index = p.with_recursion_guard([&] { return p.parse_comma(); });
    if (!index) return index;
    indices.push_back(std::move(index).value());
  }
  auto closed = p.expect_closing_delimiter(TokenKind::RightBracket);
  if (!closed) return base::Err{std::move(closed.error())};
  if (indices.size() == 1) return std::move(indices.front());
  const base::ByteSpan location{indices.front().location.start, indices.back().location.end};
  return Node(location, kinds::ArrayLiteral{.elements = std::move(indices)});
}

// Where a call through a term ends: its closing parenthesis, or its last
// argument when the closer was inserted by recovery.
std::size_t call_end(const Node& term, const std::vector<Node>& args, std::size_t last_end) {
  std::size_t end = std::max(last_end, term.location.start);
  if (!args.empty()) end = std::max(end, args.back().location.end);
  return end;
}

// `$code->(...)`, `$h{x}(...)`: a call through a term, whose callee is the
// call's first argument.
Node code_ref_call(Node callee, std::vector<Node> args, std::size_t last_end) {
  const base::ByteSpan location{callee.location.start, call_end(callee, args, last_end)};
  std::vector<Node> call_args;
  call_args.reserve(args.size() + 1);
  call_args.push_back(std::move(callee));
  for (auto& arg : args) call_args.push_back(std::move(arg));
  return make_call("->()", std::move(call_args), location);
}

// Takes the next token (it still moves `last_end()`).
ParseStatus postfix_take(Parser& p) {
  auto token = p.tokens_.next();
  if (!token) return base::Err{std::move(token.error())};
  return std::monostate{};
}

} // namespace

// ---- Chain entry points ----

ParseResult<Node> Parser::parse_postfix() {
  auto term = with_recursion_guard([&] { return parse_primary_inner(); });
  if (!term) return term;
  return parse_postfix_chain(std::move(term).value());
}

ParseResult<Node> Parser::parse_postfix_chain(Node term) {
  std::size_t steps = 0;
  // Every postfix node counts; the 129th ends the chain with an error.
  auto count_step = [&]() -> ParseStatus {
    ++steps;
    if (steps > kMaxPostfixChainSteps)
      return base::Err{ParseError::nesting_too_deep(steps, kMaxPostfixChainSteps, tokens_.last_taken_end_)};
    return std::monostate{};
  };
#define VANDREL_STEP()                                                                                   \
  do {                                                                                                   \
    auto counted = count_step();                                                                         \
    if (!counted) return base::Err{std::move(counted.error())};                                          \
  } while (false)

  // `->name` and `->name(...)`: `term` becomes the call of that method.
  auto call_method = [&](std::string method_name) -> ParseStatus {
    std::vector<Node> args;
    if (peek_kind() == TokenKind::LeftParen) {
      auto parsed = parse_args();
      if (!parsed) return base::Err{std::move(parsed.error())};
      args = std::move(parsed).value();
    }
    VANDREL_STEP();
    const base::ByteSpan location{term.location.start, call_end(term, args, last_end())};
    term = Node(location, kinds::MethodCall{.object = box(std::move(term)),
                                            .method = std::move(method_name),
                                            .args = std::move(args)});
    return std::monostate{};
  };
  // `->[...]` and `->{...}` with their slice forms: the opener is next;
  // `term` becomes `op` over it and what the brackets hold.
  auto subscript = [&](const char* op) -> ParseStatus {
    const bool braces = peek_kind() == TokenKind::LeftBrace;
    if (auto taken = postfix_take(*this); !taken) return base::Err{std::move(taken.error())};
    auto inside = braces ? parse_hash_subscript_rest(*this) : parse_bracketed_expression(*this);
    if (!inside) return base::Err{std::move(inside.error())};
    VANDREL_STEP();
    term = make_binary(op, std::move(term), std::move(inside).value(), last_end());
    return std::monostate{};
  };

  for (;;) {
    TermShape shape = shape_of(term);
    if (shape == TermShape::Identifier) {
      auto caller_call = try_parse_caller_increment_call(term);
      if (!caller_call) return base::Err{std::move(caller_call.error())};
      if (caller_call.value()) {
        term = std::move(*caller_call.value());
        continue;
      }
    }

    auto next = tokens_.peek();
    if (!next) break;
    const lexer::ParserToken token = *next.value();

    if (token.kind == TokenKind::Increment || token.kind == TokenKind::Decrement) {
      // `grep ++$i, @list`: after a block-list name and a blank, the operator
      // starts the first argument.
      if (shape == TermShape::Identifier && token.start > term.location.end &&
          is_block_list_func(effective_builtin_word(term.kind.get_if<kinds::Identifier>()->name)))
        break;
      auto op = consume_token();
      if (!op) return base::Err{std::move(op.error())};
      VANDREL_STEP();
      term = make_unary(op.value().text, std::move(term), last_end());
      continue;
    }

    if (token.kind == TokenKind::Arrow) {
      if (auto taken = postfix_take(*this); !taken) return base::Err{std::move(taken.error())};
      auto after = tokens_.peek();
      if (!after) {
        // Nothing readable after the arrow: an incomplete chain.
        record_error(ParseError::recovered(RecoveryKind::TruncatedChain, RecoverySite::PostfixChain, token.start));
        const base::ByteSpan location{term.location.start, std::max(last_end(), term.location.start)};
        return Node(location, kinds::Error{.message = "Incomplete arrow expression", .partial = box(std::move(term))});
      }
      const lexer::ParserToken target = *after.value();
      switch (target.kind) {
      case TokenKind::ScalarSigil:
      case TokenKind::ArraySigil:
      case TokenKind::HashSigil:
      case TokenKind::SubSigil:
      case TokenKind::BitwiseAnd:
      case TokenKind::Star: {
        if (auto taken = postfix_take(*this); !taken) return base::Err{std::move(taken.error())};
        const auto follow = peek_kind();
        if (follow == TokenKind::Star) {
          auto star = consume_token();
          if (!star) return base::Err{std::move(star.error())};
          std::string_view op;
          switch (target.kind) {
          case TokenKind::ScalarSigil: op = "->$*"; break;
          case TokenKind::ArraySigil: op = "->@*"; break;
          case TokenKind::HashSigil: op = "->%*"; break;
          case TokenKind::Star: op = "->**"; break;
          default: op = "->&*"; break;
          }
          VANDREL_STEP();
          term = make_unary(op, std::move(term), last_end());
          continue;
        }
        // Arrow slices: `->@[...]` and `->@{...}` (values), `->%[...]` and
        // `->%{...}` (key/value pairs). Each keeps its own operator so that the
        // slice is not mistaken for a plain element access.
        const bool array_sigil = target.kind == TokenKind::ArraySigil;
        const bool hash_sigil = target.kind == TokenKind::HashSigil;
        if ((array_sigil || hash_sigil) && follow == TokenKind::LeftBracket) {
          if (auto done = subscript(array_sigil ? "->@[]" : "->%[]"); !done) return base::Err{std::move(done.error())};
          continue;
        }
        if ((array_sigil || hash_sigil) && follow == TokenKind::LeftBrace) {
          if (auto done = subscript(array_sigil ? "->@{}" : "->%{}"); !done) return base::Err{std::move(done.error())};
          continue;
        }
        // `$self->$1(@a)`, `$obj->$$name(@a)`: the method named by a capture
        // group or by a scalar reference.
        if (target.kind == TokenKind::ScalarSigil) {
          auto name = tokens_.peek();
          if (name && name.value()->start == target.end &&
              (follow == TokenKind::Number || (follow == TokenKind::Identifier && name.value()->text.starts_with('$')))) {
            auto method = consume_token();
            if (!method) return base::Err{std::move(method.error())};
            if (auto called = call_method(std::string("$").append(method.value().text)); !called)
              return base::Err{std::move(called.error())};
            continue;
          }
          // `$obj->${ \"name" }(@a)`, `$obj->${\ EXPR }`: the method is the
          // one the block's reference names, never an element of `%obj`.
          // The method keeps the braced text as written.
          if (follow == TokenKind::LeftBrace) {
            if (auto taken = postfix_take(*this); !taken) return base::Err{std::move(taken.error())};
            if (peek_kind() != TokenKind::RightBrace) {
              auto inner = with_recursion_guard([&] { return parse_comma(); });
              if (!inner) return base::Err{std::move(inner.error())};
            }
            if (auto skipped = consume_deref_body_terminators(); !skipped) return base::Err{std::move(skipped.error())};
            if (auto closed = expect_closing_delimiter(TokenKind::RightBrace); !closed)
              return base::Err{std::move(closed.error())};
            const std::size_t text_start = std::min(target.start, source_.size());
            const std::size_t text_end = std::min(std::max(last_end(), text_start), source_.size());
            std::string method_text(source_.substr(text_start, text_end - text_start));
            if (auto called = call_method(std::move(method_text)); !called) return base::Err{std::move(called.error())};
            continue;
          }
        }
        // A bare sigil that ends the expression (`$x->@;`) is no postfix
        // form perl knows: recorded, and the chain goes on after the sigil.
        if (!follow || *follow == TokenKind::Semicolon || *follow == TokenKind::Comma ||
            *follow == TokenKind::RightParen || *follow == TokenKind::RightBracket ||
            *follow == TokenKind::RightBrace || *follow == TokenKind::Eof)
          record_error(ParseError::syntax_error(
            std::string("Incomplete postfix dereference '->").append(target.text).append("'"), target.start));
        continue;
      }
      case TokenKind::LeftParen: {
        auto args = parse_args();
        if (!args) return base::Err{std::move(args.error())};
        VANDREL_STEP();
        term = code_ref_call(std::move(term), std::move(args).value(), last_end());
        continue;
      }
      case TokenKind::LeftBrace:
      case TokenKind::LeftBracket: {
        if (auto done = subscript(target.kind == TokenKind::LeftBrace ? "->{}" : "->[]"); !done)
          return base::Err{std::move(done.error())};
        continue;
      }
      default: break;
      }

      // After an arrow every word names a method, `else` and `elsif` too.
      if (can_be_sub_name(target.kind) || target.kind == TokenKind::Else || target.kind == TokenKind::Elsif) {
        if (target.text == "$#") {
          auto second = tokens_.peek_second();
          if (second && second.value()->kind == TokenKind::Star) {
            if (auto taken = postfix_take(*this); !taken) return base::Err{std::move(taken.error())};
            auto star = consume_token();
            if (!star) return base::Err{std::move(star.error())};
            VANDREL_STEP();
            term = make_unary("->$#*", std::move(term), last_end());
            continue;
          }
        }
        auto method = consume_token();
        if (!method) return base::Err{std::move(method.error())};
        std::string method_name(method.value().text);
        if (method_name == "$$") {
          // `$obj->$$name(@a)`: the lexer reads `$$` as the process id.
          auto rest = tokens_.peek();
          if (rest && rest.value()->kind == TokenKind::Identifier && rest.value()->start == method.value().end &&
              !is_sigil_led(rest.value()->text)) {
            auto word = consume_token();
            if (!word) return base::Err{std::move(word.error())};
            method_name += word.value().text;
          }
        }
        if (auto called = call_method(std::move(method_name)); !called) return base::Err{std::move(called.error())};
        continue;
      }

      // Nothing that may follow an arrow: keep what was parsed and let the
      // caller resume at the offending token.
      record_error(ParseError::recovered(RecoveryKind::TruncatedChain, RecoverySite::PostfixChain, token.start));
      const base::ByteSpan location{term.location.start, std::max(last_end(), term.location.start)};
      return Node(location, kinds::Error{.message = "Incomplete arrow expression",
                                         .found = FoundToken::from(target),
                                         .partial = box(std::move(term))});
    }

    if (token.kind == TokenKind::LeftParen) {
      if (shape == TermShape::Binary) {
        auto args = parse_args();
        if (!args) return base::Err{std::move(args.error())};
        VANDREL_STEP();
        term = code_ref_call(std::move(term), std::move(args).value(), last_end());
        continue;
      }
      if (shape == TermShape::Identifier || shape == TermShape::Undef) {
        auto call = parse_name_call_with_parens(std::move(term));
        if (!call) return call;
        if (shape == TermShape::Undef) VANDREL_STEP();
        term = std::move(call).value();
        continue;
      }
      break;
    }

    if (token.kind == TokenKind::LeftBrace || token.kind == TokenKind::LeftBracket) {
      // A bare name may be called with the block or anonymous array;
      // otherwise the bracket is a hash or array subscript.
      const bool brace = token.kind == TokenKind::LeftBrace;
      if (shape == TermShape::Identifier) {
        auto call = brace ? try_parse_name_call_with_brace(term) : try_parse_name_call_with_bracket(term);
        if (!call) return base::Err{std::move(call.error())};
        if (call.value()) {
          term = std::move(*call.value());
          continue;
        }
      }
      if (auto taken = postfix_take(*this); !taken) return base::Err{std::move(taken.error())};
      auto inner = brace ? parse_hash_subscript_rest(*this) : parse_array_subscript_rest(*this);
      if (!inner) return inner;
      VANDREL_STEP();
      term = make_binary(brace ? "{}" : "[]", std::move(term), std::move(inner).value(), last_end());
      continue;
    }

    break;
  }
#undef VANDREL_STEP

  switch (shape_of(term)) {
  case TermShape::Identifier: return finish_identifier(*this, std::move(term));
  case TermShape::Undef: return finish_undef(*this, std::move(term));
  default: return term;
  }
}

bool Parser::can_be_sub_name(lexer::TokenKind kind) {
  switch (kind) {
  case TokenKind::Elsif:
  case TokenKind::Else: return false;
  case TokenKind::StringCompare:
  case TokenKind::Identifier: return true;
  default:
    return in_kind_range(kind, TokenKind::My, TokenKind::Defer) ||
           in_kind_range(kind, TokenKind::WordAnd, TokenKind::WordXor);
  }
}

// ---- Look-ahead predicates of bare calls ----

bool Parser::looks_like_bare_call(std::string_view name) {
  const auto kind = peek_kind();
  if (kind == TokenKind::My || kind == TokenKind::Our || kind == TokenKind::Local || kind == TokenKind::State) {
    if (name.empty()) return false;
    return contains_double_colon(name) || is_ascii_letter_or_underscore(name[0]);
  }
  if (!is_lower_or_underscore(name)) {
    // `Tgetent Term::Cap { TERM => $t }`, `Construct Tk::Widget 'Name'`: a
    // method named before its class, the class followed by the arguments.
    if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
    // `GET "http://x/"`: the request builders of HTTP::Request::Common.
    if (kind && is_literal_argument(*kind) && is_http_request_builder(name)) return true;
    // `Dumper \%h`: a mixed-case word before a reference is an imported
    // function (a handle or constant would be spelt in capitals).
    if (kind == TokenKind::Backslash)
      return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    // `Warn "text\n"`: a mixed-case word before a string is a sub the file
    // declares or imports (perl rejects the pair otherwise).
    if ((kind == TokenKind::QuoteSingle || kind == TokenKind::QuoteDouble || kind == TokenKind::String ||
         kind == TokenKind::HeredocStart) &&
        std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return true;
    if (kind != TokenKind::Identifier) return false;
    auto klass = tokens_.peek();
    auto after = tokens_.peek_second();
    // `with ListAttr fields => (uniq => 1)`: a mixed-case word before a key
    // and `=>` is an imported helper taking the pairs (a class or handle
    // followed by a bare key would not parse).
    if (klass && after && after.value()->kind == TokenKind::FatArrow && is_plain_word(klass.value()->text) &&
        std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return true;
    return klass && after && contains_double_colon(klass.value()->text) && !is_sigil_led(klass.value()->text) &&
           (after.value()->kind == TokenKind::LeftBrace || after.value()->kind == TokenKind::LeftParen ||
            is_literal_argument(after.value()->kind));
  }
  if (name == "x" || name == "isa" || is_word_comparison(name)) return false;
  if (is_at_statement_end()) return false;

  auto next = tokens_.peek();
  if (!next) return false;
  if (const TokenKind k = next.value()->kind; k <= TokenKind::Defer || is_word_operator(k)) {
    // `has class => (...)`, `has not => 1`: a keyword before `=>` is a
    // string, the first argument of the word before it (other words before
    // `=>` are taken below).
    auto second = tokens_.peek_second();
    if (second && second.value()->kind == TokenKind::FatArrow && is_word_text(next.value()->text)) return true;
  }
  // Terms that cannot continue a bare word as an operand: a word such as
  // `ok` or `is` (imported subroutines, known to perl when it compiles the
  // call) takes them as its arguments: `ok 1, 'x'`, `ok !$x`, `is 'a', $b`,
  // `ok \@a`, `ok -e $file`.
  switch (next.value()->kind) {
  case TokenKind::Number:
  case TokenKind::QuoteSingle:
  case TokenKind::QuoteDouble:
  case TokenKind::HeredocStart:
  case TokenKind::Not:
  case TokenKind::Backslash:
  // `with qw(Role::A)`, `return scope_guard sub {...}`, `ctx undef`.
  case TokenKind::QuoteWords:
  case TokenKind::Sub:
  case TokenKind::Undef: return true;
  case TokenKind::Minus: {
    auto second = tokens_.peek_second();
    if (!second) return false;
    const lexer::ParserToken& letter = *second.value();
    return letter.kind == TokenKind::Identifier && letter.start == next.value()->end && letter.text.size() == 1 &&
           std::string_view("rwxoRWXOezsfdlpSbcugktTBAMC").find(letter.text[0]) != std::string_view::npos;
  }
  default: break;
  }
  if (is_operator_kind(kind)) return false;
  switch (next.value()->kind) {
  case TokenKind::ScalarSigil:
  case TokenKind::ArraySigil:
  case TokenKind::HashSigil:
  case TokenKind::String: return true;
  case TokenKind::Identifier: break;
  default: return false;
  }
  const std::string_view word = next.value()->text;
  auto second = tokens_.peek_second();
  const lexer::ParserToken* after = second ? second.value() : nullptr;

  if (is_sigil_led(word) || word == "__SUB__" || word == "__FILE__" || word == "__LINE__" || word == "__PACKAGE__")
    return true;
  if (contains_double_colon(word)) {
    if (!after) return false;
    if (after->kind == TokenKind::Arrow || after->kind == TokenKind::LeftParen) return true;
    // `new_tmpfile IO::File;`, `supported Some::Decoder 'UTF-8'`: a method
    // named before its class (an indirect-object call).
    if (after->kind == TokenKind::Semicolon || is_literal_argument(after->kind)) return true;
    return is_sigil_argument_start(after->kind, after->text);
  }
  if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z') {
    // `around BUILDARGS => sub {...}`, `croak ERROR_TEXT;`: a capitalised
    // word before `=>` or alone at the end is an argument (a key or a
    // constant); before anything else it may name a class (`foo Bar $x`).
    // `subtype License, as ...`, `import Encode if $ok`, `as ArrayRef[...]`.
    if (!after) return false;
    // `kark N_("..."), $x`: a capitals-and-underscore word called with its
    // parenthesis attached is a sub (gettext's `N_`), the argument of the
    // word before it; a class before an argument list is spelt otherwise.
    if (after->kind == TokenKind::LeftParen && after->start == next.value()->end && name != "new" &&
        word.find('_') != std::string_view::npos &&
        std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return true;
    // `with Plugin settings => (...)`: the capitalised word is a helper whose
    // first argument is the key.
    if (after->kind == TokenKind::Identifier && is_plain_word(after->text)) {
      auto third = tokens_.peek_third();
      if (third && third.value()->kind == TokenKind::FatArrow &&
          std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return true;
    }
    if (after->kind == TokenKind::FatArrow || after->kind == TokenKind::Semicolon ||
        after->kind == TokenKind::RightParen || after->kind == TokenKind::RightBrace ||
        after->kind == TokenKind::Comma || after->kind == TokenKind::LeftBracket || is_modifier_keyword(after->kind))
      return true;
    return false;
  }
  // `has listen => ...`, `around select => sub {...}`: a builtin's name
  // before `=>` is a string.
  // `uniq map $_->name, @t`: `map EXPR, LIST` as the argument (an
  // expression alone, `map @x`, is no call of map).
  if (is_block_list_func(word) && after) {
    if (after->kind == TokenKind::LeftParen || after->kind == TokenKind::LeftBrace ||
        after->kind == TokenKind::FatArrow)
      return true;
    // `uniq sort map {...} @x`, `uniq sort keys %h`: sort before a word
    // (a list call or a comparator) takes it as its list.
    if (word == "sort" && after->kind == TokenKind::Identifier && is_word_text(after->text) && after->text != "x" &&
        !is_word_comparison(after->text))
      return true;
    if (!is_sigil_argument_start(after->kind, after->text)) return false;
    // `uniq sort @units`: unlike `map` and `grep`, `sort LIST` needs no
    // expression before the list.
    if (word == "sort") return true;
    auto third = tokens_.peek_third();
    if (!third) return false;
    const TokenKind k = third.value()->kind;
    return k != TokenKind::Semicolon && k != TokenKind::RightParen && k != TokenKind::RightBrace &&
           k != TokenKind::RightBracket && k != TokenKind::Eof && !is_modifier_keyword(k) && !is_word_operator(k);
  }
  if (is_builtin_function(word) && after) {
    if (after->kind == TokenKind::LeftParen || after->kind == TokenKind::FatArrow) return true;
    if (is_sigil_argument_start(after->kind, after->text)) return true;
    // `croak sprintf "...", $x`, `carp join "\n", @m`: a list builtin with
    // its own arguments is the argument of the word before it; so is one
    // whose first argument is a constant (`croak sprintf ERR_BAD, $x`).
    if (after->kind == TokenKind::Identifier && is_word_text(after->text) && after->text != "x" &&
        !is_word_comparison(after->text) && after->text != "isa")
      return true;
    switch (after->kind) {
    case TokenKind::String:
    case TokenKind::QuoteSingle:
    case TokenKind::QuoteDouble:
    case TokenKind::Number:
    case TokenKind::HeredocStart: return true;
    default: return false;
    }
  }
  // `md5_sum encode 'UTF-8', $s`, `croak new Some::Error(...)`, `subtype as
  // ArrayRef[...]`: a lowercase word with a literal or a class name after it
  // is a call of its own, the argument of the word before it.
  if (is_lower_or_underscore(word) && word != "x" && !is_word_comparison(word) && after &&
      (is_literal_argument(after->kind) ||
       (after->kind == TokenKind::Identifier && !after->text.empty() &&
        ((after->text[0] >= 'A' && after->text[0] <= 'Z') || contains_double_colon(after->text)))))
    return true;
  // `quote strip_tail expand $row->[1]`: list operators nest to the right,
  // each word the call that takes the rest as its argument.
  if (is_plain_word(word) && after && after->kind == TokenKind::Identifier && is_plain_word(after->text) &&
      !is_builtin_function(after->text) && !is_nullary_builtin(after->text)) {
    auto third = tokens_.peek_third();
    if (third) {
      const lexer::ParserToken& t = *third.value();
      if (is_sigil_argument_start(t.kind, t.text) || is_literal_argument(t.kind) || t.kind == TokenKind::Backslash ||
          t.kind == TokenKind::Sub || (t.kind == TokenKind::Identifier && is_plain_word(t.text)))
        return true;
    }
  }
  // `return _succeed wantarray, $x`: an argument-less builtin as the first argument.
  if (is_nullary_builtin(word) && word != "x") return true;
  if (is_lower_or_underscore(word) && after && is_sigil_argument_start(after->kind, after->text)) return true;
  // `confess usage unless defined $c;`: a lowercase word that ends the
  // statement is the argument (a call of its own or a constant).
  // `subtype _Filename, as Str`: so is one before a comma.
  if (is_lower_or_underscore(word) && after &&
      (after->kind == TokenKind::Semicolon || after->kind == TokenKind::Comma || is_modifier_keyword(after->kind)))
    return true;
  return after && (after->kind == TokenKind::LeftParen || after->kind == TokenKind::FatArrow);
}

bool Parser::is_sigil_argument_start(lexer::TokenKind kind, std::string_view text) {
  if (is_sigil_led(text)) return true;
  switch (kind) {
  case TokenKind::ScalarSigil:
  case TokenKind::ArraySigil:
  case TokenKind::HashSigil:
  case TokenKind::SubSigil:
  case TokenKind::GlobSigil:
  case TokenKind::Star:
  case TokenKind::BitwiseAnd:
  case TokenKind::Backslash: return true;
  default: return false;
  }
}

bool Parser::is_explicit_sub_sigil_argument_start() {
  const auto kind = peek_kind();
  if (kind != TokenKind::SubSigil && kind != TokenKind::BitwiseAnd) return false;
  auto first = tokens_.peek();
  auto second = tokens_.peek_second();
  if (!first || !second) return false;
  const TokenKind after = second.value()->kind;
  // `defined &$::AUTOLOAD`: a `$` glued to the `&` starts a code reference.
  return can_be_sub_name(after) || after == TokenKind::LeftBrace ||
         (after == TokenKind::ScalarSigil && second.value()->start == first.value()->end);
}

bool Parser::is_implicit_arg_terminator() {
  return is_at_statement_end() || peek_kind() == TokenKind::Colon;
}

bool Parser::should_continue_bare_call_after_block() {
  const auto kind = peek_kind();
  if (!kind) return false;
  // `} if => ...`: a keyword before `=>` is a string argument.
  if (is_modifier_keyword(kind)) return is_keyword_before_fat_arrow();
  return !is_word_operator(kind) && !is_expression_closer(kind);
}

bool Parser::should_continue_bare_call_after_qualified_arg(const std::vector<Node>& args) {
  if (args.empty()) return false;
  const auto* identifier = args.back().kind.get_if<kinds::Identifier>();
  if (!identifier || !contains_double_colon(identifier->name)) return false;
  if (is_at_statement_end()) return false;
  auto next = tokens_.peek();
  if (!next) return false;
  return is_sigil_argument_start(next.value()->kind, next.value()->text);
}

ParseResult<bool> Parser::consume_bare_lvalue_assignment_separator(std::string_view name) {
  if (name != "substr" || peek_kind() != TokenKind::Comma) return false;
  auto second = tokens_.peek_second();
  if (!second) return false;
  const TokenKind after = second.value()->kind;
  if (after != TokenKind::Assign && !in_kind_range(after, TokenKind::PlusAssign, TokenKind::DefinedOrAssign))
    return false;
  auto comma = consume_token();
  if (!comma) return base::Err{std::move(comma.error())};
  return true;
}

} // namespace vandrel::parser
