// Per-line engine of the native formatter: cuts a line into indentation, code
// and trailing comment, reads the code's tokens, and tries the line shapes in
// a fixed order (block constructs, named sub, module line, statement). Any
// doubt ends in refusal, which keeps the line as written.
#include "ide/format/line_formatter.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/format/format_doc.hpp"
#include "ide/format/line_rules.hpp"
#include "parser/parse.hpp"

#include <algorithm>

namespace vandrel::ide::format {

namespace {

using lexer::TokenKind;

// Longer lines are generated code; refusing them also bounds the work per
// line, since a method chain re-measures its text at every link.
constexpr std::size_t kMaxLineBytes = 16 * 1024;
// The atom rules recurse once per bracket level; deeper lines are refused
// before they can exhaust the stack.
constexpr std::size_t kMaxBracketDepth = 64;

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The tokens must be all the code holds besides blanks. Anything else between
// them is text the lexer dropped, such as a comment that the quote tracking
// of the comment split missed (`$main'x; # note`); rebuilding the line from
// its tokens would lose it.
bool tokens_cover_code(std::string_view code, TokenList tokens) {
  std::size_t at = 0;
  auto gap_is_blank = [&](std::size_t from, std::size_t to) {
    return std::all_of(code.begin() + static_cast<std::ptrdiff_t>(from), code.begin() + static_cast<std::ptrdiff_t>(to),
                       is_ascii_space);
  };
  for (const auto& token : tokens) {
    if (token.start < at || token.end < token.start || token.end > code.size()) return false;
    if (!gap_is_blank(at, token.start)) return false;
    at = token.end;
  }
  return gap_is_blank(at, code.size());
}

// Perl ends the program at these words wherever they stand, but the lexer
// takes them for the end marker only at the start of a line: a list broken
// before one would read differently.
bool holds_end_marker_word(TokenList tokens) {
  return std::any_of(tokens.begin(), tokens.end(), [](const lexer::ParserToken& token) {
    return token.kind == TokenKind::Identifier && (token.text == "__END__" || token.text == "__DATA__");
  });
}

bool brackets_too_deep(TokenList tokens) {
  std::size_t depth = 0;
  for (const auto& token : tokens) {
    switch (token.kind) {
    case TokenKind::LeftParen:
    case TokenKind::LeftBrace:
    case TokenKind::LeftBracket:
      if (++depth > kMaxBracketDepth) return true;
      break;
    case TokenKind::RightParen:
    case TokenKind::RightBrace:
    case TokenKind::RightBracket:
      if (depth > 0) --depth;
      break;
    default: break;
    }
  }
  return false;
}

std::optional<std::string> format_module_statement(TokenList tokens, const NativeFormatStyle& style) {
  if (tokens.empty() || tokens.back().kind != TokenKind::Semicolon) return std::nullopt;
  const auto& first = tokens.front();
  switch (first.kind) {
  case TokenKind::Package: {
    if (tokens.size() < 3 || tokens[1].kind != TokenKind::Identifier) return std::nullopt;
    std::string statement = "package ";
    statement.append(tokens[1].text);
    if (tokens.size() > 3) {
      auto args = format_simple_module_args(tokens, 2, tokens.size() - 1, style, 8);
      if (!args) return std::nullopt;
      statement.append(" ").append(*args);
    }
    return statement + ";";
  }
  case TokenKind::Use: return format_simple_import_tokens("use", tokens, style);
  case TokenKind::No: return format_simple_import_tokens("no", tokens, style);
  case TokenKind::Identifier:
    if (first.text == "require") return format_simple_import_tokens("require", tokens, style);
    return std::nullopt;
  default: return std::nullopt;
  }
}

} // namespace

CommentSplit split_trailing_comment(std::string_view text) {
  char open_quote = 0; // the quote character of the open run, 0 outside
  std::size_t i = 0;
  while (i < text.size()) {
    const auto ch = base::decode_utf8(text, i);
    const char c = text[i];
    if (open_quote) {
      if (c == '\\') {
        i += ch.len;
        if (i >= text.size()) break;
        i += base::decode_utf8(text, i).len; // the escaped character, whatever it is
        continue;
      }
      if (c == open_quote) open_quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      open_quote = c;
    } else if (c == '#') {
      std::string_view candidate = text.substr(0, i);
      while (!candidate.empty()) {
        const std::size_t last = base::utf8_prev(candidate, candidate.size());
        if (!base::is_unicode_white_space(base::decode_utf8(candidate, last).cp)) break;
        candidate = candidate.substr(0, last);
      }
      if (base::trim(candidate, base::unicode_white_space).empty()) return {text, std::nullopt};
      return {candidate, text.substr(i)};
    }
    i += ch.len;
  }
  return {text, std::nullopt};
}

std::string append_trailing_comment(std::string text, std::optional<std::string_view> comment) {
  if (comment) text.append(" ").append(*comment);
  return text;
}

std::string indent_unit(std::uint32_t indent_width, bool use_tabs) {
  if (use_tabs) return "\t";
  return std::string(indent_width, ' ');
}

std::optional<std::string> format_simple_module_args(TokenList tokens, std::size_t start, std::size_t end,
                                                     const NativeFormatStyle& style, std::size_t prefix_width) {
  if (start >= end) return std::nullopt;
  std::string text;
  std::size_t column = prefix_width;
  std::size_t i = start;
  while (i < end) {
    // Atoms written without a blank between them may read differently once
    // one is put there ("$$x" is a dereference, "$$ x" the process id and a word).
    if (i > start && tokens[i - 1].end == tokens[i].start) return std::nullopt;
    auto atom = format_simple_atom_tokens(tokens, i, style, column);
    if (!atom) return std::nullopt;
    column = column_after(column, atom->text) + 1;
    if (!text.empty()) text.push_back(' ');
    text += atom->text;
    i = atom->next;
  }
  return text;
}

std::optional<std::string> format_simple_import_tokens(std::string_view keyword, TokenList tokens,
                                                       const NativeFormatStyle& style) {
  if (tokens.empty()) return std::nullopt;
  auto args = format_simple_module_args(tokens, 1, tokens.size() - 1, style, char_count(keyword) + 1);
  if (!args) return std::nullopt;
  std::string statement(keyword);
  statement.append(" ").append(*args).append(";");
  return statement;
}

std::optional<std::string> format_simple_line(std::string_view line, const NativeFormatStyle& style) {
  const std::size_t indent_end =
      static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), is_space_or_tab) - line.begin());
  if (indent_end == line.size() || line.size() > kMaxLineBytes) return std::nullopt;
  const std::string_view leading = line.substr(0, indent_end);
  const auto [code, comment] = split_trailing_comment(line.substr(indent_end));

  const auto scan = parser::scan_parser_tokens(code);
  if (!scan.complete) return std::nullopt;
  const TokenList tokens(scan.tokens);
  if (!tokens_cover_code(code, tokens) || brackets_too_deep(tokens) || holds_end_marker_word(tokens))
    return std::nullopt;

  const std::string body_indent = std::string(leading) + indent_unit(style.indent_width, style.use_tabs);
  if (auto block = format_simple_block_line(tokens, leading, body_indent, style))
    return append_trailing_comment(std::move(*block), comment);
  if (auto sub = format_simple_sub_line(tokens, leading, body_indent, style))
    return append_trailing_comment(std::move(*sub), comment);

  auto statement = format_module_statement(tokens, style);
  if (!statement) statement = format_simple_statement_tokens(tokens, style);
  if (!statement) return std::nullopt;
  return append_trailing_comment(std::string(leading) + *statement, comment);
}

} // namespace vandrel::ide::format
