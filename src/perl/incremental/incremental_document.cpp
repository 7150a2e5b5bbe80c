// `IncrementalDocument` and its `SubtreeCache` (see incremental_document.hpp).
#include "perl/incremental/incremental_document.hpp"

#include "base/line_index.hpp"
#include "perl/incremental/incremental_reparse.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace vandrel::perl {

namespace {

using parser::Node;
namespace kinds = parser::kinds;

// SipHash with `c` compression and `d` finalisation rounds, fed incrementally.
class SipHasher {
public:
  // The state words start from SipHash's fixed constants in the member initialisers; the key is
  // then mixed in, `k0` into `v0_` and `v2_`, `k1` into `v1_` and `v3_`.
  SipHasher(std::uint64_t k0, std::uint64_t k1, int c, int d) : c_(c), d_(d) {
    v0_ ^= k0;
    v1_ ^= k1;
    v2_ ^= k0;
    v3_ ^= k1;
  }
  // Gathers bytes into `tail_` as a little-endian word and compresses it once eight are in.
  // `total_` carries over between calls, so the hash depends on the bytes and not on how calls
  // split them: 3 bytes and then 5 fill one word just as 8 at once do.
  void write(const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < len; ++i) {
      tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * (total_ % 8));
      ++total_;
      if (total_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  void write_u64(std::uint64_t v) {
    unsigned char bytes[8];
    // Writes the low byte first, so the hash does not depend on the byte order of the host.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    write(bytes, 8);
  }
  std::uint64_t finish() {
    // The closing word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below it; the two cannot overlap because `write` empties `tail_` at the eighth byte. This
    // changes the state, so a hasher yields its digest once.
    compress((static_cast<std::uint64_t>(total_ & 0xff) << 56) | tail_);
    v2_ ^= 0xff;
    for (int i = 0; i < d_; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

private:
  // `b` must lie in 1 to 63: a 0 would make the right shift 64 bits wide, which is undefined.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < c_; ++i) round();
    v0_ ^= m;
  }

  int c_, d_;
  std::uint64_t v0_ = 0x736f6d6570736575ull;
  std::uint64_t v1_ = 0x646f72616e646f6dull;
  std::uint64_t v2_ = 0x6c7967656e657261ull;
  std::uint64_t v3_ = 0x7465646279746573ull;
  std::uint64_t tail_ = 0;
  std::size_t total_ = 0;
};

// The children the cache follows, in caching order.
template <class F>
void for_each_cached_child(const Node& node, F&& f) {
  // Kinds absent from this chain, such as `Unary` and `FunctionCall`, yield nothing, so
  // `cache_subtrees` records them as leaves and gives the nodes below them no entry. The order of
  // the calls to `f` becomes the caching order, which decides what is evicted first and which of
  // several nodes with one span keeps it.
  const parser::NodeKind& k = node.kind;
  if (const auto* x = k.get_if<kinds::Program>()) {
    for (const Node& c : x->statements) f(c);
  } else if (const auto* x = k.get_if<kinds::Block>()) {
    for (const Node& c : x->statements) f(c);
  } else if (const auto* x = k.get_if<kinds::ExpressionStatement>()) {
    if (x->expression) f(*x->expression);
  } else if (const auto* x = k.get_if<kinds::VariableDeclaration>()) {
    if (x->variable) f(*x->variable);
    if (x->initializer) f(*x->initializer);
  } else if (const auto* x = k.get_if<kinds::VariableListDeclaration>()) {
    for (const Node& c : x->variables) f(c);
    if (x->initializer) f(*x->initializer);
  } else if (const auto* x = k.get_if<kinds::Assignment>()) {
    if (x->lhs) f(*x->lhs);
    if (x->rhs) f(*x->rhs);
  } else if (const auto* x = k.get_if<kinds::Binary>()) {
    if (x->left) f(*x->left);
    if (x->right) f(*x->right);
  } else if (const auto* x = k.get_if<kinds::While>()) {
    if (x->condition) f(*x->condition);
    if (x->body) f(*x->body);
  } else if (const auto* x = k.get_if<kinds::If>()) {
    if (x->condition) f(*x->condition);
    if (x->then_branch) f(*x->then_branch);
    for (const auto& [cond, block] : x->elsif_branches) {
      f(cond);
      f(block);
    }
    if (x->else_branch) f(*x->else_branch);
  } else if (const auto* x = k.get_if<kinds::For>()) {
    if (x->init) f(*x->init);
    if (x->condition) f(*x->condition);
    if (x->update) f(*x->update);
    if (x->body) f(*x->body);
  } else if (const auto* x = k.get_if<kinds::Foreach>()) {
    if (x->variable) f(*x->variable);
    if (x->list) f(*x->list);
    if (x->body) f(*x->body);
    if (x->continue_block) f(*x->continue_block);
  } else if (const auto* x = k.get_if<kinds::Subroutine>()) {
    if (x->body) f(*x->body);
  }
}

// The children `count_nodes` follows.
template <class F>
void for_each_counted_child(const Node& node, F&& f) {
  // Adds the operand of `Unary` and the arguments of `FunctionCall` to what the cache follows.
  // `apply_edits` sums subtree counts over cached children, so a kind with cached children must
  // have no further ones here, or the sums would miss them.
  const parser::NodeKind& k = node.kind;
  if (const auto* x = k.get_if<kinds::Unary>()) {
    if (x->operand) f(*x->operand);
  } else if (const auto* x = k.get_if<kinds::FunctionCall>()) {
    for (const Node& c : x->args) f(c);
  } else if (const auto* x = k.get_if<kinds::Foreach>()) {
    if (x->variable) f(*x->variable);
    if (x->list) f(*x->list);
    if (x->body) f(*x->body);
    if (x->continue_block) f(*x->continue_block);
  } else {
    for_each_cached_child(node, f);
  }
}

// The children `insert_reusable` walks into, in its order.
template <class F>
void for_each_reuse_child(Node& node, F&& f) {
  // Narrower than the cache walk: `Foreach` and `VariableListDeclaration` are not opened, so
  // `insert_reusable` can replace such a node itself but nothing inside it.
  parser::NodeKind& k = node.kind;
  auto opt = [&](parser::Child& c) {
    if (c) f(*c);
  };
  if (auto* x = k.get_if<kinds::Program>()) {
    for (Node& c : x->statements) f(c);
  } else if (auto* x = k.get_if<kinds::Block>()) {
    for (Node& c : x->statements) f(c);
  } else if (auto* x = k.get_if<kinds::ExpressionStatement>()) {
    opt(x->expression);
  } else if (auto* x = k.get_if<kinds::VariableDeclaration>()) {
    opt(x->variable);
    opt(x->initializer);
  } else if (auto* x = k.get_if<kinds::Assignment>()) {
    opt(x->lhs);
    opt(x->rhs);
  } else if (auto* x = k.get_if<kinds::Binary>()) {
    opt(x->left);
    opt(x->right);
  } else if (auto* x = k.get_if<kinds::While>()) {
    opt(x->condition);
    opt(x->body);
  } else if (auto* x = k.get_if<kinds::If>()) {
    opt(x->condition);
    opt(x->then_branch);
    for (auto& [cond, block] : x->elsif_branches) {
      f(cond);
      f(block);
    }
    opt(x->else_branch);
  } else if (auto* x = k.get_if<kinds::For>()) {
    opt(x->init);
    opt(x->condition);
    opt(x->update);
    opt(x->body);
  } else if (auto* x = k.get_if<kinds::Subroutine>()) {
    opt(x->body);
  }
}

// Uses the steady clock, which is not moved by changes to the system time.
double elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto d = std::chrono::steady_clock::now() - since;
  const double ms = std::chrono::duration<double, std::milli>(d).count();
  return ms > 0 ? ms : 0;
}

} // namespace

std::string_view symbol_priority_name(SymbolPriority priority) {
  switch (priority) {
  case SymbolPriority::Low: return "Low";
  case SymbolPriority::Medium: return "Medium";
  case SymbolPriority::High: return "High";
  case SymbolPriority::Critical: return "Critical";
  }
  // Reached for a value outside the enumerators, which a cast can produce.
  return "Low";
}

SymbolPriority node_priority(const Node& node) {
  const parser::NodeKind& k = node.kind;
  if (k.is<kinds::Subroutine>() || k.is<kinds::Package>() || k.is<kinds::Use>() || k.is<kinds::No>()) {
    return SymbolPriority::Critical;
  }
  if (k.is<kinds::VariableDeclaration>() || k.is<kinds::Variable>() || k.is<kinds::FunctionCall>()) {
    return SymbolPriority::High;
  }
  if (k.is<kinds::Binary>() || k.is<kinds::Unary>() || k.is<kinds::Number>() || k.is<kinds::String>()) {
    return SymbolPriority::Low;
  }
  // Takes in the remaining kinds, for example `Block`, `If` and `Assignment`. The content hash
  // starts from the kind, so nodes with equal hashes have equal priorities unless two hashes
  // collide.
  return SymbolPriority::Medium;
}

std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds) {
  SipHasher h(k0, k1, c_rounds, d_rounds);
  h.write(bytes.data(), bytes.size());
  return h.finish();
}

std::uint64_t node_content_hash(const Node& node) {
  SipHasher h(0, 0, 1, 3);
  // Children do not enter the hash: two `Block` nodes hash alike whatever they contain and share
  // one slot in `by_content`, while `by_span` still tells them apart by position.
  h.write_u64(static_cast<std::uint64_t>(node.kind.index()));
  auto text = [&](const std::string& s) {
    h.write(s.data(), s.size());
    // 0xFF does not occur in UTF-8, so it marks the end of such a text unambiguously.
    const unsigned char end = 0xFF;
    h.write(&end, 1);
  };
  if (const auto* x = node.kind.get_if<kinds::Number>()) text(x->value);
  else if (const auto* x = node.kind.get_if<kinds::String>()) text(x->value);
  else if (const auto* x = node.kind.get_if<kinds::Identifier>()) text(x->name);
  return h.finish();
}

// ---- SubtreeCache ----

void SubtreeCache::insert_deferred(SharedNode node, const DebugLog& log) {
  // A later node with the same span takes the slot over. A child is cached after its parent, so
  // where both cover the same bytes the child stays.
  by_span[node->location] = node;
  const std::uint64_t h = node_content_hash(*node);
  const SymbolPriority p = node_priority(*node);
  const std::uint64_t entry = entries_++;
  // A hash already held keeps its first entry number and its place in the queue, so caching it
  // again does not postpone its eviction. The test must come before `by_content` is assigned
  // below.
  if (!by_content.contains(h)) {
    entered_[h] = entry;
    queues_[static_cast<std::size_t>(p)].emplace_back(h, entry);
  }
  by_content[h] = std::move(node);
  priorities[h] = p;
  order.push_back(h);
  order_entries_.push_back(entry);
  // With the cache full, the hash just added can be the one dropped, if nothing of a lower
  // priority, or older at the same one, is held.
  evict_some(log);
}

void SubtreeCache::insert(SharedNode node, const DebugLog& log) {
  insert_deferred(std::move(node), log);
  if (order_dirty_) compact_order();
}

// Goes through the queues from `Low` to `Critical` and drops one hash per round of the outer loop.
// `by_span` is left alone, so the hit and miss counts of `apply_edits` do not depend on
// `max_size`.
void SubtreeCache::evict_some(const DebugLog& log) {
  while (by_content.size() > max_size) {
    bool evicted = false;
    for (auto& queue : queues_) {
      while (!queue.empty()) {
        // An entry counts if its number is still the one in `entered_`. If a hash entered as 3,
        // was evicted and entered again as 9, a leftover pair with 3 is discarded here and the
        // pair with 9 stands.
        const auto [h, entry] = queue.front();
        const auto it = entered_.find(h);
        if (it != entered_.end() && it->second == entry && by_content.contains(h)) break;
        queue.pop_front();
      }
      if (queue.empty()) continue;
      const std::uint64_t h = queue.front().first;
      queue.pop_front();
      if (log) {
        const auto p = priorities.find(h);
        log("Evicting cache entry with hash " + std::to_string(h) + " (priority: " +
            std::string(symbol_priority_name(p != priorities.end() ? p->second : SymbolPriority::Low)) + ")");
      }
      by_content.erase(h);
      priorities.erase(h);
      entered_.erase(h);
      // Removing the hash from `order` here would cost a scan per eviction; the flag leaves that
      // to one `compact_order` call.
      order_dirty_ = true;
      evicted = true;
      break;
    }
    // Without this the loop would spin forever when `by_content` is over the limit but no queue
    // has a usable entry, as after hashes were put into the public map directly.
    if (!evicted) break;
  }
}

void SubtreeCache::evict_if_needed(const DebugLog& log) {
  evict_some(log);
  if (order_dirty_) compact_order();
}

void SubtreeCache::compact_order() {
  std::deque<std::uint64_t> kept, kept_entries;
  // `order` and `order_entries_` run in parallel and must be filtered together. With a hash cached
  // as entries 3 and 5, evicted, and cached again as 9, `entered_` says 9, so 3 and 5 go and 9
  // stays.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto it = entered_.find(order[i]);
    if (it == entered_.end() || order_entries_[i] < it->second) continue;
    kept.push_back(order[i]);
    kept_entries.push_back(order_entries_[i]);
  }
  order = std::move(kept);
  order_entries_ = std::move(kept_entries);
  order_dirty_ = false;
}

void SubtreeCache::clear() {
  order.clear();
  order_entries_.clear();
  by_content.clear();
  by_span.clear();
  priorities.clear();
  for (auto& q : queues_) q.clear();
  entered_.clear();
  // Numbering can restart at 0 because the queues, `entered_` and `order_entries_` are emptied
  // with it; an older number left in any of them could pass for a new one.
  entries_ = 0;
  order_dirty_ = false;
}

// ---- Tree helpers ----

std::size_t count_nodes(const Node& node) {
  std::size_t count = 0;
  parser::walk_through(
      node, [](const Node& n, auto&& push) { for_each_counted_child(n, push); }, [&count](const Node&) { ++count; });
  return count;
}

bool insert_reusable(Node& tree, const Node& cached) {
  return !parser::walk_through(
      tree, [](Node& n, auto&& push) { for_each_reuse_child(n, push); },
      [&cached](Node& n) {
        // Span and kind decide alone; the content of the two nodes is not compared.
        if (n.location != cached.location || n.kind.index() != cached.kind.index()) return parser::Walk::Continue;
        n = cached;
        return parser::Walk::Stop;
      });
}

std::string document_error_message(const DocumentError& error) {
  if (const auto* parse = std::get_if<parser::ParseError>(&error)) return parse->display();
  // The variant has no third alternative, so this `get` finds its type whenever the test above
  // failed.
  return std::get<IncrementalError>(error).message;
}

// ---- IncrementalDocument ----

base::Result<IncrementalDocument, parser::ParseError> IncrementalDocument::create(std::string text) {
  const auto started = std::chrono::steady_clock::now();
  ParsedText parsed = parse_text(text);
  if (parsed.fatal) return base::Err{std::move(*parsed.fatal)};
  IncrementalDocument doc;
  // The text moves into `source` before the lexer runs, because the tokens are views into the
  // string they were lexed from.
  doc.source = std::move(text);
  doc.root = std::make_shared<Node>(std::move(parsed.tree));
  doc.errors = std::move(parsed.errors);
  doc.read_to_end_at_ = parsed.read_to_end_at;
  // Covers parsing alone; the lexing and caching below are not timed here, whereas `apply_edits`
  // times its whole run.
  doc.last_parse_time_ms = elapsed_ms(started);
  doc.lines_.emplace(doc.source);
  const base::perl_line_index::LineIndex& lines = *doc.lines_;
  LexedText lexed = lex_with_checkpoints(doc.source, lines);
  doc.tokens_ = std::move(lexed.tokens);
  doc.checkpoints_ = std::move(lexed.checkpoints);
  doc.heredoc_bytes_scanned_ = lexed.heredoc_bytes_scanned;
  doc.cache_subtrees();
  return doc;
}

IncrementalDocument::IncrementalDocument(IncrementalDocument&& other) noexcept { *this = std::move(other); }

IncrementalDocument& IncrementalDocument::operator=(IncrementalDocument&& other) noexcept {
  if (this == &other) return *this;
  // Taken before the move: a short string lives inside the object itself, so its bytes can end up
  // at another address and the token views need the old one to be rebased.
  const char* from = other.source.data();
  const std::size_t size = other.source.size();
  source = std::move(other.source);
  cache = std::move(other.cache);
  // The raw node pointers in here stay valid, since moving `root` hands over ownership without
  // relocating the tree.
  cached_ = std::move(other.cached_);
  root = std::move(other.root);
  errors = std::move(other.errors);
  version = other.version;
  last_parse_time_ms = other.last_parse_time_ms;
  nodes_reused = other.nodes_reused;
  nodes_reparsed = other.nodes_reparsed;
  cache_hits = other.cache_hits;
  cache_misses = other.cache_misses;
  debug_log = std::move(other.debug_log);
  tokens_ = std::move(other.tokens_);
  checkpoints_ = std::move(other.checkpoints_);
  heredoc_bytes_scanned_ = other.heredoc_bytes_scanned_;
  read_to_end_at_ = other.read_to_end_at_;
  lines_ = std::move(other.lines_);
  // Has to wait until both `source` and `tokens_` have their final values.
  rebase_token_views(tokens_, from, size, source.data());
  return *this;
}

void IncrementalDocument::cache_subtrees() {
  cache.clear();
  cached_.clear();
  if (!root) return;
  // Parents before children, children in the cache's order.
  std::vector<std::pair<const Node*, std::size_t>> stack{{root.get(), kNoParent}};
  std::vector<const Node*> children;
  // An explicit stack keeps deeply nested source from exhausting the call stack.
  while (!stack.empty()) {
    const auto [n, parent] = stack.back();
    stack.pop_back();
    // The aliasing constructor points at `n` but shares ownership of the whole tree, so a cached
    // node keeps the tree alive and adds to the use count that `apply_edits` checks.
    cache.insert_deferred(SharedNode(root, n), debug_log);
    children.clear();
    for_each_cached_child(*n, [&](const Node& c) { children.push_back(&c); });
    const std::size_t index = cached_.size();
    cached_.push_back(CachedNode{n, parent, children.empty()});
    // Pushed in reverse so that the first child is popped first. For a root with children A and B,
    // the root gets index 0, A gets 1, A's descendants follow, and then B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, index);
  }
  if (cache.order_dirty_) cache.compact_order();
}

base::Result<std::monostate, DocumentError> IncrementalDocument::apply_edits(std::span<const IncrementalEdit> edits) {
  const auto started = std::chrono::steady_clock::now();
  ++version;
  // Cleared before the first possible failure, so a rejected batch does not show the figures of
  // the call before it.
  nodes_reused = nodes_reparsed = cache_hits = cache_misses = 0;
  last_parse_time_ms = 0;

  std::vector<Edit> plain;
  plain.reserve(edits.size());
  for (const IncrementalEdit& e : edits) {
    plain.push_back(Edit{e.new_text, e.start_byte, e.old_end_byte, e.start_byte + e.new_text.size()});
  }
  BatchFailure failure;
  // Works on a copy, so `source` is intact when an edit does not fit.
  auto batch = apply_batch(source, plain, &failure);
  if (!batch) {
    if (debug_log) {
      const Edit& bad = plain[failure.index];
      debug_log("Invalid edit mapping: start=" + std::to_string(bad.start_byte) + ", end=" +
                std::to_string(bad.old_end_byte) + ", source_len=" + std::to_string(failure.text_len));
    }
    return base::Err{DocumentError{std::move(batch.error())}};
  }
  std::string text = std::move(batch.value().text);
  const TextChange change = batch.value().change;

  // Cached subtrees that no edit touched (ranges on the text before the
  // batch), with the nodes below them. Walking the cached nodes children
  // first, each subtree's count is summed from its children's: below a node
  // the cache follows, the counted children are exactly the cached ones.
  std::vector<std::size_t> counts(cached_.size(), 1);
  // A parent's index is below its children's, so going backwards each count is complete when it is
  // added to the parent's. A `Binary` over two numbers gets 1 + 1 + 1 = 3.
  for (std::size_t i = cached_.size(); i-- > 0;) {
    const CachedNode& c = cached_[i];
    // A leaf of the cache walk may still have counted descendants, such as the arguments of a
    // `FunctionCall`.
    if (c.leaf) counts[i] = count_nodes(*c.node);
    if (c.parent != kNoParent) counts[c.parent] += counts[i];
    const auto entry = cache.by_span.find(c.node->location);
    // Skips a node whose span was taken over by a later one, so a span scores one hit or miss. Its
    // count has already gone to its parent.
    if (entry == cache.by_span.end() || entry->second.get() != c.node) continue;
    const base::ByteSpan span = c.node->location;
    bool touched = false;
    for (const auto& r : batch.value().original_ranges) {
      // Both ranges are half-open and the comparisons strict. For a span 4..8, an insertion at 6
      // touches it, while one at 4 or at 8 does not.
      if (span.start < r.end && r.start < span.end) {
        touched = true;
        break;
      }
    }
    if (touched) {
      ++cache_misses;
    } else {
      ++cache_hits;
      nodes_reused += counts[i];
    }
  }

  // The tree is changed in place unless someone else holds it.
  cache.clear();
  cached_.clear();
  std::shared_ptr<Node> tree = std::const_pointer_cast<Node>(root);
  // With the cache emptied, `root` and `tree` account for two owners; a third means a caller holds
  // the root or a node inside the tree, and must not see it change.
  if (tree.use_count() > 2) tree = std::make_shared<Node>(*root);
  root.reset();

  base::perl_line_index::LineIndex lines =
      lines_ ? lines_->edited(text, change.start, change.old_end, change.new_end)
             : base::perl_line_index::LineIndex(text);
  // Needs the old tokens and checkpoints, whose views still point into the old `source`.
  auto relex = relex_after_change(tokens_, checkpoints_, heredoc_bytes_scanned_, text, change, lines);
  TreeUpdateInput input;
  input.old_text = source;
  input.new_text = text;
  input.change = change;
  if (relex) {
    input.old_tokens = &tokens_;
    input.old_checkpoints = &checkpoints_;
    input.relex = &relex.value();
  }
  input.read_to_end_at = read_to_end_at_;
  TreeUpdate update = update_parse(*tree, errors, input);
  // The tree goes back into `root` and is cached again, so the document is not left without one.
  // The assignments of the new text, line index and tokens come further down and are not reached.
  if (update.fatal) {
    root = std::move(tree);
    cache_subtrees();
    return base::Err{DocumentError{std::move(*update.fatal)}};
  }
  read_to_end_at_ = update.read_to_end_at;
  if (update.window_diverged && debug_log) {
    debug_log("Batch incremental reuse diverged from fresh parse; using fallback result");
  }

  if (relex) {
    // Read before `relex` is moved from on the next line, which also still needs the old `source`
    // next to the new text.
    heredoc_bytes_scanned_ = relex.value().heredoc_bytes_scanned;
    (void)commit_relex(tokens_, checkpoints_, std::move(relex.value()), source, text, change, lines);
  } else {
    LexedText lexed = lex_with_checkpoints(text, lines);
    tokens_ = std::move(lexed.tokens);
    checkpoints_ = std::move(lexed.checkpoints);
    heredoc_bytes_scanned_ = lexed.heredoc_bytes_scanned;
  }
  // The tokens now view `text`, whose address and size must be noted before the move empties it.
  const char* built = text.data();
  const std::size_t size = text.size();
  source = std::move(text);
  lines_ = std::move(lines);
  rebase_token_views(tokens_, built, size, source.data());

  if (cache_hits > 0) {
    const std::size_t total = count_nodes(*tree);
    // `nodes_reused` counts nested subtrees repeatedly: an untouched `Binary` over two numbers
    // adds 3 + 1 + 1 = 5. It can exceed the total, and the test keeps the unsigned subtraction
    // from wrapping.
    nodes_reparsed = total > nodes_reused ? total - nodes_reused : 0;
  }
  root = std::move(tree);
  cache_subtrees();
  last_parse_time_ms = elapsed_ms(started);
  return std::monostate{};
}

} // namespace vandrel::perl
