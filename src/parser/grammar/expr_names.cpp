// Qualified names ("Foo::Bar") read from tokens, source-filter modules, and
// the import values of use statements.
#include "parser/grammar/parser.hpp"
#include "base/text.hpp"
#include "parser/stream/token_classes.hpp"

#include <array>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

// Source filters rewrite the text before perl parses it, so what follows such
// a `use` may not be what the file says.
constexpr std::array<std::string_view, 8> kFilterModules{
    "Filter",      "Filter::sh",     "Filter::cpp",     "Filter::tee",
    "Filter::exec", "Filter::Simple", "Filter::decrypt", "Filter::Util::Call",
};

// Counts an opener up or a closer down, never below zero.
void count_down(std::size_t& counter) {
  if (counter > 0) --counter;
}

} // namespace

// Builds the name by appending each part to a copy of the first token's text, while `end` follows
// the last token taken. Separators are always written as `::`, so blanks between tokens do not
// reach the name. With `allow_trailing_double_colon` a name ending in `::` is returned as it
// stands; without it that is an error.
ParseResult<QualifiedName> Parser::parse_qualified_name(bool allow_trailing_double_colon) {
  const std::optional<TokenKind> first_kind = peek_kind();
  // Keywords that can name a sub are taken as they are; any other kind goes through `expect`,
  // which supplies the error.
  auto first = (first_kind && can_be_sub_name(*first_kind)) ? consume_token() : expect(TokenKind::Identifier);
  if (!first) return base::Err{first.error()};

  QualifiedName result{std::string(first->text), first->start, first->end};
  // The lexer joins "Foo::" into one word; a class name may not end that way.
  if (!allow_trailing_double_colon && first->text.size() >= 2 && first->text.ends_with("::"))
    return base::Err{ParseError::unexpected("identifier after ::", "class body", first->end)};

  for (;;) {
    const std::optional<TokenKind> kind = peek_kind();
    // Stays 0 when no separator follows. A lone `:` also gives 0 and is left unread for the
    // caller, as in the else part of a conditional. Two `:` tokens count as one `::`, even when
    // they do not touch.
    std::size_t separator_tokens = 0;
    if (kind == TokenKind::DoubleColon) {
      separator_tokens = 1;
    } else if (kind == TokenKind::Colon) {
      auto second = tokens_.peek_second();
      if (second && (*second)->kind == TokenKind::Colon) separator_tokens = 2;
    }
    if (separator_tokens == 0) break;

    for (std::size_t i = 0; i < separator_tokens; ++i) {
      auto separator = consume_token();
      if (!separator) return base::Err{separator.error()};
      result.end = separator->end;
    }
    result.name += "::";

    const std::optional<TokenKind> part_kind = peek_kind();
    if (part_kind && can_be_sub_name(*part_kind)) {
      auto part = consume_token();
      if (!part) return base::Err{part.error()};
      result.name += part->text;
      result.end = part->end;
      continue;
    }
    if (allow_trailing_double_colon) break;
    const std::string_view found = part_kind ? lexer::token_kind::display_name(*part_kind) : "EOF";
    return base::Err{ParseError::unexpected("identifier after ::", found, current_position())};
  }
  return result;
}

// Compares the whole name, case included, so a longer name that merely starts with a listed one
// does not match.
bool Parser::is_filter_module(std::string_view module) {
  for (std::string_view name : kFilterModules)
    if (module == name) return true;
  return false;
}

// Appends the raw text of each token of one value to `imports` and stops before the separator,
// which the caller must take. Success with nothing appended means no value was there. After an
// error, texts already appended remain.
ParseStatus Parser::consume_use_import_value(std::vector<std::string>& imports) {
  if (tokens_.is_eof()) return std::monostate{};
  const std::optional<TokenKind> first_kind = peek_kind();
  if (!first_kind) return std::monostate{};
  if (*first_kind == TokenKind::FatArrow || is_expression_end(*first_kind)) return std::monostate{};
  switch (*first_kind) {
  case TokenKind::Identifier: {
    // `KEY => value, NEXT => ...`: an identifier before `=>` is the next key.
    auto second = tokens_.peek_second();
    if (second && (*second)->kind == TokenKind::FatArrow) return std::monostate{};
    break;
  }
  default:
    break;
  }

  // Nesting depths decide whether a comma belongs to the value: `[1, 2], 3` appends `[`, `1`, `,`,
  // `2`, `]` and stops at the second comma, where `brackets` is back to 0.
  std::size_t parens = 0, braces = 0, brackets = 0, conditionals = 0;
  auto count = [&](TokenKind kind) {
    switch (kind) {
    case TokenKind::LeftParen: ++parens; break;
    case TokenKind::LeftBrace: ++braces; break;
    case TokenKind::LeftBracket: ++brackets; break;
    case TokenKind::Question: ++conditionals; break;
    case TokenKind::RightParen: count_down(parens); break;
    case TokenKind::RightBrace: count_down(braces); break;
    case TokenKind::RightBracket: count_down(brackets); break;
    case TokenKind::Colon: count_down(conditionals); break;
    default: break;
    }
  };

  auto first = consume_token();
  if (!first) return base::Err{first.error()};
  imports.emplace_back(first->text);
  // The first token must be counted too, or a value opening with a bracket would end at its first
  // inner comma.
  count(first->kind);

  for (;;) {
    if (tokens_.is_eof()) break;
    const std::optional<TokenKind> kind = peek_kind();
    if (!kind) break;
    if (parens == 0 && braces == 0 && brackets == 0) {
      // Outside brackets `;` ends the value even inside an unfinished conditional, whereas the
      // tokens below end it only once each `?` has met its `:`.
      if (*kind == TokenKind::Semicolon) break;
      if (conditionals == 0 && (*kind == TokenKind::FatArrow || *kind == TokenKind::RightParen ||
                                *kind == TokenKind::RightBrace || *kind == TokenKind::RightBracket ||
                                *kind == TokenKind::Comma))
        break;
    }
    auto token = consume_token();
    if (!token) return base::Err{token.error()};
    count(token->kind);
    imports.emplace_back(token->text);
  }
  return std::monostate{};
}

// Returns a view into the argument, so `(a b)` gives `a b`. `()` gives an empty view, distinct
// from the `nullopt` for missing or mismatched delimiters.
std::optional<std::string_view> strip_qw_delimiters(std::string_view after_qw) {
  if (after_qw.size() < 2) return std::nullopt;
  const char32_t close = base::closing_bracket(static_cast<unsigned char>(after_qw.front()));
  if (!close || static_cast<unsigned char>(after_qw.back()) != close) return std::nullopt;
  return after_qw.substr(1, after_qw.size() - 2);
}

} // namespace vandrel::parser
