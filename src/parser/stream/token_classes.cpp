// Shared token-kind classifications of the parser.
#include "parser/stream/token_classes.hpp"

namespace vandrel::parser {

using lexer::TokenKind;

// An absent kind gives false through one_of, so a caller can pass the result of a failed peek
// without testing it first.
bool is_word_operator(std::optional<TokenKind> kind) {
  return one_of(kind, {TokenKind::WordAnd, TokenKind::WordOr, TokenKind::WordNot, TokenKind::WordXor});
}

bool is_separator(std::optional<TokenKind> kind) { return one_of(kind, {TokenKind::Comma, TokenKind::FatArrow}); }

bool is_declarator_kind(std::optional<TokenKind> kind) {
  return one_of(kind, {TokenKind::My, TokenKind::Our, TokenKind::Local, TokenKind::State});
}

bool is_modifier_keyword(std::optional<TokenKind> kind) {
  return one_of(kind, {TokenKind::If, TokenKind::Unless, TokenKind::While, TokenKind::Until, TokenKind::For,
                       TokenKind::Foreach, TokenKind::When});
}

// Differs from is_expression_end in two ways: Question counts here and Comma does not. Swapping
// one for the other would change how a list or a conditional is cut.
bool is_expression_closer(std::optional<TokenKind> kind) {
  return one_of(kind, {TokenKind::Question, TokenKind::RightParen, TokenKind::RightBrace, TokenKind::RightBracket,
                       TokenKind::Semicolon, TokenKind::Eof});
}

bool is_operator_kind(std::optional<TokenKind> kind) {
  // Must come before the switch, which dereferences the optional.
  if (!kind) return false;
  switch (*kind) {
  case TokenKind::Assign:
  case TokenKind::LeftShift:
  case TokenKind::RightShift:
  case TokenKind::BitwiseAnd:
  case TokenKind::BitwiseOr:
  case TokenKind::BitwiseXor:
  case TokenKind::Dot:
  case TokenKind::Range:
  case TokenKind::Question:
  case TokenKind::Colon: return true;
  case TokenKind::Not: return false; // only ever a prefix: `int ! $x`
  // Relies on the declaration order of TokenKind: kinds from PlusAssign through WordXor, both
  // included, count as operators. Moving an enumerator into or out of that span silently changes
  // the answer, while the kinds named above keep theirs wherever they stand.
  default:
    return static_cast<unsigned>(*kind) >= static_cast<unsigned>(TokenKind::PlusAssign) &&
           static_cast<unsigned>(*kind) <= static_cast<unsigned>(TokenKind::WordXor);
  }
}

// The returned views point at string literals, so they stay valid after the token and its source
// text are gone.
std::optional<std::string_view> assignment_op_text(std::optional<TokenKind> kind) {
  if (!kind) return std::nullopt;
  switch (*kind) {
  case TokenKind::Assign: return "=";
  case TokenKind::PlusAssign: return "+=";
  case TokenKind::MinusAssign: return "-=";
  case TokenKind::StarAssign: return "*=";
  case TokenKind::SlashAssign: return "/=";
  case TokenKind::PercentAssign: return "%=";
  case TokenKind::DotAssign: return ".=";
  case TokenKind::AndAssign: return "&=";
  case TokenKind::OrAssign: return "|=";
  case TokenKind::XorAssign: return "^=";
  case TokenKind::PowerAssign: return "**=";
  case TokenKind::LeftShiftAssign: return "<<=";
  case TokenKind::RightShiftAssign: return ">>=";
  case TokenKind::LogicalAndAssign: return "&&=";
  case TokenKind::LogicalOrAssign: return "||=";
  case TokenKind::DefinedOrAssign: return "//=";
  default: return std::nullopt;
  }
}

// Takes a plain kind, not an optional, so the caller must already hold a token. Eof counts as an
// end, which lets a loop that tests this stop on unclosed input.
bool is_expression_end(TokenKind kind) {
  switch (kind) {
  case TokenKind::RightParen:
  case TokenKind::RightBrace:
  case TokenKind::RightBracket:
  case TokenKind::Semicolon:
  case TokenKind::Comma:
  case TokenKind::Eof: return true;
  default: return false;
  }
}

bool is_compound_or_module_keyword(TokenKind kind) {
  switch (kind) {
  case TokenKind::If:
  case TokenKind::Elsif:
  case TokenKind::Else:
  case TokenKind::Unless:
  case TokenKind::While:
  case TokenKind::Until:
  case TokenKind::For:
  case TokenKind::Foreach:
  case TokenKind::Package:
  case TokenKind::Use: return true;
  default: return false;
  }
}

bool is_statement_keyword_stop(TokenKind kind) {
  switch (kind) {
  case TokenKind::My:
  case TokenKind::Our:
  case TokenKind::Local:
  case TokenKind::State:
  case TokenKind::Sub: return true;
  // The rest is delegated, so a keyword added to is_compound_or_module_keyword becomes a stop here
  // too. Package, for example, misses the cases above and gets true from that call.
  default: return is_compound_or_module_keyword(kind);
  }
}

} // namespace vandrel::parser

namespace vandrel::parser {

bool nullary_operand_starts(std::string_view word, const lexer::ParserToken& token) {
  using lexer::TokenKind;
  const std::string_view text = token.text;
  const bool sigil_led = is_sigil_led(text);
  // The kind settles what a leading "%" means. In "shift % 2" the token has kind Percent, so it
  // falls through and ends as false for shift; a "%h" delivered as an Identifier is an operand.
  if (sigil_led && token.kind != TokenKind::Percent) return true;
  // Variables were accepted above, so "caller $i" never gets this far; "caller 0" is true here and
  // a bare word after caller is false.
  if (word == "caller") return token.kind == TokenKind::Number;
  if (word != "localtime" && word != "gmtime") return false;
  if (token.kind == TokenKind::Number) return true;
  // Words that map to their own keyword kind are turned away here, so a modifier such as "if"
  // after localtime is not taken as the time.
  if (token.kind != TokenKind::Identifier || sigil_led) return false;
  // These words arrive with kind Identifier, so they have to be told apart by exact,
  // case-sensitive text: "localtime x 3" gives false, while "localtime time" passes the loop and
  // gives true.
  static constexpr std::string_view kInfixWords[] = {"x", "eq", "ne", "lt", "le", "gt", "ge", "cmp", "isa", "ISA"};
  for (std::string_view w : kInfixWords)
    if (text == w) return false;
  return true;
}

} // namespace vandrel::parser
