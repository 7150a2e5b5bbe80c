// `IncrementalDocument`: a document's text and syntax tree with a cache of
// the tree's subtrees. Each batch of client edits is applied in order; the
// tree is brought up to date through the incremental paths of
// incremental_reparse.hpp, so it always equals a fresh parse of the text, and
// the cache records which cached subtrees the edits left untouched. One
// caller uses a document at a time; the root and cached nodes it hands out
// are immutable shared values (the document copies the tree before changing
// it while someone else holds it).
#pragma once

#include "base/byte_span.hpp"
#include "base/line_index.hpp"
#include "base/position.hpp"
#include "base/result.hpp"
#include "lexer/token.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/parse_error.hpp"
#include "perl/incremental/incremental_edit.hpp"
#include "perl/incremental/incremental_lex.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vandrel::perl {

using SharedNode = std::shared_ptr<const parser::Node>;

// How long a cached subtree is worth keeping; `Low` goes first.
enum class SymbolPriority : std::uint8_t { Low, Medium, High, Critical };

// "Low", "Medium", "High", "Critical".
std::string_view symbol_priority_name(SymbolPriority priority);

// The priority of a node by its kind.
SymbolPriority node_priority(const parser::Node& node);

// SipHash-c-d of `bytes` with the key (k0, k1).
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);

// SipHash-1-3 (keys 0) of the kind's variant index and, for `Number`,
// `String` and `Identifier`, their text followed by 0xFF.
std::uint64_t node_content_hash(const parser::Node& node);

// One edit of the document store's edit set; the positions are not read here.
struct IncrementalEdit {
  std::string new_text;
  std::size_t start_byte = 0;
  std::size_t old_end_byte = 0;
  base::LineCol start_position;
  base::LineCol old_end_position;
  base::LineCol new_end_position;
};

// Called with each debug-level message.
using DebugLog = std::function<void(std::string_view)>;

class SubtreeCache {
public:
  std::deque<std::uint64_t> order;                        // content hashes in caching order
  std::unordered_map<std::uint64_t, SharedNode> by_content; // last node per content hash
  std::unordered_map<base::ByteSpan, SharedNode> by_span;   // last node per span
  std::unordered_map<std::uint64_t, SymbolPriority> priorities;
  std::size_t max_size = 1000;

  // Caches one node (not its children) under its span and content hash.
  void insert(SharedNode node, const DebugLog& log);
  // While more than `max_size` hashes are held: drops the hash cached first
  // among those of the lowest priority present, with all its `order` entries.
  void evict_if_needed(const DebugLog& log);
  void clear();

private:
  friend class IncrementalDocument;
  // `insert` and `evict_if_needed` without compacting `order`;
  // `compact_order` removes the entries of evicted hashes in one pass.
  void insert_deferred(SharedNode node, const DebugLog& log);
  void evict_some(const DebugLog& log);
  void compact_order();

  std::deque<std::uint64_t> order_entries_; // entry number of each `order` entry

  // Per priority, hashes in the order they entered `by_content` (stale
  // entries are skipped: those no longer held, or held since a later entry).
  std::deque<std::pair<std::uint64_t, std::uint64_t>> queues_[4];
  std::unordered_map<std::uint64_t, std::uint64_t> entered_; // hash -> entry number
  std::uint64_t entries_ = 0;
  bool order_dirty_ = false;
};

// Failures of `IncrementalDocument::apply_edits`: the text does not parse, or
// an edit does not fit the text. Either way the document is unchanged and the
// caller rebuilds it from its own copy of the text.
using DocumentError = std::variant<parser::ParseError, IncrementalError>;
std::string document_error_message(const DocumentError& error);

class IncrementalDocument {
public:
  // Parses `text`; fails with the parse error of a text that does not parse.
  static base::Result<IncrementalDocument, parser::ParseError> create(std::string text);

  IncrementalDocument(IncrementalDocument&& other) noexcept;
  IncrementalDocument& operator=(IncrementalDocument&& other) noexcept;
  IncrementalDocument(const IncrementalDocument&) = delete;
  IncrementalDocument& operator=(const IncrementalDocument&) = delete;
  ~IncrementalDocument() = default;

  // Applies `edits` in the order given, each relative to the text left by
  // the one before. `version` grows by one per call, failed calls included.
  base::Result<std::monostate, DocumentError> apply_edits(std::span<const IncrementalEdit> edits);

  std::string source;
  SubtreeCache cache;
  SharedNode root;
  std::vector<parser::ParseError> errors; // recorded while parsing `root`
  std::uint64_t version = 0;
  double last_parse_time_ms = 0;
  std::size_t nodes_reused = 0;
  std::size_t nodes_reparsed = 0;
  std::size_t cache_hits = 0;
  std::size_t cache_misses = 0;
  DebugLog debug_log; // optional

private:
  IncrementalDocument() = default;
  void cache_subtrees();

  // Every node the cache walk reached, parents before children; a leaf has
  // no children the cache follows.
  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
  struct CachedNode {
    const parser::Node* node;
    std::size_t parent;
    bool leaf;
  };
  std::vector<CachedNode> cached_;
  TokenList tokens_; // views into `source`
  CheckpointList checkpoints_;
  std::size_t heredoc_bytes_scanned_ = 0;
  // Where the tree's parse read to the end of `source` (`ParsedText::read_to_end_at`).
  std::size_t read_to_end_at_ = std::string_view::npos;
  // Line starts of `source`, kept across edits so an edit rescans only the
  // replaced bytes.
  std::optional<base::perl_line_index::LineIndex> lines_;
};

// Replaces in `tree` the first node (depth first, parents before children)
// with the cached node's span and kind by a copy of it; true when one was
// replaced.
bool insert_reusable(parser::Node& tree, const parser::Node& cached);

// The node and its descendants along the child links the cache follows.
std::size_t count_nodes(const parser::Node& node);

} // namespace vandrel::perl
