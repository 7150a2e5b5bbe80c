// Perl's binary operators between the unary operators and the conditional
// (perlop): one table of operator, level and associativity from which the
// expression parser's levels are driven. Constant data, pure functions.
#pragma once

#include "lexer/token_kind.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vandrel::parser {

// The binary levels below the conditional, tightest first, as in perlop.
// `Unary` stands for "no binary level": an operand made of a unary expression
// alone. `**` binds tighter than the unary operators on its left and is
// parsed with them (expr_unary.cpp), so its level never runs a loop here.
enum class OperatorLevel : std::uint8_t {
  Unary,
  Power,
  Binding,
  Multiplicative,
  Additive,
  Shift,
  Isa,
  Relational,
  Equality,
  BitAnd,
  BitOr,
  LogAnd,
  LogOr,
  Range,
};

// The loosest binary level: the operand of the conditional.
inline constexpr OperatorLevel kLoosestLevel = OperatorLevel::Range;
// The first level that runs an operator loop.
inline constexpr OperatorLevel kTightestLoopLevel = OperatorLevel::Binding;

enum class Assoc : std::uint8_t { Left, Right, None };

struct OperatorRow {
  lexer::TokenKind kind;
  std::string_view word; // for `Identifier` rows: the operator word
  OperatorLevel level;
  Assoc assoc;
};

// Every binary operator between the unary operators and the conditional.
// The chained comparisons (`$a < $b < $c`) group to the left here.
inline constexpr OperatorRow kOperatorTable[] = {
    {lexer::TokenKind::Power, {}, OperatorLevel::Power, Assoc::Right},
    {lexer::TokenKind::Match, {}, OperatorLevel::Binding, Assoc::Left},
    {lexer::TokenKind::NotMatch, {}, OperatorLevel::Binding, Assoc::Left},
    {lexer::TokenKind::Star, {}, OperatorLevel::Multiplicative, Assoc::Left},
    {lexer::TokenKind::Slash, {}, OperatorLevel::Multiplicative, Assoc::Left},
    {lexer::TokenKind::Percent, {}, OperatorLevel::Multiplicative, Assoc::Left},
    {lexer::TokenKind::Identifier, "x", OperatorLevel::Multiplicative, Assoc::Left},
    {lexer::TokenKind::Plus, {}, OperatorLevel::Additive, Assoc::Left},
    {lexer::TokenKind::Minus, {}, OperatorLevel::Additive, Assoc::Left},
    {lexer::TokenKind::Dot, {}, OperatorLevel::Additive, Assoc::Left},
    {lexer::TokenKind::LeftShift, {}, OperatorLevel::Shift, Assoc::Left},
    {lexer::TokenKind::RightShift, {}, OperatorLevel::Shift, Assoc::Left},
    {lexer::TokenKind::Identifier, "isa", OperatorLevel::Isa, Assoc::None},
    {lexer::TokenKind::Identifier, "ISA", OperatorLevel::Isa, Assoc::None},
    {lexer::TokenKind::Less, {}, OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::Greater, {}, OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::LessEqual, {}, OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::GreaterEqual, {}, OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::Identifier, "lt", OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::Identifier, "gt", OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::Identifier, "le", OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::Identifier, "ge", OperatorLevel::Relational, Assoc::Left},
    {lexer::TokenKind::Equal, {}, OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::NotEqual, {}, OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::Spaceship, {}, OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::StringCompare, {}, OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::SmartMatch, {}, OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::Identifier, "eq", OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::Identifier, "ne", OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::Identifier, "cmp", OperatorLevel::Equality, Assoc::Left},
    {lexer::TokenKind::BitwiseAnd, {}, OperatorLevel::BitAnd, Assoc::Left},
    {lexer::TokenKind::BitwiseOr, {}, OperatorLevel::BitOr, Assoc::Left},
    {lexer::TokenKind::BitwiseXor, {}, OperatorLevel::BitOr, Assoc::Left},
    {lexer::TokenKind::And, {}, OperatorLevel::LogAnd, Assoc::Left},
    {lexer::TokenKind::Or, {}, OperatorLevel::LogOr, Assoc::Left},
    {lexer::TokenKind::DefinedOr, {}, OperatorLevel::LogOr, Assoc::Left},
    {lexer::TokenKind::Range, {}, OperatorLevel::Range, Assoc::None},
    {lexer::TokenKind::Ellipsis, {}, OperatorLevel::Range, Assoc::None},
};

// The level of each punctuation kind, drawn from the table (`Unary`: none).
// `Identifier` is `Unary` here: words are judged by their text.
inline constexpr std::array<OperatorLevel, lexer::kTokenKindCount> kPunctuationLevel = [] {
  std::array<OperatorLevel, lexer::kTokenKindCount> levels{};
  levels.fill(OperatorLevel::Unary);
  for (const OperatorRow& row : kOperatorTable)
    if (row.kind != lexer::TokenKind::Identifier) levels[static_cast<std::size_t>(row.kind)] = row.level;
  return levels;
}();

inline OperatorLevel punctuation_level(lexer::TokenKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kPunctuationLevel.size() ? kPunctuationLevel[index] : OperatorLevel::Unary;
}

// The level of an operator word ("eq", "x", "isa"); `Unary` for other words.
inline OperatorLevel word_level(std::string_view word) {
  for (const OperatorRow& row : kOperatorTable)
    if (row.kind == lexer::TokenKind::Identifier && row.word == word) return row.level;
  return OperatorLevel::Unary;
}

inline Assoc level_assoc(OperatorLevel level) {
  for (const OperatorRow& row : kOperatorTable)
    if (row.level == level) return row.assoc;
  return Assoc::Left;
}

} // namespace vandrel::parser
