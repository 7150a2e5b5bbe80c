// Bringing a document's syntax tree and recorded parse errors up to date after
// a change, equal in every case to a fresh parse of the new text. The ways,
// tried in order:
//  - token shift: only blanks or comments between two tokens changed, or the
//    inside of one string or number literal: the tree is moved in place (and
//    the literal re-read on its own);
//  - heredoc body: the inside of a heredoc's body changed and every line of
//    it is still a body line: its content is patched and the tree moved;
//  - list member: the inside of one member of a list (an element, a hash
//    literal's key or value, an argument) in a long statement changed, and
//    its new tokens cannot reach past it: that member is parsed again alone
//    and the tree moved;
//  - statement split: a ";" typed after a separator of a long top-level list
//    ends the statement there; only its head is parsed again, and the
//    members after the ";" become the next statement's list, moved;
//  - statement window: the top-level statements around the change are parsed
//    again, with unchanged neighbours on both sides parsed alongside and
//    required to come out exactly as before; the statements outside are kept
//    (those after the change moved). Long runs of plain numbers in a list of
//    a changed statement, away from the change and read alike after it, are
//    left out of that parse and put back into its tree;
//  - a full parse, whenever a condition of the others does not hold.
#pragma once

#include "parser/syntax/node.hpp"
#include "parser/syntax/parse_error.hpp"
#include "perl/incremental/incremental_edit.hpp"
#include "perl/incremental/incremental_lex.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::perl {

// A parse as the incremental structures keep it.
struct ParsedText {
  parser::Node tree;                        // the `Program`
  std::vector<parser::ParseError> errors;   // recorded errors in order; a fatal one last
  std::optional<parser::ParseError> fatal;  // the error that ended the parse without a tree
  // Start of the first token the parser's lexer read to the end of the text
  // for a closer it did not find (an unterminated pattern, also one the
  // parser re-read as a term), or re-read otherwise than the document's
  // lexer did: the tree depends on all text after it. npos when none.
  std::size_t read_to_end_at = std::string_view::npos;
};

// Parses `text` with a new parser, keeping every recorded error.
ParsedText parse_text(std::string_view text);

// The root used when a text does not parse: an `Error` node with the fatal
// error's display text, spanning the whole text.
parser::Node fatal_error_root(const parser::ParseError& error, std::size_t text_len);

// Which top-level statements of a new tree are those of the tree before a
// change: the first `head` equal as they were, the last `tail` equal once
// every offset in them is moved by `byte_shift` (and every line by
// `line_shift`); the ones between are new. Old statement `old_statements -
// tail + j` is new statement `statements - tail + j`. A full parse claims
// none.
struct StatementReuse {
  std::size_t head = 0;
  std::size_t tail = 0;
  std::size_t old_statements = 0;
  std::size_t statements = 0;
  std::ptrdiff_t byte_shift = 0;
  std::ptrdiff_t line_shift = 0;

  bool operator==(const StatementReuse&) const = default;
};

// The reuse across two changes in a row (`first`, then `then` on its
// result); nothing reused when `then` did not start from `first`'s tree.
StatementReuse compose(const StatementReuse& first, const StatementReuse& then);

enum class TreeUpdatePath : std::uint8_t {
  TokenShift,
  LiteralToken,
  HeredocBody,
  ListElement,
  StatementSplit,
  StatementWindow,
  FullParse
};

// What `update_parse` works from: the two texts, the change between them, and
// optionally the old token list and checkpoints with the re-lex of the change.
struct TreeUpdateInput {
  std::string_view old_text;
  std::string_view new_text;
  TextChange change;
  const TokenList* old_tokens = nullptr;
  const CheckpointList* old_checkpoints = nullptr;
  const Relex* relex = nullptr;
  // `ParsedText::read_to_end_at` of the old tree: a change at or after it
  // takes a full parse.
  std::size_t read_to_end_at = std::string_view::npos;
  // False: when no cheaper way holds, give up (`TreeUpdate::gave_up`) rather
  // than parse the whole new text; `tree` and `errors` may then be partly
  // updated.
  bool full_parse_fallback = true;
};

struct TreeUpdate {
  TreeUpdatePath path = TreeUpdatePath::FullParse;
  std::size_t reparsed_bytes = 0;            // bytes handed to a parser
  std::optional<parser::ParseError> fatal;   // the new text does not parse
  std::vector<parser::ParseError> fatal_errors; // then: its recorded errors
  // The statement window was parsed but its unchanged neighbours came out
  // differently (logged by callers at debug level).
  bool window_diverged = false;
  // `ParsedText::read_to_end_at` of the new tree.
  std::size_t read_to_end_at = std::string_view::npos;
  // Without `TreeUpdateInput::full_parse_fallback`: no cheaper way held.
  bool gave_up = false;
  // The statements kept (`line_shift` is left to the caller, who has the
  // line starts).
  StatementReuse reuse;
};

// Updates `tree` and `errors`, which describe `in.old_text`, to describe
// `in.new_text`. When the new text does not parse, `fatal` is set and `tree`
// and `errors` are those of the old text again.
TreeUpdate update_parse(parser::Node& tree, std::vector<parser::ParseError>& errors, const TreeUpdateInput& in);

} // namespace vandrel::perl
