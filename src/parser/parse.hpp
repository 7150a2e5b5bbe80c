// The parser layer's public face: one Perl source text in, its `Program` tree
// and the errors met on the way out. Every other layer, tool and most tests
// parse through here; `Parser` and its token stream (`grammar/parser.hpp`,
// `stream/`) are internal to the layer.
#pragma once

#include "lexer/token_kind.hpp"
#include "parser/syntax/parse_error.hpp"
#include "parser/syntax/node.hpp"

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {

struct ParseOptions {
  // Set by another thread to stop the parse; the outcome is then `fatal` =
  // `Cancelled`, never a different tree. Null: the parse cannot be stopped.
  std::shared_ptr<std::atomic<bool>> cancellation_flag;
};

struct ParseOutcome {
  // The `Program`; an empty one spanning 0..0 when `fatal` is set.
  Node tree;
  // Every error recorded without stopping, in order, then `fatal` when it is
  // set.
  std::vector<ParseError> errors;
  // What ended the parse without a tree: `Cancelled`, `NestingTooDeep` or
  // `RecursionLimit`. Absent when the parse built its tree.
  std::optional<ParseError> fatal;
  // Start of the first token whose reading looked at the whole rest of the
  // text though it ends sooner (an unterminated pattern ends at its line
  // end), or that the parser had re-read otherwise than a lexer running
  // through the text alone would (from there on their states may differ):
  // an edit anywhere after it can change what follows. npos when none.
  std::size_t read_to_end_at = std::string_view::npos;

  bool cancelled() const { return fatal && fatal->is<ParseError::Cancelled>(); }
  // Whether the text is code perl compiles as far as the parser can tell: a
  // tree, and no error but notes (nested quantifiers).
  bool clean() const {
    if (fatal) return false;
    for (const auto& e : errors)
      if (!e.is_nested_quantifier_note()) return false;
    return true;
  }
};

// Parses `text` as a whole file. Never throws: bad input gives a tree with
// `Error` nodes plus the recorded errors; only the nesting limit and
// cancellation end a parse without one (`fatal`). `text` need not outlive the
// call; the tree owns everything it holds.
ParseOutcome parse(std::string_view text, const ParseOptions& options = {});

// Whether the brace at `open` starts a chain of block-taking calls
// (`BOOL { 0 } DEFAULT { ... }`), as the parser decides after a capitalised
// name. A plain text scan that may read up to 4096 bytes past `open`, and
// past the brace's match to the next word: a parse of a text cut short can
// decide otherwise than one of the whole text.
bool starts_block_chain(std::string_view source, std::size_t open);

// The tokens the grammar reads from a text (trivia dropped, the same kinds
// and spans the parser sees), without the end-of-input token. Token texts are
// views into the scanned text.
struct TokenScan {
  std::vector<lexer::ParserToken> tokens;
  // False when reading stopped at input the lexer could not read on; the
  // tokens before that point are kept.
  bool complete = true;
};
TokenScan scan_parser_tokens(std::string_view text);

// A summary of how much of a parsed tree is damaged.
struct RecoverySalvageProfile {
  std::size_t error_node_count = 0;                                         // saturating
  std::size_t first_error_offset = std::numeric_limits<std::size_t>::max(); // max when none
  std::optional<std::string> first_error_message;
  std::size_t error_count = 0;     // the outcome's errors
  std::size_t recovered_count = 0; // of them, the `Recovered` ones
  bool terminated_early = false;   // the outcome has a fatal error

  // Walks the tree in pre-order (children in the tree's child order, an
  // `Error` node's `partial` included) without recursion; the first `Error`
  // node with the smallest start wins.
  static RecoverySalvageProfile from_parse(const ParseOutcome& outcome);

  bool operator==(const RecoverySalvageProfile&) const = default;
};

} // namespace vandrel::parser
