// Parser token kinds: fixed values, display names, and the keyword, operator
// and delimiter lookups the token stream relies on.
#include "lexer/token_kind.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

using K = TokenKind;

// A scoped enum does not convert to an integer by itself; std::size_t also prints as a number in
// failure messages.
std::size_t value(TokenKind k) { return static_cast<std::size_t>(k); }

TEST(TokenKind, ValuesOfGroupBoundariesAreFixed) {
  // Consumers index tables by these values and test ranges (keywords 0-40, ...).
  const std::vector<std::pair<TokenKind, std::size_t>> cases = {
      {K::My, 0},           {K::Defer, 40},      {K::Assign, 41},       {K::BitwiseNot, 53},
      {K::DefinedOrAssign, 68}, {K::StringCompare, 79}, {K::WordXor, 87}, {K::Backslash, 98},
      {K::LeftParen, 99},   {K::LeftBrace, 101}, {K::LeftBracket, 103}, {K::Comma, 106},
      {K::Number, 107},     {K::HeredocBody, 117}, {K::VString, 121},   {K::Identifier, 124},
      {K::ScalarSigil, 125}, {K::GlobSigil, 129}, {K::Eof, 130},        {K::Unknown, 131},
  };
  // The pins sit at the edges of the groups, so inserting or removing a kind shifts each pinned
  // value behind it. A new kind after Defer, for example, would move Assign from 41 to 42.
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(value(kind), expected) << token_kind::display_name(kind);
  }
  // Unknown is the last kind at 131, hence 132 kinds. kNoTokenKind equals that count, one past the
  // last kind, so it can't be mistaken for a real one and still fits into a byte.
  EXPECT_EQ(kTokenKindCount, 132u);
  EXPECT_EQ(value(kNoTokenKind), 132u);
  EXPECT_EQ(sizeof(TokenKind), 1u);
}

TEST(TokenKind, EveryKindHasADistinctDisplayNameExceptSharedSigilTexts) {
  std::set<std::string> seen;
  // Casting each index back to a TokenKind relies on the values running from 0 without gaps.
  for (std::size_t i = 0; i < kTokenKindCount; ++i) {
    const auto name = token_kind::display_name(static_cast<TokenKind>(i));
    EXPECT_FALSE(name.empty()) << "kind " << i;
    seen.emplace(name);
  }
  // '%', '&' and '*' name both an operator and a sigil; every other name is unique.
  EXPECT_EQ(seen.size(), kTokenKindCount - 3);
}

// Kinds with one fixed spelling show it in single quotes, keywords and sigils included; kinds
// whose text varies are described in words.
TEST(TokenKind, DisplayNamesOfNonPunctuationKinds) {
  const std::vector<std::pair<TokenKind, std::string_view>> cases = {
      {K::Number, "number"},
      {K::String, "string"},
      {K::Regex, "regex"},
      {K::Substitution, "substitution (s///)"},
      {K::Transliteration, "transliteration (tr///)"},
      {K::QuoteSingle, "q// string"},
      {K::QuoteDouble, "qq// string"},
      {K::QuoteWords, "qw() word list"},
      {K::QuoteCommand, "qx// command"},
      {K::HeredocStart, "heredoc (<<)"},
      {K::HeredocBody, "heredoc body"},
      {K::FormatBody, "format body"},
      {K::DataMarker, "data marker (__DATA__ or __END__)"},
      {K::DataBody, "data section body"},
      {K::VString, "version string"},
      {K::UnknownRest, "unparsed remainder"},
      {K::HeredocDepthLimit, "heredoc depth limit exceeded"},
      {K::Identifier, "identifier"},
      {K::ScalarSigil, "'$'"},
      {K::ArraySigil, "'@'"},
      {K::HashSigil, "'%'"},
      {K::SubSigil, "'&'"},
      {K::GlobSigil, "'*'"},
      {K::Eof, "end of input"},
      {K::Unknown, "unknown token"},
      {K::Arrow, "'->'"},
      {K::Backslash, "'\\'"},
      {K::Begin, "'BEGIN'"},
      {K::BitwiseOr, "'|'"},
      {K::LogicalOrAssign, "'||='"},
  };
  for (const auto& [kind, name] : cases) {
    EXPECT_EQ(token_kind::display_name(kind), name) << value(kind);
  }
  // Values beyond the last kind, here 132 and 255, give an empty name, which no real kind has.
  EXPECT_EQ(token_kind::display_name(kNoTokenKind), "");
  EXPECT_EQ(token_kind::display_name(static_cast<TokenKind>(255)), "");
}

// Every text the three lookups know, keyword, operator and delimiter alike.
const std::vector<std::string_view> kKeywordTexts = {
    "my", "our", "local", "state", "sub", "if", "elsif", "else", "unless", "while",
    "until", "for", "foreach", "return", "package", "use", "no", "BEGIN", "END", "CHECK",
    "INIT", "UNITCHECK", "eval", "do", "given", "when", "default", "try", "catch", "finally",
    "continue", "next", "last", "redo", "goto", "class", "method", "field", "format", "undef",
    "defer", "cmp", "and", "or", "not", "xor",
};
// `%`, `&` and `*` stand here as operators only. The lookups never return the sigil kinds, 125 to
// 129, because the text alone can't tell the two uses apart.
const std::vector<std::string_view> kOperatorTexts = {
    "=", "+", "-", "*", "/", "%", "**", "<<", ">>", "&", "|", "^", "~", "+=", "-=", "*=",
    "/=", "%=", ".=", "&=", "|=", "^=", "**=", "<<=", ">>=", "&&=", "||=", "//=", "==",
    "!=", "=~", "!~", "~~", "<", ">", "<=", ">=", "<=>", "&&", "||", "!", "//", "->", "=>",
    ".", "..", "...", "++", "--", "::", "?", ":", "\\",
};
// These eight texts account for the kinds 99 to 106, from LeftParen to Comma.
const std::vector<std::string_view> kDelimiterTexts = {"(", ")", "[", "]", "{", "}", ";", ","};

// Builds the form in which `display_name` shows a fixed spelling: `my` becomes `'my'`.
std::string quoted(std::string_view text) { return std::string("'").append(text).append("'"); }

TEST(TokenKind, LookupsCoverExactlyTheKeywordOperatorAndBracketKinds) {
  // Each known text maps to the kind whose display name is that text quoted,
  // and together they reach every kind from 0 to 106 exactly once.
  std::set<std::size_t> reached;
  // The assertion returns from the lambda only, so one unknown text is reported and the loops go
  // on with the others.
  auto check = [&](const auto& lookup, std::string_view text) {
    const auto kind = lookup(text);
    ASSERT_TRUE(kind.has_value()) << text;
    EXPECT_EQ(token_kind::display_name(*kind), quoted(text)) << text;
    // `insert` returns false in `second` if the kind was already reached, which catches two
    // spellings that share a kind.
    EXPECT_TRUE(reached.insert(value(*kind)).second) << "two texts map to " << value(*kind);
  };
  for (auto t : kKeywordTexts) check(token_kind::from_keyword, t);
  for (auto t : kOperatorTexts) check(token_kind::from_operator, t);
  for (auto t : kDelimiterTexts) check(token_kind::from_delimiter, t);
  // The 46 keyword texts are the 41 keyword kinds 0 to 40 plus `cmp`, `and`, `or`, `not` and
  // `xor`, whose kinds lie among the operators.
  EXPECT_EQ(kKeywordTexts.size(), 46u);
  EXPECT_EQ(kOperatorTexts.size(), 53u);
  // 46 + 53 + 8 = 107 texts. 107 distinct values with 0 as the lowest and 106 as the highest leave
  // no gap, so a kind added to this range needs its text in one of the lists above.
  ASSERT_EQ(reached.size(), 107u);
  EXPECT_EQ(*reached.begin(), 0u);
  EXPECT_EQ(*reached.rbegin(), 106u);
}

// The three sets of texts don't overlap, so the result for a text does not depend on which lookup
// is asked first.
TEST(TokenKind, EachLookupKnowsOnlyItsOwnTexts) {
  for (auto t : kKeywordTexts) {
    EXPECT_FALSE(token_kind::from_operator(t)) << t;
    EXPECT_FALSE(token_kind::from_delimiter(t)) << t;
  }
  for (auto t : kOperatorTexts) {
    EXPECT_FALSE(token_kind::from_keyword(t)) << t;
    EXPECT_FALSE(token_kind::from_delimiter(t)) << t;
  }
  for (auto t : kDelimiterTexts) {
    EXPECT_FALSE(token_kind::from_keyword(t)) << t;
    EXPECT_FALSE(token_kind::from_operator(t)) << t;
  }
}

// Perl's `and` and `not` bind more loosely than `&&` and `!`, so a parser needs separate kinds to
// tell them apart. `cmp` is found through the keyword lookup although its kind is an operator.
TEST(TokenKind, WordAndSymbolFormsOfLogicalOperatorsAreDistinct) {
  EXPECT_EQ(token_kind::from_keyword("cmp"), K::StringCompare);
  EXPECT_EQ(token_kind::from_keyword("and"), K::WordAnd);
  EXPECT_EQ(token_kind::from_operator("&&"), K::And);
  EXPECT_EQ(token_kind::from_keyword("not"), K::WordNot);
  EXPECT_EQ(token_kind::from_operator("!"), K::Not);
  EXPECT_EQ(token_kind::from_operator("\\"), K::Backslash);
}

TEST(TokenKind, LookupsMatchWholeTextsOnly) {
  // Longer texts that begin with a known one, such as `=>>` after `=>` or `ifx` after `if`, must
  // not match on that prefix. Splitting the input into the right pieces is left to the caller.
  const std::vector<std::string_view> unknown = {
      // Case, white space, prefixes and extensions of known texts.
      "", "My", "MY", "my ", " my", "m", "mys", "Begin", "begin", "UNITCHECKS", "ifx",
      "= ", "=>>", "<=>=", "....", "::=", "-->",
      // Keywords of the lexer without a kind of their own.
      "ADJUST", "await", "break", "die", "grep", "isa", "map", "print", "require", "say",
      "sort", "split", "warn", "q", "qq", "qw", "qr", "qx", "m", "s", "tr", "y",
      // String comparisons, repetition, sigils.
      "eq", "ne", "lt", "gt", "le", "ge", "x", "$", "@", "#",
  };
  // Each text goes through all three lookups, so one that moved into the wrong table would show up
  // too.
  for (auto t : unknown) {
    EXPECT_FALSE(token_kind::from_keyword(t)) << "'" << t << "'";
    EXPECT_FALSE(token_kind::from_operator(t)) << "'" << t << "'";
    EXPECT_FALSE(token_kind::from_delimiter(t)) << "'" << t << "'";
  }
  // Texts with an embedded NUL compare whole, too.
  EXPECT_FALSE(token_kind::from_keyword(std::string_view("my\0", 3)));
  // The explicit length keeps the NUL in the view. Built from the pointer alone, the view would
  // end before it and be the known operator `=`.
  EXPECT_FALSE(token_kind::from_operator(std::string_view("=\0", 2)));
  EXPECT_FALSE(token_kind::from_delimiter(std::string_view("\0", 1)));
}

// A delimiter followed by anything else is refused, even by a blank or by itself. `<` is known to
// the operator lookup only.
TEST(TokenKind, DelimiterLookupTakesOneByteOnly) {
  EXPECT_EQ(token_kind::from_delimiter("("), K::LeftParen);
  EXPECT_EQ(token_kind::from_delimiter("]"), K::RightBracket);
  EXPECT_EQ(token_kind::from_delimiter("}"), K::RightBrace);
  EXPECT_FALSE(token_kind::from_delimiter("(("));
  EXPECT_FALSE(token_kind::from_delimiter("( "));
  EXPECT_FALSE(token_kind::from_delimiter("<"));
}

} // namespace
} // namespace vandrel::lexer
