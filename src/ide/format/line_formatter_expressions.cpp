// The token-level grammar of the line formatter: statements, declarations,
// two-operand expressions and the atoms they are made of. There is no
// precedence and no nesting of operators, so anything beyond one infix
// operator is refused rather than re-spaced on a guess.
#include "ide/format/format_doc.hpp"
#include "ide/format/line_rules.hpp"

#include <utility>

namespace vandrel::ide::format {

namespace {

using lexer::TokenKind;

// The parsers look several tokens ahead without a bounds check of their own; a position past the
// end counts as a token of some other kind.
bool kind_at(TokenList tokens, std::size_t i, TokenKind kind) { return i < tokens.size() && tokens[i].kind == kind; }

// Assign is not among them because assignments have their own parsers. "$x = $y = 1" is therefore
// refused: the second "=" turns up where an infix operator is expected.
bool is_infix_operator(TokenKind kind) {
  switch (kind) {
  case TokenKind::Plus:
  case TokenKind::Minus:
  case TokenKind::Star:
  case TokenKind::Percent:
  case TokenKind::Equal:
  case TokenKind::NotEqual:
  case TokenKind::Less:
  case TokenKind::Greater:
  case TokenKind::LessEqual:
  case TokenKind::GreaterEqual:
  case TokenKind::Spaceship:
  case TokenKind::StringCompare:
  case TokenKind::And:
  case TokenKind::Or:
  case TokenKind::DefinedOr:
  case TokenKind::WordAnd:
  case TokenKind::WordOr:
  case TokenKind::Dot: return true;
  default: return false;
  }
}

// A variable can arrive as one Identifier with the sigil in its text, or as a sigil token and a
// separate name. This recognises the first form, and is_hash_key uses it to tell a bareword from a
// variable.
bool starts_with_sigil(std::string_view text) {
  return !text.empty() && (text[0] == '$' || text[0] == '%' || text[0] == '@');
}

// Spelled out as ASCII ranges, so the result does not depend on the locale. Digits and non-ASCII
// letters do not start a name here.
bool starts_name(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What a sigil token may be joined to: a name, or a scalar it dereferences
// ("@ $ref"). Joined to anything else the two can read as another variable:
// "$ @a" would become the error variable "$@" followed by "a".
bool joins_sigil(std::string_view name) {
  if (name.empty()) return false;
  // For "$ref" the second character decides. A lone "$" and "$1" are both turned away.
  return starts_name(name[0]) || (name[0] == '$' && name.size() > 1 && starts_name(name[1]));
}

// Perl reads a "." that touches a number as part of the number ("foo.5" is
// foo(.5) when foo is a known sub, "1.5.6" a version string, "1.$x" an
// error), though the tokens say concatenation. Blanks around such a "." would
// change the program, so the expression is refused.
bool dot_touches_number(TokenList tokens, std::size_t op) {
  if (tokens[op].kind != TokenKind::Dot) return false;
  // Tokens touch when one ends at the offset where the next starts. In "1 . 2" the number ends at
  // 1 and the "." starts at 2, so blanks are harmless; in "1.$x" both offsets are 1 and the
  // expression is refused.
  const bool before = op > 0 && tokens[op - 1].kind == TokenKind::Number && tokens[op - 1].end == tokens[op].start;
  const bool after = op + 1 < tokens.size() && tokens[op + 1].kind == TokenKind::Number &&
                     tokens[op].end == tokens[op + 1].start;
  return before || after;
}

struct AtomList {
  std::vector<std::string> texts;
  std::size_t next = 0; // after the closing ")"
};

// Atoms separated by "," and closed by ")". A "," before the ")" fails,
// since ")" is no atom.
std::optional<AtomList> format_atom_list(TokenList tokens, std::size_t start, const NativeFormatStyle& style,
                                         std::size_t column) {
  // At least one atom is needed from here on. The callers answer "()" themselves before they ask
  // for a list.
  AtomList list;
  std::size_t i = start;
  for (;;) {
    auto atom = format_simple_atom_tokens(tokens, i, style, column);
    if (!atom) return std::nullopt;
    // Moves on to where the text after this atom starts, so that a list nested in a later atom is
    // measured from its real position.
    column = column_after(column, atom->text);
    list.texts.push_back(std::move(atom->text));
    i = atom->next;
    if (kind_at(tokens, i, TokenKind::Comma)) {
      // Room for the ", " of the output, however the source spaced its comma.
      column += 2;
      ++i;
      continue;
    }
    if (kind_at(tokens, i, TokenKind::RightParen)) {
      list.next = i + 1;
      return list;
    }
    return std::nullopt;
  }
}

// A variable followed by links "->name(...)"; nothing when any link is malformed.
std::optional<Piece> format_method_chain(TokenList tokens, Piece variable, const NativeFormatStyle& style,
                                         std::size_t column) {
  std::string text = std::move(variable.text);
  std::size_t i = variable.next;
  while (kind_at(tokens, i, TokenKind::Arrow)) {
    // An element access such as "->{a}" or a method without parentheses fails here, and
    // format_simple_atom_tokens then falls back to the bare variable.
    if (!kind_at(tokens, i + 1, TokenKind::Identifier) || !kind_at(tokens, i + 2, TokenKind::LeftParen) ||
        i + 3 >= tokens.size())
      return std::nullopt;
    const std::string_view name = tokens[i + 1].text;
    if (tokens[i + 3].kind == TokenKind::RightParen) {
      text.append("->").append(name).append("()");
      i += 4;
      continue;
    }
    // The whole chain so far is the opening text of the next argument list. For "$x->f(1)" that is
    // "$x->f(", six characters, so the first argument is measured from column + 6.
    std::string opening = text;
    opening.append("->").append(name).append("(");
    auto args = format_atom_list(tokens, i + 3, style, column + char_count(opening));
    if (!args) return std::nullopt;
    // Replaces `text` instead of appending to it, as `opening` already holds the earlier links.
    // For the same reason `column` is still the start of the chain.
    text = render_delimited_doc(opening, ')', args->texts, style, column);
    i = args->next;
  }
  return Piece{std::move(text), i};
}

// The caller has already seen the "(" at `start`. Elements are atoms, so "(1, 2)" passes while
// "($x + 1)" is refused at the "+".
std::optional<Piece> format_paren_list(TokenList tokens, std::size_t start, const NativeFormatStyle& style,
                                       std::size_t column) {
  if (kind_at(tokens, start + 1, TokenKind::RightParen)) return Piece{"()", start + 2};
  auto elements = format_atom_list(tokens, start + 1, style, column + 1);
  if (!elements) return std::nullopt;
  return Piece{render_delimited_doc("(", ')', elements->texts, style, column), elements->next};
}

bool is_hash_key(const lexer::ParserToken& token) {
  switch (token.kind) {
  case TokenKind::Number:
  case TokenKind::String: return true;
  case TokenKind::Identifier: return !starts_with_sigil(token.text); // a variable key is refused
  default: return false;
  }
}

std::optional<Piece> format_anonymous_hash(TokenList tokens, std::size_t start, const NativeFormatStyle& style,
                                           std::size_t column) {
  if (kind_at(tokens, start + 1, TokenKind::RightBrace)) return Piece{"{}", start + 2};
  // A vector rather than a map: pairs keep their source order and a repeated key stays in twice,
  // so the rewritten text means the same as the source.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t i = start + 1;
  for (;;) {
    // Refuses a trailing comma too, since the "}" behind it is no key. The value at `i + 2` may
    // lie past the end of the tokens; the atom parser checks that itself.
    if (i >= tokens.size() || !is_hash_key(tokens[i]) || !kind_at(tokens, i + 1, TokenKind::FatArrow))
      return std::nullopt;
    std::string key(tokens[i].text);
    auto value = format_simple_atom_tokens(tokens, i + 2, style, column + 5 + char_count(key));
    if (!value) return std::nullopt;
    pairs.emplace_back(std::move(key), std::move(value->text));
    i = value->next;
    if (kind_at(tokens, i, TokenKind::Comma)) {
      ++i;
      continue;
    }
    if (kind_at(tokens, i, TokenKind::RightBrace)) return Piece{render_simple_hash_doc(pairs, style, column), i + 1};
    return std::nullopt;
  }
}

std::optional<std::string> declarator_text(TokenKind kind) {
  switch (kind) {
  case TokenKind::My: return "my";
  case TokenKind::Our: return "our";
  case TokenKind::State: return "state";
  default: return std::nullopt;
  }
}

// "(" variables ")" after a declarator; only variables, never other atoms.
std::optional<Piece> format_declared_variable_list(TokenList tokens, std::size_t start) {
  if (kind_at(tokens, start + 1, TokenKind::RightParen)) return Piece{"()", start + 2};
  // Built as plain text with neither style nor column, so a long declaration list stays on one
  // line.
  std::string text = "(";
  std::size_t i = start + 1;
  for (;;) {
    auto variable = format_variable_tokens(tokens, i);
    if (!variable) return std::nullopt;
    text += variable->text;
    i = variable->next;
    // Another variable must follow the comma; "my ($x, )" fails in the next round, at the ")".
    if (kind_at(tokens, i, TokenKind::Comma)) {
      text += ", ";
      ++i;
      continue;
    }
    if (kind_at(tokens, i, TokenKind::RightParen)) return Piece{text + ")", i + 1};
    return std::nullopt;
  }
}

} // namespace

std::optional<Piece> format_variable_tokens(TokenList tokens, std::size_t start) {
  if (start >= tokens.size()) return std::nullopt;
  const auto& token = tokens[start];
  if (token.kind == TokenKind::Identifier && starts_with_sigil(token.text)) return Piece{std::string(token.text), start + 1};
  // After a declarator the lexer reads "%" as the operator; glued to a name
  // in a variable's place it is the hash sigil, as the parser takes it too.
  const bool hash_after_declarator = token.kind == TokenKind::Percent && start + 1 < tokens.size() &&
                                     token.end == tokens[start + 1].start;
  const bool sigil = token.kind == TokenKind::ScalarSigil || token.kind == TokenKind::ArraySigil ||
                     token.kind == TokenKind::HashSigil || hash_after_declarator;
  // Apart from the "%" case the two tokens need not touch: "@ list" is written back as "@list".
  // Two tokens are used up instead of one, so callers have to go on from `next`, not from start +
  // 1.
  if (sigil && kind_at(tokens, start + 1, TokenKind::Identifier) && joins_sigil(tokens[start + 1].text)) {
    std::string text(token.text);
    text.append(tokens[start + 1].text);
    return Piece{std::move(text), start + 2};
  }
  return std::nullopt;
}

std::optional<Piece> format_simple_call_tokens(TokenList tokens, std::size_t start, const NativeFormatStyle& style,
                                               std::size_t column) {
  if (!kind_at(tokens, start, TokenKind::Identifier) || !kind_at(tokens, start + 1, TokenKind::LeftParen) ||
      start + 2 >= tokens.size())
    return std::nullopt;
  std::string opening(tokens[start].text);
  // Empty parentheses are answered here because format_atom_list would fail on the ")".
  if (tokens[start + 2].kind == TokenKind::RightParen) return Piece{opening + "()", start + 3};
  opening += "(";
  auto args = format_atom_list(tokens, start + 2, style, column + char_count(opening));
  if (!args) return std::nullopt;
  return Piece{render_delimited_doc(opening, ')', args->texts, style, column), args->next};
}

std::optional<Piece> format_simple_atom_tokens(TokenList tokens, std::size_t start, const NativeFormatStyle& style,
                                               std::size_t column) {
  if (start >= tokens.size()) return std::nullopt;
  // Variables come before calls and single tokens because an Identifier can itself hold "$x".
  // Taken as a plain name it would lose its method chain.
  if (auto variable = format_variable_tokens(tokens, start)) {
    if (kind_at(tokens, variable->next, TokenKind::Arrow)) {
      // When the chain fails, the bare variable is returned with `next` on the "->". The callers
      // accept no arrow at that place, so "$h->{a}" ends in a refusal and not in half a result.
      if (auto chain = format_method_chain(tokens, *variable, style, column)) return chain;
    }
    return variable;
  }
  // An unreadable argument list works out the same way: "f($x + 1)" comes back as the name "f"
  // with `next` on the "(", which the callers then refuse.
  if (auto call = format_simple_call_tokens(tokens, start, style, column)) return call;
  switch (tokens[start].kind) {
  case TokenKind::LeftParen: return format_paren_list(tokens, start, style, column);
  case TokenKind::LeftBrace: return format_anonymous_hash(tokens, start, style, column);
  case TokenKind::Number:
  case TokenKind::String:
  // The source text is copied unchanged, so blanks inside a string literal survive.
  case TokenKind::Identifier: return Piece{std::string(tokens[start].text), start + 1};
  default: return std::nullopt;
  }
}

// `end` is an index into the whole token list, and the atom parsers do not know it and may read
// past it. Success therefore needs `next` to equal `end` exactly, after one atom or after two
// atoms joined by an operator.
std::optional<std::string> format_simple_expression_tokens(TokenList tokens, std::size_t start, std::size_t end,
                                                           const NativeFormatStyle& style, std::size_t column) {
  auto left = format_simple_atom_tokens(tokens, start, style, column);
  if (!left) return std::nullopt;
  if (left->next == end) return std::move(left->text);
  const std::size_t op = left->next;
  // The bound is tested first: it keeps `op` a valid index for the two tests behind it and catches
  // a left atom that ran past `end`.
  if (op >= end || !is_infix_operator(tokens[op].kind) || dot_touches_number(tokens, op)) return std::nullopt;
  const std::string_view op_text = tokens[op].text;
  // The 2 stands for the blanks around the operator. With "$x" starting at column 0 and "+" behind
  // it, the right side starts at 2 + 1 + 2 = 5.
  const std::size_t right_column = column_after(column, left->text) + char_count(op_text) + 2;
  auto right = format_simple_atom_tokens(tokens, op + 1, style, right_column);
  // A second operator is caught here: in "$x + $y + 1" the right atom stops at the second "+",
  // short of `end`.
  if (!right || right->next != end) return std::nullopt;
  std::string text = std::move(left->text);
  text.append(" ").append(op_text).append(" ").append(right->text);
  return text;
}

std::optional<std::string> format_simple_assignment_clause(TokenList tokens, std::size_t start, std::size_t end,
                                                           const NativeFormatStyle& style) {
  auto variable = format_variable_tokens(tokens, start);
  // The target must be one whole variable. An element such as "$h{a}" or a list in parentheses has
  // no "=" right behind a variable and is refused.
  if (!variable || variable->next >= end || tokens[variable->next].kind != TokenKind::Assign) return std::nullopt;
  // The 3 is the width of " = ", so behind "$x" the value is measured from column 5.
  auto value = format_simple_expression_tokens(tokens, variable->next + 1, end, style, char_count(variable->text) + 3);
  if (!value) return std::nullopt;
  return variable->text + " = " + *value;
}

std::optional<std::string> format_simple_lexical_clause(TokenList tokens, std::size_t start, std::size_t end,
                                                        const NativeFormatStyle& style) {
  if (start >= end || start >= tokens.size()) return std::nullopt;
  const auto declarator = declarator_text(tokens[start].kind);
  if (!declarator) return std::nullopt;
  auto variables = kind_at(tokens, start + 1, TokenKind::LeftParen) ? format_declared_variable_list(tokens, start + 1)
                                                                     : format_variable_tokens(tokens, start + 1);
  // The variable parsers do not know `end` and may have read past it. Stopping exactly on it is a
  // declaration without a value, such as "my $x".
  if (!variables || variables->next > end) return std::nullopt;
  std::string prefix = *declarator + " " + variables->text;
  if (variables->next == end) return prefix;
  if (tokens[variables->next].kind != TokenKind::Assign) return std::nullopt;
  prefix += " = ";
  // Measured with the declarator and the " = " included: "my $x = " puts the value at column 8.
  auto value = format_simple_expression_tokens(tokens, variables->next + 1, end, style, char_count(prefix));
  if (!value) return std::nullopt;
  return prefix + *value;
}

std::optional<std::string> format_simple_lexical_tokens(TokenList tokens, const NativeFormatStyle& style) {
  if (tokens.empty() || tokens.back().kind != TokenKind::Semicolon) return std::nullopt;
  // The ";" stays outside the clause and is put back below, which lets the for init clause share
  // the same parser.
  auto clause = format_simple_lexical_clause(tokens, 0, tokens.size() - 1, style);
  if (!clause) return std::nullopt;
  return *clause + ";";
}

std::optional<std::string> format_simple_statement_tokens(TokenList tokens, const NativeFormatStyle& style) {
  // Copes with an empty list itself, so it can run before the emptiness test that guards front()
  // and back() below.
  if (auto declaration = format_simple_lexical_tokens(tokens, style)) return declaration;
  if (tokens.empty()) return std::nullopt;
  const std::size_t n = tokens.size();
  const bool ends_statement = tokens.back().kind == TokenKind::Semicolon;
  const TokenKind first = tokens.front().kind;

  if (first == TokenKind::Return && ends_statement) {
    if (n == 2) return std::string("return;");
    // The 7 is the length of "return ". A value that cannot be read falls out of this block, and
    // the later attempts refuse the statement because "return" starts neither an assignment nor a
    // call.
    if (auto value = format_simple_expression_tokens(tokens, 1, n - 1, style, 7)) return "return " + *value + ";";
  }
  if ((first == TokenKind::Next || first == TokenKind::Last || first == TokenKind::Redo) && ends_statement) {
    const std::string keyword = first == TokenKind::Next ? "next" : first == TokenKind::Last ? "last" : "redo";
    if (n == 2) return keyword + ";";
    // The optional label is a single Identifier. "next if $x;" has more than three tokens and is
    // refused.
    if (n == 3 && tokens[1].kind == TokenKind::Identifier) return keyword + " " + std::string(tokens[1].text) + ";";
  }

  if (!ends_statement) return std::nullopt;
  if (auto assignment = format_simple_assignment_clause(tokens, 0, n - 1, style)) return *assignment + ";";
  // The call has to end right at the ";". "f(1) + 2;" stops at the "+" and is refused, as is
  // "$x->f();", where no "(" follows the first token.
  if (auto call = format_simple_call_tokens(tokens, 0, style, 0); call && call->next == n - 1) return call->text + ";";
  return std::nullopt;
}

} // namespace vandrel::ide::format
