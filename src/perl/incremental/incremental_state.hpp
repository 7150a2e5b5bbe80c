// `IncrementalState`: a document's text with its token list, lexer
// checkpoints, syntax tree and recorded parse errors, brought up to date edit
// by edit. A small edit re-lexes from a nearby checkpoint and updates the tree
// without a full parse (see incremental_lex.hpp, incremental_reparse.hpp);
// tokens, tree and errors always equal those of a fresh lex and parse of the
// current text. One owner uses a state at a time.
#pragma once

#include "base/byte_span.hpp"
#include "base/line_index.hpp"
#include "base/rope.hpp"
#include "lexer/token.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/parse_error.hpp"
#include "perl/incremental/incremental_edit.hpp"
#include "perl/incremental/incremental_lex.hpp"
#include "perl/incremental/incremental_reparse.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vandrel::perl {

// Scope facts at a parse checkpoint.
struct ScopeSnapshot {
  std::string package;                // empty before the first `package`
  std::vector<std::string> variables; // sigil + name, in order of declaration
  // Reserved for scope facts that nothing records yet.
  std::vector<std::string> subroutines;
  std::vector<std::string> imports;

  bool operator==(const ScopeSnapshot&) const = default;
};

// A scope snapshot at a block, subroutine or package.
struct ParseCheckpoint {
  ScopeSnapshot scope;
  std::size_t byte_offset = 0; // start of the node
  std::uint64_t node_id = 0;

  bool operator==(const ParseCheckpoint&) const = default;
};

struct ReparseResult {
  std::vector<base::ByteSpan> changed_ranges;
  std::size_t reparsed_bytes = 0;
  std::size_t reused_tokens = 0;
  std::size_t token_count = 0;
  // How the tree was brought up to date, and the bytes handed to a parser
  // for it (for logs and benchmarks).
  TreeUpdatePath tree_path = TreeUpdatePath::FullParse;
  std::size_t parsed_bytes = 0;
  // The top-level statements the new tree kept from the one before (none
  // after a full parse or a batch).
  StatementReuse reuse;
};

// What one edit through the incremental path did.
struct SingleEditResult {
  std::size_t start = 0; // where re-lexing started (a checkpoint's offset)
  std::size_t end = 0;   // end of the last token re-lexed or moved
  std::size_t reused_tokens = 0;
  std::size_t token_count = 0;
  TreeUpdatePath tree_path = TreeUpdatePath::FullParse;
  std::size_t parsed_bytes = 0;
  StatementReuse reuse;
};

// When a single edit brings `tokens`, the checkpoints, `rope` and
// `heredoc_bytes_scanned` up to the new text: at once, or once the caller
// calls `finish_edit` (the next edit does it first), so that a caller can
// hand out the new tree and errors before that work.
enum class Bookkeeping : std::uint8_t { Now, Deferred };

// The part of a deferred edit still to do (incremental_state.cpp).
struct DeferredEdit;

class IncrementalState {
public:
  // Lexes and parses `text`; never fails (a text that does not parse gets an
  // `Error` root spanning it).
  explicit IncrementalState(std::string text);
  // The same state from `parsed`, the outcome of `parser::parse` of `text`
  // (a caller that has just parsed it does not pay for a second parse).
  IncrementalState(std::string text, ParsedText parsed);

  // Token texts are views into `source`, so moves re-point them; copies are
  // not offered.
  IncrementalState(IncrementalState&& other) noexcept;
  IncrementalState& operator=(IncrementalState&& other) noexcept;
  IncrementalState(const IncrementalState&) = delete;
  IncrementalState& operator=(const IncrementalState&) = delete;
  ~IncrementalState();

  parser::Node tree;                       // `Program`, or the `Error` root
  std::vector<parser::ParseError> errors;  // recorded while parsing, in order
  base::perl_line_index::LineIndex line_index;
  // Both may owe the shift of an edit's tail until read (`LazyTailList`).
  CheckpointList lex_checkpoints;
  TokenList tokens;                        // without the end-of-input token
  std::string source;
  std::shared_ptr<const base::Rope> rope;
  // Bytes the lexer's heredoc scanner read over `source`.
  std::size_t heredoc_bytes_scanned = 0;
  // Where the tree's parse first read to the end of `source` for a closer
  // (`ParsedText::read_to_end_at`); npos when it never did.
  std::size_t read_to_end_at = std::string_view::npos;
  // Set after an edit applied with `Bookkeeping::Deferred`: until
  // `finish_edit`, the fields named there still describe the previous text
  // (`source`, `tree`, `errors`, `line_index` and `read_to_end_at` are new).
  std::unique_ptr<DeferredEdit> deferred;
  // The last top-level statements of `tree`, taken off it by a
  // `catch_up_tree` with `TailMove::Fused` and owing every offset a shift
  // of `detached_shift`: the next single edit moves them once, by both
  // shifts, rather than twice. Any other operation puts them back first
  // (`settle_tree`); `tree` lacks them until then.
  std::vector<parser::Node> detached_tail;
  std::ptrdiff_t detached_shift = 0;
  // A second buffer holding `source`'s text, left by the last edit's
  // bookkeeping, while `spare_of` is `source`'s buffer: the next edit is
  // made in it rather than in a copy of the whole text. Anything else that
  // changes `source` drops it.
  std::string spare_text;
  const char* spare_of = nullptr;

  // The scope snapshots at the blocks, subroutines and packages of `tree`,
  // made when asked: nothing on an edit's path reads them, and a walk of the
  // whole tree per keystroke would cost the edit its window.
  std::vector<ParseCheckpoint> parse_checkpoints() const;

private:
  IncrementalState(std::string text, std::optional<ParsedText> parsed);
};

// Applies `edits` in the order given, each relative to the text left by the
// one before. A single edit of at most 1024 bytes with at most 10 line feeds
// takes the incremental path; anything else is applied to the text and
// followed by a full reparse. An edit that does not fit the text is an error
// and leaves the state unchanged; the caller rebuilds it from its own text.
// With `Bookkeeping::Deferred` an edit that takes the incremental path
// leaves the rest to `finish_edit`; the result is the same.
IncrementalResult<ReparseResult> apply_edits(IncrementalState& state, std::span<const Edit> edits,
                                             Bookkeeping bookkeeping = Bookkeeping::Now);

// Does what a deferred edit left: tokens and lexer checkpoints re-pointed
// and moved, the rope edited. Nothing when no edit is pending.
void finish_edit(IncrementalState& state);

// Whether the edit pending `finish_edit` may be redone by `catch_up_tree`:
// its update was no full parse and parsed little (a small window, or a
// sixteenth of a large text: a copy of the tree costs about that much).
bool can_catch_up(const IncrementalState& state);

// With an edit pending `finish_edit`, whose tree was handed out (moved out
// of `tree`): brings `previous`, the tree of `previous_text` (with
// `previous_errors`, its recorded errors), up to the edit by updating it as
// the edit updated the state's own, and takes it as `tree`, so that a caller
// still holding the tree of the text before the edit needs no copy of the one
// it was lent. `previous_text` may go on past the code with a data section
// (a document's whole text). False when `can_catch_up` is, when the code of
// `previous_text` is not the text the edit started from, or when the update
// does not come out as the
// edit's did; `previous` may then be left partly updated, and `tree` is
// unchanged. Never parses the whole text.
bool catch_up_tree(IncrementalState& state, std::string_view previous_text, parser::Node& previous,
                   std::vector<parser::ParseError> previous_errors);

// How `catch_up_tree` moves the statements after an edit's change: at once,
// or left to the next edit (`IncrementalState::detached_tail`) when one is
// about to follow, which moves them by both shifts in one pass.
enum class TailMove : std::uint8_t { Now, Fused };

// The same with `current`, the tree the edit lent (readers may still hold
// it: it is only read). The statements the edit kept (`StatementReuse`) are
// taken from `previous`, the tail moved, and those between copied from
// `current` when they are few, without parsing again; otherwise as above.
bool catch_up_tree(IncrementalState& state, std::string_view previous_text, parser::Node& previous,
                   const parser::Node& current, std::vector<parser::ParseError> previous_errors,
                   TailMove tail_move = TailMove::Now);

// Moves the statements `catch_up_tree` left detached and puts them back at
// the end of the tree. Nothing when none are.
void settle_tree(IncrementalState& state);

// Rebuilds tree, errors, tokens, rope, line index and lexer checkpoints
// from `source`.
ReparseResult full_reparse(IncrementalState& state);

// One edit through the incremental path. An edit that does not fit is an
// error and changes nothing. When the re-lex fails ("No checkpoint found",
// "incremental lexer did not advance at byte {}") the edit is applied, the
// state rebuilt by a full reparse, and the error returned for the log.
IncrementalResult<SingleEditResult> apply_single_edit(IncrementalState& state, const Edit& edit,
                                                      Bookkeeping bookkeeping = Bookkeeping::Now);

// Replaces the edited bytes of `source` and rebuilds `rope` and `line_index`;
// tokens, tree and checkpoints are left as they were.
IncrementalStatus apply_text_edit_to_state(IncrementalState& state, const Edit& edit);

// Appends the checkpoints of `node` (see the table in incremental_state.cpp);
// `scope` is one running value for the whole walk.
void walk_ast_for_checkpoints(const parser::Node& node, std::vector<ParseCheckpoint>& checkpoints,
                              ScopeSnapshot& scope, std::uint64_t node_id);

} // namespace vandrel::perl
