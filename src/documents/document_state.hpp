// `DocumentState`: one open document as the store keeps it (text and rope,
// the client's version, the shared generation counter, the syntax tree with
// its parse errors, line starts, incremental-parsing state and tier), with
// its two constructors and the deep copy that request handlers work on.
// A record is a plain value; the store's lock guards the stored ones. The
// generation counter is shared by every copy and read without any lock.
#pragma once

#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"
#include "documents/shared_line_starts.hpp"
#include "documents/shared_text.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/parse_error.hpp"
#include "perl/incremental/incremental_state.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::documents {

using SharedTree = std::shared_ptr<const parser::Node>;
// Advanced once per accepted change; copies of a record share it, so a copy
// always sees the live value. Set to its maximum when the document closes.
using GenerationCounter = std::shared_ptr<std::atomic<std::uint32_t>>;
// Set by another thread to stop the parse that holds it.
using ParseCancelFlag = std::shared_ptr<std::atomic<bool>>;

// One accepted change: the generation it produced, and the top-level
// statements its tree kept of the tree before (nothing kept when it was not
// reparsed incrementally).
struct ReuseStep {
  // The document's counter (a reopened document starts a new one, and its
  // generations again from 0) and the value the change took it to.
  const void* counter = nullptr;
  std::uint32_t generation = 0;
  perl::StatementReuse reuse;
};
// The steps of a document's last changes, oldest first; shared by its
// record, snapshots and index jobs, never changed once made.
using StatementReuseLog = std::shared_ptr<const std::vector<ReuseStep>>;

// What the tree of generation `to` kept of the tree of generation `from`
// of the same `counter` (`from < to`), composed over the steps between: a
// reader that worked on an earlier version redoes only the statements
// between `head` and `tail`. None when a step in between is no longer (or
// not) in `log`, or when the steps are another counter's (the document was
// closed and opened again since).
std::optional<perl::StatementReuse> statements_kept(const StatementReuseLog& log, const GenerationCounter& counter,
                                                    std::uint32_t from, std::uint32_t to);

// `log` with `step` appended, the oldest steps dropped beyond a few dozen.
StatementReuseLog with_step(const StatementReuseLog& log, ReuseStep step);

// The outcome of the last parse.
enum class DocumentTier : std::uint8_t {
  Minimal = 0, // no tree: stored unparsed, or the parse failed
  Partial = 1, // a tree with at least one parse error
  Full = 2,    // a tree without parse errors
};

// "minimal", "partial", "full".
std::string_view document_tier_name(DocumentTier tier);

struct DocumentState {
  DocumentState() = default;
  DocumentState(DocumentState&&) = default;
  DocumentState& operator=(DocumentState&&) = default;
  // Copies go through `deep_copy`, which never shares the incremental state.
  DocumentState(const DocumentState&) = delete;
  DocumentState& operator=(const DocumentState&) = delete;

  // The whole text, data section included; snapshots share it.
  SharedText text;
  base::Rope rope;  // the same text; copies share its chunks
  std::int32_t version = 0;
  GenerationCounter generation;
  SharedTree ast; // tree of the code part (before __END__/__DATA__); null when unparsed
  std::vector<parser::ParseError> parse_errors;
  SharedLineStarts line_starts; // snapshots share them
  // Token and checkpoint state over the code part for incremental reparsing.
  // Only the change path reads it; stable copies leave it out.
  std::shared_ptr<perl::IncrementalState> incremental_state;
  // The incremental state's tree was moved into `ast` rather than copied, so
  // that a change reaches its diagnostics without a whole-tree copy: the
  // state gets its own copy of `ast` back before it takes the next edit.
  bool incremental_tree_lent = false;
  DocumentTier tier = DocumentTier::Minimal;
  // The text was stored but its parse was cancelled: `ast` is absent until
  // the document is parsed again (never mistaken for a template's "unparsed").
  bool parse_pending = false;
  // What each recent change's tree kept of the one before (see `statements_kept`).
  StatementReuseLog reuse_log;
  // `text` holds neither "__END__" nor "__DATA__" anywhere: its code is all
  // of it, and a change that brings neither near its edit keeps it so. False
  // when not known.
  bool no_data_marker = false;

  // A copy sharing text, line starts, rope, tree and generation counter with
  // this record and holding its own errors; without incremental state.
  DocumentState deep_copy() const;
};

DocumentTier tier_for(const SharedTree& ast, const std::vector<parser::ParseError>& errors);

// A record stored without parsing, with a new generation counter at 0.
DocumentState minimal_state(std::string text, std::int32_t version);

// A record stored without parsing over a given rope, text and counter.
DocumentState minimal_state_from_rope(base::Rope rope, std::string text, std::int32_t version,
                                      GenerationCounter generation);

GenerationCounter new_generation_counter();

} // namespace vandrel::documents
