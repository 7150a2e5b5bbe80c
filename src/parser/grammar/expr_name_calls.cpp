// Calls of a bare name with parentheses, a block or a bracket ("foo(1)",
// "map { ... } @x", "print {$fh} ...", "push [1], 2"), "qw(...)" delivered as
// a name, and "caller ++$x". These are steps of the postfix chain.
#include "parser/grammar/parser.hpp"
#include "parser/parse.hpp"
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

// Builtins whose brace may hold a filehandle expression (`print {$fh} LIST`).
bool is_filehandle_block_builtin(std::string_view name) {
  return name == "say" || name == "exec" || name == "send" || name == "print" || name == "printf" ||
         name == "system";
}

// Builtins whose parenthesised list may begin with a filehandle.
bool is_print_parens_builtin(std::string_view name) {
  return name == "say" || name == "send" || name == "print" || name == "printf";
}

// A `{` after a name that is neither a builtin nor a block-list function is
// a hash subscript unless the name reads like a user function taking a block.
bool brace_is_subscript_of(std::string_view name) {
  if (name.empty()) return true;
  const char first = name[0];
  if (first == '$' || first == '%' || first == '&' || first == '*' || first == '@') return true;
  const bool lower = (first >= 'a' && first <= 'z') || first == '_';
  return name.find("::") == std::string_view::npos && name != "FILTER" && !lower;
}

} // namespace

// Whether the brace at `open` closes before a capitalised word and another
// brace: `BOOL { 0 } DEFAULT { ... }`, a chain of block-taking calls (a
// subscript is never followed by a bare word). A plain text scan: braces
// inside quotes and comments on the way are skipped, and only a short
// stretch is read.
bool starts_block_chain(std::string_view source, std::size_t open) {
  constexpr std::size_t kScanLimit = 4096;
  if (open >= source.size() || source[open] != '{') return false;
  const std::size_t limit = std::min(source.size(), open + kScanLimit);
  std::size_t depth = 0;
  std::size_t i = open;
  for (; i < limit; ++i) {
    const char c = source[i];
    if (c == '#') {
      while (i < limit && source[i] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      for (++i; i < limit && source[i] != c; ++i)
        if (source[i] == '\\') ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      break;
    }
  }
  if (i >= limit) return false;
  auto skip_blanks = [&](std::size_t at) {
    while (at < source.size() && (source[at] == ' ' || source[at] == '\t' || source[at] == '\n' || source[at] == '\r'))
      ++at;
    return at;
  };
  std::size_t at = skip_blanks(i + 1);
  if (at >= source.size() || !(source[at] >= 'A' && source[at] <= 'Z')) return false;
  while (at < source.size() && (source[at] == '_' || (source[at] >= 'A' && source[at] <= 'Z') ||
                                (source[at] >= 'a' && source[at] <= 'z') || (source[at] >= '0' && source[at] <= '9')))
    ++at;
  at = skip_blanks(at);
  return at < source.size() && source[at] == '{';
}

namespace {

std::string_view identifier_name(const Node& term) {
  const auto* identifier = term.kind.get_if<kinds::Identifier>();
  return identifier ? std::string_view(identifier->name) : std::string_view();
}

// Moves the name out of an `Identifier` term.
std::string take_name(Node& term) {
  auto* identifier = term.kind.get_if<kinds::Identifier>();
  return identifier ? std::move(identifier->name) : std::string();
}

// `end` is where the call's last token was consumed; the call covers its
// last argument in any case.
Node make_call(std::string name, std::vector<Node> args, std::size_t start, std::size_t end) {
  if (!args.empty() && args.back().location.end > end) end = args.back().location.end;
  return Node(base::ByteSpan{start, end < start ? start : end},
              NodeKind::make<kinds::FunctionCall>([&](kinds::FunctionCall& f) {
                f.name = std::move(name);
                f.args = std::move(args);
              }));
}

// Appends one parsed item; false (and the error) on failure.
template <class ParseItem>
ParseStatus append(std::vector<Node>& args, ParseItem&& parse_item) {
  auto item = parse_item();
  if (!item) return base::Err{std::move(item.error())};
  args.push_back(std::move(item).value());
  return std::monostate{};
}

// `qw` followed by `(` as separate tokens: the words up to `)`.
ParseResult<Node> parse_qw_name_list(Parser& p, std::size_t start) {
  auto open = p.consume_token();
  if (!open) return base::Err{std::move(open.error())};
  std::vector<Node> words;
  for (;;) {
    auto next = p.tokens_.peek();
    if (next && next.value()->kind == TokenKind::RightParen) break;
    if (p.tokens_.is_eof()) break;
    auto token = p.tokens_.next();
    if (!token) return base::Err{std::move(token.error())};
    const lexer::ParserToken& t = token.value();
    const base::ByteSpan location{t.start, t.end};
    if (t.kind == TokenKind::Identifier) {
      words.emplace_back(location, kinds::String{.value = std::string(t.text), .interpolated = false});
    } else if (t.kind == TokenKind::String) {
      std::string_view text = t.text;
      while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
      words.emplace_back(location, kinds::String{.value = std::string(text), .interpolated = false});
    }
    // Any other token is no word of the list (a number, for instance).
  }
  auto close = p.expect(TokenKind::RightParen);
  if (!close) return base::Err{std::move(close.error())};
  return Node(base::ByteSpan{start, p.last_end()}, kinds::ArrayLiteral{.elements = std::move(words)});
}

} // namespace

ParseResult<Node> Parser::parse_name_call_with_parens(Node term) {
  const std::size_t start = term.location.start;
  if (term.kind.is<kinds::Undef>()) {
    auto args = parse_args();
    if (!args) return base::Err{std::move(args.error())};
    return make_call("undef", std::move(args).value(), start, last_end());
  }
  const std::string_view name = identifier_name(term);
  if (name == "qw") return parse_qw_name_list(*this, start);
  auto args = is_print_parens_builtin(name) ? parse_print_parens_args() : parse_args();
  if (!args) return base::Err{std::move(args.error())};
  return make_call(take_name(term), std::move(args).value(), start, last_end());
}

ParseResult<std::optional<Node>> Parser::try_parse_name_call_with_brace(Node& term) {
  const std::string_view name = identifier_name(term);
  const bool builtin = is_builtin_function(name);
  const bool block_list = is_block_list_func(name);
  const bool chained = std::exchange(block_chain_next_, false);
  if (!builtin && !block_list && !chained && brace_is_subscript_of(name) &&
      !starts_block_chain(source_, current_position()))
    return std::optional<Node>{};

  const std::size_t start = term.location.start;
  std::vector<Node> args;
  // Where the last argument's last token was consumed (a parenthesised
  // list's `)` included), never a trailing separator.
  std::size_t end = start;

  if (name == "bless" || (builtin && !block_list)) {
    if (auto first = append(args, [&] { return parse_hash_or_block_with_context(); }); !first)
      return base::Err{std::move(first.error())};
    end = last_end();
    if (name != "bless" && is_filehandle_block_builtin(name) && !is_at_statement_end() &&
        peek_kind() != TokenKind::Colon && !is_separator(peek_kind())) {
      // `print {$fh} "a", "b"`: the list after the handle needs no comma.
      for (;;) {
        if (is_at_statement_end() || peek_kind() == TokenKind::Colon || is_word_operator(peek_kind())) break;
        if (is_separator(peek_kind())) {
          auto sep = consume_token();
          if (!sep) return base::Err{std::move(sep.error())};
        }
        if (is_at_statement_end() || peek_kind() == TokenKind::Colon) break;
        if (auto item = append(args, [&] { return parse_ternary(); }); !item) return base::Err{std::move(item.error())};
        end = last_end();
      }
    } else {
      const bool is_bless = name == "bless";
      while (is_separator(peek_kind())) {
        auto sep = consume_token();
        if (!sep) return base::Err{std::move(sep.error())};
        if (is_at_statement_end() || (!is_bless && peek_kind() == TokenKind::Colon)) break;
        if (auto item = append(args, [&] { return parse_comma(); }); !item) return base::Err{std::move(item.error())};
        end = last_end();
      }
    }
  } else {
    // A block-list function, or a user function taking a block first.
    const bool known = builtin || block_list;
    if (auto block = append(args, [&] { return parse_builtin_block(); }); !block)
      return base::Err{std::move(block.error())};
    end = last_end();
    // A `:` ends the list for user functions too: `$c ? foo { 1 } : 0`.
    auto list_may_follow = [&] {
      if (is_at_statement_end() || peek_kind() == TokenKind::Colon) return false;
      return known || should_continue_bare_call_after_block();
    };
    if (list_may_follow() && !is_separator(peek_kind())) {
      // `WHEN_TRUE {...} OTHERWISE {...}`: a word and a brace after the block
      // are the next call of the chain.
      if (peek_kind() == TokenKind::Identifier) {
        auto second = tokens_.peek_second();
        block_chain_next_ = second && second.value()->kind == TokenKind::LeftBrace;
      }
      auto item = append(args, [&] { return parse_assignment_or_declaration(); });
      block_chain_next_ = false;
      if (!item) return base::Err{std::move(item.error())};
      end = last_end();
    }
    while (is_separator(peek_kind())) {
      auto sep = consume_token();
      if (!sep) return base::Err{std::move(sep.error())};
      if (!list_may_follow()) break;
      if (auto item = append(args, [&] { return parse_assignment_or_declaration(); }); !item)
        return base::Err{std::move(item.error())};
      end = last_end();
    }
  }

  return std::optional<Node>(make_call(take_name(term), std::move(args), start, end));
}

ParseResult<std::optional<Node>> Parser::try_parse_name_call_with_bracket(Node& term) {
  const std::string_view name = identifier_name(term);
  // A lowercase word with a blank before the bracket (`is_deeply [1], [1]`)
  // calls with an anonymous array: a bare word has no elements, so
  // `foo[0]` (no blank) stays a subscript as written.
  auto bracket = tokens_.peek();
  const bool spaced_call = bracket && bracket.value()->start > term.location.end && !name.empty() &&
                           (name[0] == '_' || (name[0] >= 'a' && name[0] <= 'z')) && name != "x";
  // `ArrayRef[Str]`, `Maybe[Int]`: a bare word has no elements, so a
  // capitalised word before a bracket is a call with an anonymous array
  // (type constraints); a lowercase `foo[0]` stays a subscript as written.
  const bool type_call = !name.empty() && name[0] >= 'A' && name[0] <= 'Z' &&
                         std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  // `CORE::bless [], 'X'` is the builtin.
  const bool core_builtin = core_qualified_builtin_name(name).has_value();
  if (!is_builtin_function(name) && !core_builtin && !spaced_call && !type_call && !looks_like_bare_call(name))
    return std::optional<Node>{};

  const std::size_t start = term.location.start;
  std::vector<Node> args;
  // The `[` stays: the anonymous array is parsed as the first term.
  if (auto first = append(args, [&] { return parse_ternary(); }); !first) return base::Err{std::move(first.error())};
  while (is_separator(peek_kind())) {
    auto sep = consume_token();
    if (!sep) return base::Err{std::move(sep.error())};
    if (is_at_statement_end()) break;
    if (auto item = append(args, [&] { return parse_ternary(); }); !item) return base::Err{std::move(item.error())};
  }
  const std::size_t end = args.back().location.end;
  return std::optional<Node>(make_call(take_name(term), std::move(args), start, end));
}

ParseResult<std::optional<Node>> Parser::try_parse_caller_increment_call(Node& term) {
  if (identifier_name(term) != "caller") return std::optional<Node>{};
  const auto kind = peek_kind();
  if (kind != TokenKind::Increment && kind != TokenKind::Decrement) return std::optional<Node>{};
  auto second = tokens_.peek_second();
  if (!second || !is_sigil_led(second.value()->text)) return std::optional<Node>{};

  // The operator belongs to the argument: `caller ++$x` is `caller(++$x)`.
  auto arg = parse_unary();
  if (!arg) return base::Err{std::move(arg.error())};
  const std::size_t start = term.location.start;
  const std::size_t end = arg.value().location.end;
  std::vector<Node> args;
  args.push_back(std::move(arg).value());
  return std::optional<Node>(make_call(take_name(term), std::move(args), start, end));
}

} // namespace vandrel::parser
