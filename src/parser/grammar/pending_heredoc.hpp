// Heredocs between their declaration and their body: the queued declaration
// (`PendingHeredoc`), the body read from the source (`HeredocContent`), and
// the pure helpers that take an introducer token's text apart.
#pragma once

#include "base/byte_span.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {

// How the heredoc's label is quoted.
enum class HeredocQuoteKind : std::uint8_t {
  Bare = 0,
  Single = 1,  // single-quoted, or the backslash form
  Double = 2,
  Command = 3, // backquoted
};

// A heredoc declared in the current statement whose body is still to be read.
struct PendingHeredoc {
  std::size_t declaration_start = 0; // start of the introducer token (= its `Heredoc` node's start)
  std::size_t declaration_end = 0;    // end of the introducer token (= its `Heredoc` node's end)
  std::string terminator;             // quotes and escapes removed; may be empty
  bool indented = false;              // introduced by "<<~"
  HeredocQuoteKind quote_kind = HeredocQuoteKind::Bare;

  bool operator==(const PendingHeredoc&) const = default;
};

// One heredoc body as read from the source.
struct HeredocContent {
  // The body lines without their breaks, indentation removed. Lines joined
  // by a lone LF may share one range: the text of the body is the ranges
  // joined with LF either way.
  std::vector<base::ByteSpan> lines;
  std::size_t body_start = 0;        // first range's start (see the reader for the empty case)
  std::size_t body_end = 0;          // last range's end; `body_start` when there are no lines
  bool terminated = false;           // the terminator line was found

  bool operator==(const HeredocContent&) const = default;
};

// The label and flags of a heredoc introducer ("<<~'EOT'", "<<\"X\"", "<<`cmd`").
struct HeredocDelimiter {
  std::string delimiter; // the label, quotes and escapes removed
  bool interpolated = false;
  bool indented = false;
  bool command = false;

  bool operator==(const HeredocDelimiter&) const = default;
};

// Defined in heredoc_decls.cpp.
HeredocDelimiter parse_heredoc_delimiter(std::string_view introducer_text);
HeredocQuoteKind map_heredoc_quote_kind(std::string_view introducer_text);
// The label between the quotes of a quoted introducer, as perl reads it: a
// backslash before the quote character stands for that character, every
// other byte is the label's own (`<<"A\tB"` ends at the line `A\tB`,
// backslash and all). The lexer's introducer ends at the first quote, so on
// its tokens this is the text between the quotes: the terminator the lexer
// looks for as well.
std::string heredoc_label(std::string_view quoted_text, char quote);

} // namespace vandrel::parser
