// Statement keys: the statement's bytes hashed, then every node below it
// mixed in by kind and relative span (and a heredoc's body, which lies
// outside the span), so a statement that reads the same but parses
// otherwise (a name declared earlier turning a call into a method call)
// gets another key.
#include "ide/diagnostics/statement_reuse.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

namespace vandrel::ide::diagnostics {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  // splitmix64's finaliser over the running value and the next word.
  std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A statement's bytes, eight at a time: every step is a bijection of the
// running value for a given word, so two texts that differ in one word
// never meet, and the length closes it. A tenth of the cost of the
// library's byte hash over a whole document, on every run.
std::uint64_t text_key(std::string_view text) {
  constexpr std::uint64_t kMultiplier = 0x9fb21c651e98df25ULL;
  std::uint64_t h = 0x2d358dccaa6c78a5ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMultiplier;
    h ^= h >> 32;
  }
  if (n) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * kMultiplier;
    h ^= h >> 32;
  }
  return mix(h, text.size());
}

// One node's kind and relative span folded into a statement's running key:
// a multiply and a shift, each a bijection of the running value for a given
// word (so two statements whose shapes differ in one node never meet), on
// every node of the tree on every run; the key is mixed whole once its
// statement is done.
std::uint64_t fold(std::uint64_t h, std::uint64_t word) {
  constexpr std::uint64_t kMultiplier = 0x9fb21c651e98df25ULL;
  h = (h ^ word) * kMultiplier;
  return h ^ (h >> 29);
}

// Keys the statements of a program, told by the node index which
// statement its walk comes to (`at_statement`) and shown each node of a
// statement it walks (`operator()`).
class StatementKeyer {
public:
  StatementKeyer(const parser::Node& root, std::string_view text, const KeptStatementKeys* kept = nullptr)
      : text_(text) {
    if (const auto* program = root.kind.get_if<parser::kinds::Program>()) {
      keys_.reserve(program->statements.size());
      if (kept && kept->keys && kept->keys->size() == kept->old_statements &&
          kept->statements == program->statements.size() && kept->head + kept->tail <= kept->statements &&
          kept->head + kept->tail <= kept->old_statements)
        kept_ = kept;
    }
  }

  // Statement `index` comes next: its key is taken from the earlier tree
  // when it was kept (the earlier tree's index of it returned), or else
  // hashed from the nodes shown next.
  std::optional<std::size_t> at_statement(std::size_t index, const parser::Node& statement) {
    close();
    if (const auto old = kept_index(index)) {
      keys_.push_back({&statement, (*kept_->keys)[*old]});
      state_ = State::Kept;
      return old;
    }
    begin(statement);
    return std::nullopt;
  }

  void operator()(const parser::Node& node) {
    // Otherwise the program itself, or a node of a statement whose key was
    // kept.
    if (state_ == State::Hashing) fold_node(node);
  }

  std::vector<StatementKey> take() {
    close();
    return std::move(keys_);
  }

private:
  // Starts the key of `statement` from its bytes; its nodes, itself first,
  // are folded in as they are shown.
  void begin(const parser::Node& statement) {
    state_ = State::Hashing;
    directive_ = false;
    base_ = statement.location.start;
    const std::size_t end = std::min(statement.location.end, text_.size());
    keys_.push_back({&statement, text_key(base_ <= end ? text_.substr(base_, end - base_) : std::string_view())});
    h_ = keys_.back().key;
  }

  void fold_node(const parser::Node& node) {
    // Kind and relative span in one word (a parsed text is far below 2^28
    // bytes).
    const std::uint64_t start = node.location.start - base_;
    const std::uint64_t end = node.location.end - base_;
    const std::size_t kind = node.kind.index();
    h_ = fold(h_, (static_cast<std::uint64_t>(kind) << 56) ^ (start << 28) ^ end);
    if (kind == parser::kind_index_v<parser::kinds::Use> || kind == parser::kind_index_v<parser::kinds::No>)
      directive_ = true;
    // A heredoc's body lies past its statement's span.
    if (kind == parser::kind_index_v<parser::kinds::Heredoc>)
      h_ = fold(h_, text_key(node.kind.get_if<parser::kinds::Heredoc>()->content));
  }

  // The running key of the statement walked last, mixed into its entry.
  void close() {
    if (!keys_.empty() && state_ == State::Hashing)
      keys_.back().key = (mix(h_, 0) & ~kDirectiveBit) | (directive_ ? kDirectiveBit : 0);
    state_ = State::Done;
  }

  // The earlier tree's index of statement `index`, when it was kept.
  std::optional<std::size_t> kept_index(std::size_t index) const {
    if (!kept_) return std::nullopt;
    if (index < kept_->head) return index;
    if (index >= kept_->statements - kept_->tail) return kept_->old_statements - (kept_->statements - index);
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t base_ = 0;
  std::uint64_t h_ = 0;
  bool directive_ = false;
  const KeptStatementKeys* kept_ = nullptr;
  // The statement walked now: its key taken from the earlier tree, or
  // being hashed; none before the first.
  enum class State : std::uint8_t { Kept, Hashing, Done };
  State state_ = State::Done;
  std::vector<StatementKey> keys_;
};

KeyedTree keyed(const parser::Node& root, std::string_view text, const KeptStatementKeys* kept) {
  StatementKeyer keyer(root, text, kept);
  // A kept statement's node record too, when the earlier tree's are at hand.
  const std::vector<StatementNodes>* records =
      kept && kept->nodes && kept->nodes->size() == kept->old_statements ? kept->nodes : nullptr;
  NodeIndex nodes(
      root,
      [&](std::size_t index, const parser::Node& statement) -> const StatementNodes* {
        const auto old = keyer.at_statement(index, statement);
        return old && records ? &(*records)[*old] : nullptr;
      },
      [&keyer](const parser::Node& node) { keyer(node); });
  return {keyer.take(), std::move(nodes)};
}

} // namespace

std::vector<StatementKey> statement_keys(const parser::Node& root, std::string_view text) {
  return keyed(root, text, nullptr).statements;
}

KeyedTree keyed_tree(const parser::Node& root, std::string_view text) { return keyed(root, text, nullptr); }

KeyedTree keyed_tree(const parser::Node& root, std::string_view text, const KeptStatementKeys& kept) {
  return keyed(root, text, &kept);
}

} // namespace vandrel::ide::diagnostics
