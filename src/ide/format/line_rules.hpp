// The rules behind `format_simple_line`, exposed for the formatter's own
// files and its tests. Each rule accepts exactly the token shapes it knows
// and returns nothing for anything else; nothing is ever partly formatted.
// Columns count characters from the start of the statement text (never the
// line's indentation) and decide where bracketed lists break. Pure functions.
#pragma once

#include "ide/format/native_format_style.hpp"
#include "lexer/token_kind.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::format {

// The tokens of one line's code part, without the end-of-input token.
using TokenList = std::span<const lexer::ParserToken>;

// A formatted construct and the index of the first token after it.
struct Piece {
  std::string text;
  std::size_t next = 0;
};

// --- Statements, expressions and atoms ---

std::optional<std::string> format_simple_statement_tokens(TokenList tokens, const NativeFormatStyle& style);
std::optional<std::string> format_simple_lexical_tokens(TokenList tokens, const NativeFormatStyle& style);
std::optional<std::string> format_simple_lexical_clause(TokenList tokens, std::size_t start, std::size_t end,
                                                        const NativeFormatStyle& style);
std::optional<std::string> format_simple_assignment_clause(TokenList tokens, std::size_t start, std::size_t end,
                                                           const NativeFormatStyle& style);
// One atom, or two joined by one infix operator, ending exactly at `end`.
std::optional<std::string> format_simple_expression_tokens(TokenList tokens, std::size_t start, std::size_t end,
                                                           const NativeFormatStyle& style, std::size_t column);
std::optional<Piece> format_simple_atom_tokens(TokenList tokens, std::size_t start, const NativeFormatStyle& style,
                                               std::size_t column);
std::optional<Piece> format_simple_call_tokens(TokenList tokens, std::size_t start, const NativeFormatStyle& style,
                                               std::size_t column);
std::optional<Piece> format_variable_tokens(TokenList tokens, std::size_t start);

// --- One-line block constructs ---

struct ElsifClause {
  std::string condition;
  std::vector<std::string> body;
};
struct ControlTail {
  std::vector<ElsifClause> elsifs;
  std::optional<std::vector<std::string>> else_body;
};
struct ContinueTail {
  enum class State { Absent, Present, Malformed };
  State state = State::Absent;
  std::vector<std::string> body; // when present
};

// Statements of a block body, each cut after its ";"; nothing when one fails.
std::optional<std::vector<std::string>> format_simple_statement_block(TokenList body, const NativeFormatStyle& style);
std::optional<std::string> format_simple_for_init_clause(TokenList tokens, std::size_t init_end,
                                                         const NativeFormatStyle& style);
std::optional<std::string> format_simple_for_update_clause(TokenList tokens, std::size_t start, std::size_t end,
                                                           const NativeFormatStyle& style);
// `keyword` is the opening kind (`If` or `Unless`); `close_brace` the index
// of the block's "}".
std::optional<ControlTail> format_simple_control_tail(TokenList tokens, std::size_t close_brace,
                                                      lexer::TokenKind keyword, const NativeFormatStyle& style);
ContinueTail format_simple_continue_tail(TokenList tokens, std::size_t close_brace, const NativeFormatStyle& style);

std::string render_simple_for_header(std::string_view init, std::string_view condition, std::string_view update);
std::string render_condition_block_header(std::string_view leading_indent, std::string_view keyword,
                                          bool keyword_spacing, std::string_view condition);
std::string render_simple_block_doc(std::string_view header_line, const std::vector<std::string>& body_lines,
                                    std::string_view leading_indent, std::string_view body_indent,
                                    const NativeFormatStyle& style);
std::string render_simple_elsif_doc(std::string_view condition, const std::vector<std::string>& body_lines,
                                    std::string_view leading_indent, std::string_view body_indent,
                                    const NativeFormatStyle& style);
std::string render_simple_else_doc(const std::vector<std::string>& body_lines, std::string_view leading_indent,
                                   std::string_view body_indent, const NativeFormatStyle& style);
std::string render_simple_continue_doc(const std::vector<std::string>& body_lines, std::string_view leading_indent,
                                       std::string_view body_indent, const NativeFormatStyle& style);

// The whole laid-out construct, starting with `leading_indent`, or nothing.
// The three loop and condition shapes share one attempt; `sub` is its own.
std::optional<std::string> format_simple_block_line(TokenList tokens, std::string_view leading_indent,
                                                    std::string_view body_indent, const NativeFormatStyle& style);
std::optional<std::string> format_simple_sub_line(TokenList tokens, std::string_view leading_indent,
                                                  std::string_view body_indent, const NativeFormatStyle& style);

// --- Line entry and module lines ---

struct CommentSplit {
  std::string_view code;
  std::optional<std::string_view> comment; // from its "#" to the end, verbatim
};
CommentSplit split_trailing_comment(std::string_view text);
std::string append_trailing_comment(std::string text, std::optional<std::string_view> comment);
std::string indent_unit(std::uint32_t indent_width, bool use_tabs);
// `use`, `no` or `require` followed by atoms and ";". `keyword` is written as given.
std::optional<std::string> format_simple_import_tokens(std::string_view keyword, TokenList tokens,
                                                       const NativeFormatStyle& style);
// Atoms standing side by side over [start, end), joined by one blank.
std::optional<std::string> format_simple_module_args(TokenList tokens, std::size_t start, std::size_t end,
                                                     const NativeFormatStyle& style, std::size_t prefix_width);

} // namespace vandrel::ide::format
