// One-line block constructs (C-style for, foreach, if/unless/while/until with
// their elsif/else/continue clauses, named subs) laid out over several lines:
// header, one body statement per line, closing brace at the line's own
// indentation. A body ends at its first "}", so nested blocks and hash
// literals in such bodies are refused instead of being split wrongly.
#include "ide/format/format_doc.hpp"
#include "ide/format/line_rules.hpp"

#include <utility>

namespace vandrel::ide::format {

namespace {

using lexer::TokenKind;

// Tests the bound before it reads, so callers can probe one past a brace or parenthesis they have
// just found; at the end of the line the answer is simply false.
bool block_kind_at(TokenList tokens, std::size_t i, TokenKind kind) { return i < tokens.size() && tokens[i].kind == kind; }

// Takes the first match and counts no nesting. In "if (f($x)) {" the search for ")" stops at the
// one that closes f's arguments; the atom parser then reads the whole call, ends one token past
// that bound, and the expression is refused.
std::optional<std::size_t> find_kind(TokenList tokens, std::size_t from, TokenKind kind) {
  for (std::size_t i = from; i < tokens.size(); ++i)
    if (tokens[i].kind == kind) return i;
  return std::nullopt;
}

// The first "}" after the "{" at `open`, which must not be the last token.
std::optional<std::size_t> find_body_end(TokenList tokens, std::size_t open) {
  if (!block_kind_at(tokens, open, TokenKind::LeftBrace) || open + 1 >= tokens.size()) return std::nullopt;
  return find_kind(tokens, open + 1, TokenKind::RightBrace);
}

// Hands over the tokens strictly between the two braces. `close` must lie behind `open`, or the
// unsigned length would wrap round. With close == open + 1 the span is empty and the result is an
// empty list of lines, not a refusal.
std::optional<std::vector<std::string>> body_between(TokenList tokens, std::size_t open, std::size_t close,
                                                     const NativeFormatStyle& style) {
  return format_simple_statement_block(tokens.subspan(open + 1, close - open - 1), style);
}

// Conditions never break, whatever the width.
NativeFormatStyle unlimited_width(const NativeFormatStyle& style) {
  // Works on a copy because the caller's own style still lays out the body, where the width limit
  // stays in force.
  NativeFormatStyle copy = style;
  copy.line_width = NativeFormatStyle::kNoLineLimit;
  return copy;
}

// declarator_text in the expression grammar accepts the same three kinds, and the for init clause
// relies on that: a kind accepted here but not there would make the clause fail.
bool is_declarator(TokenKind kind) { return kind == TokenKind::My || kind == TokenKind::Our || kind == TokenKind::State; }

// The laid-out loop block followed by its continue clause, if any.
std::optional<std::string> finish_loop(TokenList tokens, std::string_view header, std::size_t open,
                                       std::string_view leading, std::string_view body_indent,
                                       const NativeFormatStyle& style) {
  const auto close = find_body_end(tokens, open);
  if (!close) return std::nullopt;
  auto body = body_between(tokens, open, *close, style);
  if (!body) return std::nullopt;
  const auto tail = format_simple_continue_tail(tokens, *close, style);
  // Tokens behind the closing brace that form no valid continue clause sink the whole line. The
  // result replaces the line entirely, so ignoring them would delete code: "while ($x) { f(); }
  // g();" must not lose its g().
  if (tail.state == ContinueTail::State::Malformed) return std::nullopt;
  std::string text = render_simple_block_doc(header, *body, leading, body_indent, style);
  if (tail.state == ContinueTail::State::Present)
    text += render_simple_continue_doc(tail.body, leading, body_indent, style);
  return text;
}

std::optional<std::string> format_c_style_for(TokenList tokens, std::string_view leading,
                                              std::string_view body_indent, const NativeFormatStyle& style) {
  if (tokens.size() < 3 || tokens[0].kind != TokenKind::For || tokens[1].kind != TokenKind::LeftParen)
    return std::nullopt;
  // The "(" at index 1 is already open, so its own ")" brings the depth to 0. The parentheses of a
  // call inside a clause go to 2 and back, so "for (my $i = f(0); ..." is not cut short at f's
  // ")".
  std::size_t depth = 1;
  std::optional<std::size_t> first_separator, second_separator, close_paren;
  // Stops before the last token, so a `close_paren` found here has a token behind it. A header
  // whose ")" ends the line leaves it unset and is refused below.
  for (std::size_t i = 2; i + 1 < tokens.size() && !close_paren; ++i) {
    switch (tokens[i].kind) {
    case TokenKind::LeftParen: ++depth; break;
    case TokenKind::RightParen:
      if (--depth == 0) close_paren = i;
      break;
    case TokenKind::Semicolon:
      // A ";" in nested parentheses separates no clauses. The clause parsers meet it later and
      // refuse it, as it is neither an atom nor an operator.
      if (depth != 1) break;
      if (!first_separator) first_separator = i;
      else if (!second_separator) second_separator = i;
      else return std::nullopt;
      break;
    default: break;
    }
  }
  // A foreach-style "for" has no separators at this depth and leaves here, so
  // format_simple_block_line can go on to format_foreach.
  if (!close_paren || !second_separator || !block_kind_at(tokens, *close_paren + 1, TokenKind::LeftBrace))
    return std::nullopt;

  const auto init = format_simple_for_init_clause(tokens, *first_separator, style);
  if (!init) return std::nullopt;
  std::string condition;
  // Adjacent separators mean an absent condition, which must bypass the expression parser because
  // that fails on an empty range. In "for (;;) {" the separators are tokens 2 and 3 and the ")" is
  // token 4, so all three clauses come out empty.
  if (*second_separator != *first_separator + 1) {
    auto c = format_simple_expression_tokens(tokens, *first_separator + 1, *second_separator, style, 0);
    if (!c) return std::nullopt;
    condition = std::move(*c);
  }
  const auto update = format_simple_for_update_clause(tokens, *second_separator + 1, *close_paren, style);
  if (!update) return std::nullopt;

  const std::string header = std::string(leading) + render_simple_for_header(*init, condition, *update);
  return finish_loop(tokens, header, *close_paren + 1, leading, body_indent, style);
}

// Keeps whichever of the two keywords the source used. A loop variable is required: "for (@list)
// {" has "(" where the variable belongs and is refused.
std::optional<std::string> format_foreach(TokenList tokens, std::string_view leading, std::string_view body_indent,
                                          const NativeFormatStyle& style) {
  if (tokens.size() < 2) return std::nullopt;
  std::string_view keyword;
  if (tokens[0].kind == TokenKind::For) keyword = "for";
  else if (tokens[0].kind == TokenKind::Foreach) keyword = "foreach";
  else return std::nullopt;

  std::string loop_variable;
  // Declared outside the branches because its `next` tells where the "(" is expected: index 3
  // after "my $x" when "$x" is one token, 4 when the sigil is a token of its own.
  std::optional<Piece> variable;
  if (is_declarator(tokens[1].kind)) {
    variable = format_variable_tokens(tokens, 2);
    if (!variable) return std::nullopt;
    loop_variable = std::string(tokens[1].text) + " " + variable->text;
  } else {
    variable = format_variable_tokens(tokens, 1);
    if (!variable) return std::nullopt;
    loop_variable = variable->text;
  }

  const std::size_t open_paren = variable->next;
  if (!block_kind_at(tokens, open_paren, TokenKind::LeftParen) || open_paren + 1 >= tokens.size()) return std::nullopt;
  const auto close_paren = find_kind(tokens, open_paren + 1, TokenKind::RightParen);
  if (!close_paren) return std::nullopt;
  // Reads one expression, not a comma list: "(@items)" passes, "(1, 2)" fails at the "," because
  // that is no infix operator, and "()" fails because ")" is no atom.
  const auto list = format_simple_expression_tokens(tokens, open_paren + 1, *close_paren, style, 0);
  if (!list || !block_kind_at(tokens, *close_paren + 1, TokenKind::LeftBrace)) return std::nullopt;

  std::string header(leading);
  header.append(keyword).append(" ").append(loop_variable).append(" (").append(*list).append(") {");
  return finish_loop(tokens, header, *close_paren + 1, leading, body_indent, style);
}

std::optional<std::string> format_condition_block(TokenList tokens, std::string_view leading,
                                                  std::string_view body_indent, const NativeFormatStyle& style) {
  // Six tokens are the shortest form that can pass: the keyword, "(", a one-token condition, ")",
  // "{" and "}".
  if (tokens.size() < 6 || tokens[1].kind != TokenKind::LeftParen) return std::nullopt;
  const TokenKind keyword_kind = tokens[0].kind;
  std::string_view keyword;
  switch (keyword_kind) {
  case TokenKind::If: keyword = "if"; break;
  case TokenKind::Unless: keyword = "unless"; break;
  case TokenKind::While: keyword = "while"; break;
  case TokenKind::Until: keyword = "until"; break;
  default: return std::nullopt;
  }
  const auto close_paren = find_kind(tokens, 2, TokenKind::RightParen);
  if (!close_paren) return std::nullopt;
  const auto condition = format_simple_expression_tokens(tokens, 2, *close_paren, unlimited_width(style), 0);
  if (!condition) return std::nullopt;
  const std::string header = render_condition_block_header(leading, keyword, style.keyword_spacing, *condition);

  // Loops may carry a continue clause, if and unless an else. A clause of the wrong family, such
  // as else behind a while body, is refused by the tail parser that meets it.
  if (keyword_kind == TokenKind::While || keyword_kind == TokenKind::Until)
    return finish_loop(tokens, header, *close_paren + 1, leading, body_indent, style);

  const std::size_t open = *close_paren + 1;
  const auto close = find_body_end(tokens, open);
  if (!close) return std::nullopt;
  auto body = body_between(tokens, open, *close, style);
  if (!body) return std::nullopt;
  const auto tail = format_simple_control_tail(tokens, *close, keyword_kind, style);
  if (!tail) return std::nullopt;

  // Rendering starts once all clauses have parsed, so no partial text can be returned. The clauses
  // are appended in source order, and each brings its own separator from the "}" before it.
  std::string text = render_simple_block_doc(header, *body, leading, body_indent, style);
  for (const auto& clause : tail->elsifs)
    text += render_simple_elsif_doc(clause.condition, clause.body, leading, body_indent, style);
  if (tail->else_body) text += render_simple_else_doc(*tail->else_body, leading, body_indent, style);
  return text;
}

} // namespace

// Cuts the body at each ";" and hands the piece, its ";" included, to the statement grammar; one
// refused piece refuses the block. "f(); return;" gives the token ranges [0, 4) and [4, 6), which
// leaves `start` at 6, the size. An empty body gives no lines, while a lone ";" is refused.
std::optional<std::vector<std::string>> format_simple_statement_block(TokenList body, const NativeFormatStyle& style) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i].kind != TokenKind::Semicolon) continue;
    auto statement = format_simple_statement_tokens(body.subspan(start, i + 1 - start), style);
    if (!statement) return std::nullopt;
    lines.push_back(std::move(*statement));
    start = i + 1;
  }
  if (start != body.size()) return std::nullopt; // a last statement without its ";"
  return lines;
}

// `init_end` is the index of the first separator, not a length. An empty clause yields an empty
// string, which callers must keep apart from the nullopt of an unreadable one. The text comes back
// without its ";", which render_simple_for_header adds.
std::optional<std::string> format_simple_for_init_clause(TokenList tokens, std::size_t init_end,
                                                         const NativeFormatStyle& style) {
  constexpr std::size_t start = 2; // after "for" "("
  if (init_end <= start) return std::string();
  if (is_declarator(tokens[start].kind)) return format_simple_lexical_clause(tokens, start, init_end, style);
  return format_simple_assignment_clause(tokens, start, init_end, style);
}

std::optional<std::string> format_simple_for_update_clause(TokenList tokens, std::size_t start, std::size_t end,
                                                           const NativeFormatStyle& style) {
  if (start >= end) return std::string();
  // A single token behind the variable can at most be a postfix operator, so other kinds are
  // refused at once. A longer rest, as in "$i = $i + 2", drops through to the assignment.
  if (auto variable = format_variable_tokens(tokens, start); variable && variable->next + 1 == end) {
    if (tokens[variable->next].kind == TokenKind::Increment) return variable->text + "++";
    if (tokens[variable->next].kind == TokenKind::Decrement) return variable->text + "--";
    return std::nullopt;
  }
  if (tokens[start].kind == TokenKind::Increment || tokens[start].kind == TokenKind::Decrement) {
    auto variable = format_variable_tokens(tokens, start + 1);
    // The variable has to end exactly at the header's ")". In "++$i, ++$j" it ends at the ",", so
    // the clause is refused.
    if (!variable || variable->next != end) return std::nullopt;
    return std::string(tokens[start].text) + variable->text;
  }
  return format_simple_assignment_clause(tokens, start, end, style);
}

// Reads what follows an if or unless body. An empty ControlTail means that nothing follows;
// nullopt means that something follows which is not understood, and the line must then stay as it
// is.
std::optional<ControlTail> format_simple_control_tail(TokenList tokens, std::size_t close_brace,
                                                      lexer::TokenKind keyword, const NativeFormatStyle& style) {
  ControlTail tail;
  std::size_t i = close_brace + 1;
  const NativeFormatStyle condition_style = unlimited_width(style);
  // `i` stands on the first token behind the last closed clause, so each round either reads one
  // more clause or ends the parse.
  while (i < tokens.size()) {
    // The keyword test ties elsif to if. Behind an unless body it reaches the refusal at the end
    // of the loop, although Perl itself allows it there.
    if (keyword == TokenKind::If && tokens[i].kind == TokenKind::Elsif) {
      if (!block_kind_at(tokens, i + 1, TokenKind::LeftParen) || i + 2 >= tokens.size()) return std::nullopt;
      const auto close_paren = find_kind(tokens, i + 2, TokenKind::RightParen);
      if (!close_paren) return std::nullopt;
      auto condition = format_simple_expression_tokens(tokens, i + 2, *close_paren, condition_style, 0);
      if (!condition) return std::nullopt;
      const std::size_t open = *close_paren + 1;
      const auto close = find_body_end(tokens, open);
      if (!close) return std::nullopt;
      auto body = body_between(tokens, open, *close, style);
      if (!body) return std::nullopt;
      tail.elsifs.push_back({std::move(*condition), std::move(*body)});
      i = *close + 1;
      continue;
    }
    if (tokens[i].kind == TokenKind::Else) {
      // An else must come last, so its body runs to the line's last token instead of the first
      // "}". A hash literal can therefore stand in it, as in "else { my $h = {}; }". Code behind
      // the block either changes the last token or puts a stray "}" into the body, and both are
      // refused.
      const std::size_t last = tokens.size() - 1;
      if (!block_kind_at(tokens, i + 1, TokenKind::LeftBrace) || tokens[last].kind != TokenKind::RightBrace ||
          last <= i + 1)
        return std::nullopt;
      auto body = body_between(tokens, i + 1, last, style);
      if (!body) return std::nullopt;
      tail.else_body = std::move(*body);
      return tail;
    }
    return std::nullopt;
  }
  return tail;
}

// Returns a state rather than an optional because finish_loop has to tell "nothing follows" (the
// default value) from "something else follows" (Malformed). As with else, the closing brace is the
// line's last token.
ContinueTail format_simple_continue_tail(TokenList tokens, std::size_t close_brace, const NativeFormatStyle& style) {
  const std::size_t i = close_brace + 1;
  if (i >= tokens.size()) return {};
  const std::size_t last = tokens.size() - 1;
  if (tokens[i].kind != TokenKind::Continue || !block_kind_at(tokens, i + 1, TokenKind::LeftBrace) ||
      tokens[last].kind != TokenKind::RightBrace || last <= i + 1)
    return {ContinueTail::State::Malformed, {}};
  auto body = body_between(tokens, i + 1, last, style);
  if (!body) return {ContinueTail::State::Malformed, {}};
  return {ContinueTail::State::Present, std::move(*body)};
}

// The blank before the condition and the update depends on their being there: empty clauses give
// "for (;;) {", full ones "for (my $i = 0; $i < 3; $i++) {".
std::string render_simple_for_header(std::string_view init, std::string_view condition, std::string_view update) {
  std::string header = "for (";
  header.append(init).append(";");
  if (!condition.empty()) header.append(" ").append(condition);
  header.append(";");
  if (!update.empty()) header.append(" ").append(update);
  header.append(") {");
  return header;
}

std::string render_condition_block_header(std::string_view leading_indent, std::string_view keyword,
                                          bool keyword_spacing, std::string_view condition) {
  std::string header(leading_indent);
  header.append(keyword);
  // A set flag drops the blank: "if(" with it, "if (" without. render_simple_elsif_doc tests it
  // the same way, and the two have to agree for a chain to look uniform.
  if (!keyword_spacing) header.push_back(' ');
  header.append("(").append(condition).append(") {");
  return header;
}

// Shared by all the constructs here, so a change shows in loops, conditions, their clauses and
// subs alike. The callers pass a header that ends in "{", before render_block_header applies
// `brace_placement`.
std::string render_simple_block_doc(std::string_view header_line, const std::vector<std::string>& body_lines,
                                    std::string_view leading_indent, std::string_view body_indent,
                                    const NativeFormatStyle& style) {
  std::vector<FormatDoc> docs;
  docs.push_back(FormatDoc::text(render_block_header(header_line, leading_indent, style.brace_placement)));
  push_simple_block_body_docs(docs, body_lines, leading_indent, body_indent);
  DocRenderer renderer(style);
  renderer.render_doc(FormatDoc::group(std::move(docs)), 0, false, false);
  // `output` is a member of a local object, so a plain return would copy the string. The renderer
  // is not used again.
  return std::move(renderer.output);
}

std::string render_simple_elsif_doc(std::string_view condition, const std::vector<std::string>& body_lines,
                                    std::string_view leading_indent, std::string_view body_indent,
                                    const NativeFormatStyle& style) {
  std::string header;
  // This text is appended right behind the "}" of the previous clause. With else_placement set it
  // opens with a line feed and the leading indentation, otherwise with a blank on the same line.
  if (style.else_placement) header.append("\n").append(leading_indent).append("elsif");
  else header.append(" elsif");
  if (!style.keyword_spacing) header.push_back(' ');
  header.append("(").append(condition).append(") {");
  return render_simple_block_doc(header, body_lines, leading_indent, body_indent, style);
}

std::string render_simple_else_doc(const std::vector<std::string>& body_lines, std::string_view leading_indent,
                                   std::string_view body_indent, const NativeFormatStyle& style) {
  std::string header;
  // Has to follow the same joining rule as elsif, or one chain would mix both layouts.
  if (style.else_placement) header.append("\n").append(leading_indent).append("else {");
  else header.append(" else {");
  return render_simple_block_doc(header, body_lines, leading_indent, body_indent, style);
}

// The clause is joined by a blank whatever else_placement says; that flag affects elsif and else.
std::string render_simple_continue_doc(const std::vector<std::string>& body_lines, std::string_view leading_indent,
                                       std::string_view body_indent, const NativeFormatStyle& style) {
  return render_simple_block_doc(" continue {", body_lines, leading_indent, body_indent, style);
}

// At most one of the three can accept a line: the C-style form needs "(" right after "for", a
// foreach needs a variable there, and condition blocks start with other keywords. So the order of
// the attempts does not change the result.
std::optional<std::string> format_simple_block_line(TokenList tokens, std::string_view leading_indent,
                                                    std::string_view body_indent, const NativeFormatStyle& style) {
  if (auto text = format_c_style_for(tokens, leading_indent, body_indent, style)) return text;
  if (auto text = format_foreach(tokens, leading_indent, body_indent, style)) return text;
  return format_condition_block(tokens, leading_indent, body_indent, style);
}

std::optional<std::string> format_simple_sub_line(TokenList tokens, std::string_view leading_indent,
                                                  std::string_view body_indent, const NativeFormatStyle& style) {
  // Four tokens are the empty sub "sub f { }". The "{" must follow the name directly, so a
  // prototype or signature is refused. The body reaches to the last token, not to the first "}",
  // which lets "return {};" pass inside it.
  if (tokens.size() < 4 || tokens[0].kind != TokenKind::Sub || tokens[1].kind != TokenKind::Identifier ||
      tokens[2].kind != TokenKind::LeftBrace || tokens.back().kind != TokenKind::RightBrace)
    return std::nullopt;
  auto body = body_between(tokens, 2, tokens.size() - 1, style);
  if (!body) return std::nullopt;
  std::string header(leading_indent);
  header.append("sub ").append(tokens[1].text).append(" {");
  return render_simple_block_doc(header, *body, leading_indent, body_indent, style);
}

} // namespace vandrel::ide::format
