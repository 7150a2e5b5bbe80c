// Token lists with resumable lexer checkpoints, and re-lexing after an edit:
// lexing restarts from the nearest checkpoint before the change whose state
// cannot depend on the changed bytes, and stops as soon as the lexer's whole
// state, at a token after the change, equals the state recorded there before
// the edit; the tokens after that point are the old ones moved by the size
// difference. The result always equals a fresh lex of the new text.
#pragma once

#include "lexer/perl_lexer.hpp"
#include "lexer/token.hpp"
#include "perl/incremental/incremental_edit.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::base::perl_line_index {
class LineIndex;
}

namespace vandrel::perl {

// One safe re-lexing position: after a `{`, `}` or `;` token, after one comma
// in about sixteen (chosen by the text of the token before it, so that long
// lists have some), before a `sub` or `package` keyword, and at the start of
// the text.
struct LexCheckpoint {
  std::size_t byte_offset = 0;
  std::size_t line = 0;   // from 0
  std::size_t column = 0; // bytes from the line start
  std::uint8_t mode = 0;  // the lexer mode to resume in
  // The lexer's full state to resume from; absent in checkpoints made from a
  // bare token list (`create_lex_checkpoints`), which are never resumed from
  // except the one at offset 0.
  std::optional<lexer::LexerCheckpoint> lexer_state;
  // Made before a keyword token (else after a token or at the start).
  bool before_token = false;

  bool operator==(const LexCheckpoint&) const = default;
};

// A list whose entries from some index on may still owe the fixes of the
// edits since they were last read (a shift of their offsets, in order): an
// edit defers the fix of the long tail after it, and a reader brings up to
// date only the entries it reads. The entries are stored with a gap where
// the last edit replaced some, so that replacing entries there moves none
// after them. An edit thus costs the distance from the last one rather than
// the length of the text. Readers see every entry as if each fix had been
// applied at its edit. `Fix` is applied as `fix(entry)` and tells the shift
// it adds to an entry's offsets (`fix.shift()`). References to entries last
// until the list changes or a whole view of it is asked for (`span`,
// `settled` and what uses them).
template <class T, class Fix>
class LazyTailList {
public:
  LazyTailList() = default;
  explicit LazyTailList(std::vector<T> items) : items_(std::move(items)), gap_at_(items_.size()) {}
  LazyTailList& operator=(std::vector<T> items) {
    items_ = std::move(items);
    gap_at_ = items_.size();
    gap_ = 0;
    pending_.clear();
    owed_ = 0;
    return *this;
  }

  std::size_t size() const { return items_.size() - gap_; }
  bool empty() const { return size() == 0; }
  const T& operator[](std::size_t i) const {
    if (!pending_.empty() && i >= boundary_) settle_through(i);
    return items_[slot(i)];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size() - 1]; }
  // `count` entries from `from`, up to date and side by side.
  std::span<const T> span(std::size_t from, std::size_t count) const {
    if (count == 0) return {};
    (void)(*this)[from + count - 1];
    if (from < gap_at_ && gap_at_ < from + count) {
      move_gap(gap_at_ - from < from + count - gap_at_ ? from : from + count);
    }
    return std::span<const T>(items_.data() + slot(from), count);
  }
  // Every entry, up to date, without a gap.
  const std::vector<T>& settled() const {
    if (!empty()) (void)back();
    close_gap();
    return items_;
  }
  operator const std::vector<T>&() const { return settled(); }
  typename std::vector<T>::const_iterator begin() const { return settled().begin(); }
  typename std::vector<T>::const_iterator end() const { return settled().end(); }
  friend bool operator==(const LazyTailList& a, const LazyTailList& b) { return a.settled() == b.settled(); }
  friend bool operator==(const LazyTailList& a, const std::vector<T>& b) { return a.settled() == b; }

  // Entry `i` as stored, and the shift its offsets still owe: for reading
  // offsets without bringing the entry up to date (searches).
  const T& stored(std::size_t i) const { return items_[slot(i)]; }
  std::ptrdiff_t owed(std::size_t i) const { return !pending_.empty() && i >= boundary_ ? owed_ : 0; }

  // Applies `fix` to every entry from `from` on: now to those up to date,
  // later to the rest.
  void defer_from(std::size_t from, const Fix& fix) {
    if (!pending_.empty() && from > boundary_) settle_through(from - 1);
    if (from >= size()) return;
    if (pending_.empty()) {
      boundary_ = from;
    } else {
      for (std::size_t i = from; i < boundary_; ++i) fix(items_[slot(i)]);
    }
    pending_.push_back(fix);
    owed_ += fix.shift();
    // Edits far apart each leave a fix: a long list of them is paid off at
    // once, which every so many edits costs one eager shift.
    if (pending_.size() > kMaxPending) settle_through(size() - 1);
  }

  // Entry `i` brought up to date, to be changed in place.
  T& at(std::size_t i) {
    (void)(*this)[i];
    return items_[slot(i)];
  }

  // Replaces the entries [from, to) by `middle` (moved from); none of them
  // may owe a fix. The entries after them stay where they are.
  void replace(std::size_t from, std::size_t to, std::vector<T>& middle) {
    move_gap(to);
    const std::size_t removed = to - from;
    const std::size_t m = middle.size();
    if (m > removed + gap_) {
      // Room for these and for the next edits' growth, made once.
      const std::size_t extra = m - removed - gap_ + kGapRoom;
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to + gap_), extra, T{});
      gap_ += extra;
    }
    for (std::size_t k = 0; k < m; ++k) items_[from + k] = std::move(middle[k]);
    gap_ = gap_ + removed - m;
    gap_at_ = from + m;
    if (!pending_.empty()) {
      boundary_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(boundary_) + static_cast<std::ptrdiff_t>(m) -
                                           static_cast<std::ptrdiff_t>(removed));
    }
  }

  // Every entry up to date and without a gap, for a caller that edits the
  // list itself.
  std::vector<T>& settled_storage() {
    (void)settled();
    return items_;
  }

private:
  static constexpr std::size_t kMaxPending = 64;
  static constexpr std::size_t kGapRoom = 256;

  std::size_t slot(std::size_t i) const { return i < gap_at_ ? i : i + gap_; }

  void settle_through(std::size_t i) const {
    for (std::size_t j = boundary_; j <= i; ++j) {
      T& item = items_[slot(j)];
      for (const Fix& fix : pending_) fix(item);
    }
    boundary_ = i + 1;
    if (boundary_ >= size()) {
      pending_.clear();
      owed_ = 0;
    }
  }

  // Moves the gap to stand before entry `at`, moving the entries between.
  void move_gap(std::size_t at) const {
    if (gap_ == 0) {
      gap_at_ = at;
      return;
    }
    // The gap's slots hold moved-from entries.
    for (; gap_at_ < at; ++gap_at_) items_[gap_at_] = std::move(items_[gap_at_ + gap_]);
    for (; gap_at_ > at; --gap_at_) items_[gap_at_ - 1 + gap_] = std::move(items_[gap_at_ - 1]);
  }

  void close_gap() const {
    if (gap_ == 0) return;
    const auto first = items_.begin() + static_cast<std::ptrdiff_t>(gap_at_);
    items_.erase(first, first + static_cast<std::ptrdiff_t>(gap_));
    gap_at_ = items_.size();
    gap_ = 0;
  }

  // Entries are stored in `items_` but for the `gap_` slots from `gap_at_`.
  // Entries from `boundary_` on owe `pending_`, applied in order (`owed_`
  // is the sum of their shifts); none when `pending_` is empty. Bringing
  // entries up to date or moving the gap is no change of the list's value,
  // so a reader through a const reference may do it (one owner at a time).
  mutable std::vector<T> items_;
  mutable std::size_t gap_at_ = 0;
  mutable std::size_t gap_ = 0;
  mutable std::size_t boundary_ = 0;
  mutable std::vector<Fix> pending_;
  mutable std::ptrdiff_t owed_ = 0;
};

// The fix a token after an edit owes: its offsets and its views into the
// text (edited in place, `size` bytes long before the edit) move by `delta`.
struct TokenShift {
  const char* text = nullptr;
  std::size_t size = 0;
  std::ptrdiff_t delta = 0;
  void operator()(lexer::Token& token) const;
  std::ptrdiff_t shift() const { return delta; }
};

// The fix a checkpoint after an edit owes, past the line the edit ends on:
// its offsets move by the edit's size difference and its line by the line
// feeds the edit added or removed.
struct CheckpointShift {
  TextChange change;
  std::ptrdiff_t line_delta = 0;
  std::size_t resync_line_start = 0; // the lexer's line start where the re-lex resynchronised
  void operator()(LexCheckpoint& checkpoint) const;
  std::ptrdiff_t shift() const { return change.delta(); }
};

using TokenList = LazyTailList<lexer::Token, TokenShift>;
using CheckpointList = LazyTailList<LexCheckpoint, CheckpointShift>;


// Every token of a text (the end-of-input token dropped) with its checkpoints.
struct LexedText {
  std::vector<lexer::Token> tokens;
  std::vector<LexCheckpoint> checkpoints;
  // Bytes the lexer's heredoc scanner read (it gives up past a budget).
  std::size_t heredoc_bytes_scanned = 0;
};

// Lexes `text` with the default configuration, recording checkpoints with
// their lexer states. Token texts are views into `text`.
LexedText lex_with_checkpoints(std::string_view text, const base::perl_line_index::LineIndex& lines);

// Checkpoints of a bare token list: offset 0, then after each `{`, `}` and
// `;` token and the commas `lex_with_checkpoints` chooses, and before each
// `sub` and `package` keyword; lines and columns from `line_starts`. Only
// the first one carries a lexer state.
std::vector<LexCheckpoint> create_lex_checkpoints(const std::vector<lexer::Token>& tokens,
                                                  const std::vector<std::size_t>& line_starts);

// Index of the first token starting at or after `offset` (searching from
// index `from`).
std::size_t first_token_at(const std::vector<lexer::Token>& tokens, std::size_t offset, std::size_t from = 0);
std::size_t first_token_at(const TokenList& tokens, std::size_t offset, std::size_t from = 0);

// The checkpoint recorded after the token that ends at `offset`, if any.
const LexCheckpoint* after_checkpoint_at(const std::vector<LexCheckpoint>& checkpoints, std::size_t offset);
const LexCheckpoint* after_checkpoint_at(const CheckpointList& checkpoints, std::size_t offset);

// The re-lexed part of a token list after a change, before it replaces the
// old tokens.
struct Relex {
  std::size_t checkpoint_index = 0;  // old checkpoint lexing restarted from
  std::size_t checkpoint_offset = 0;
  std::size_t first_old = 0;         // first old token replaced
  std::vector<lexer::Token> tokens;  // views into the new text
  // Per re-lexed token: heredoc bodies were pending after it (the bytes up
  // to the next token may hold a body).
  std::vector<std::uint8_t> heredoc_pending_after;
  // Heredoc bodies were pending at the checkpoint lexing restarted from.
  bool heredoc_pending_at_start = false;
  std::vector<LexCheckpoint> checkpoints;
  // Index of the old token that the last re-lexed token matched; the old
  // tokens after it are kept, moved. Absent when lexing ran to the end.
  std::optional<std::size_t> resync_old;
  // The lexer's line start where it resynchronised (in the new text).
  std::size_t resync_line_start = 0;
  std::size_t heredoc_bytes_scanned = 0; // for the whole new text
};

// Re-lexes `new_text` after `change` of the text that `old_tokens` and
// `old_checkpoints` describe (their views must still be valid);
// `old_heredoc_bytes` is that text's `LexedText::heredoc_bytes_scanned`.
// Errors: "No checkpoint found" and "incremental lexer did not advance at byte {}".
IncrementalResult<Relex> relex_after_change(const TokenList& old_tokens, const CheckpointList& old_checkpoints,
                                            std::size_t old_heredoc_bytes, std::string_view new_text,
                                            const TextChange& change,
                                            const base::perl_line_index::LineIndex& new_lines);

// Counts of a committed re-lex, as the single-edit result reports them.
struct RelexCounts {
  std::size_t start = 0; // checkpoint offset
  std::size_t end = 0;   // end of the last token added after the kept head
  std::size_t reused_tokens = 0;
  std::size_t token_count = 0;
};

// Replaces `tokens` and `checkpoints` by the new text's: the old head, the
// re-lexed tokens, and the old tail moved by the change's size difference.
// All token views are re-pointed into `new_text`. `new_text` may be the old
// text's own buffer edited in place (`old_text` then spans its old size and
// no longer holds the replaced bytes): the head's views stay as they are,
// `removed_line_feeds` gives the line feeds the change took out, and the
// tail's fix is deferred (`LazyTailList`) past the line the change ends on.
RelexCounts commit_relex(TokenList& tokens, CheckpointList& checkpoints, Relex&& relex,
                         std::string_view old_text, std::string_view new_text, const TextChange& change,
                         const base::perl_line_index::LineIndex& new_lines,
                         std::optional<std::ptrdiff_t> removed_line_feeds = std::nullopt);

// Re-points every view of `tokens` from a text at `from` to an identical
// text at `to` (after the text moved in memory).
void rebase_token_views(std::vector<lexer::Token>& tokens, const char* from, std::size_t size, const char* to);
void rebase_token_views(TokenList& tokens, const char* from, std::size_t size, const char* to);

// The checkpoint's lexer state is one a fresh lexer starts from: ready for a
// term, with nothing pending or open, and no earlier token that read to the
// end of the input.
bool is_clean_state(const lexer::LexerCheckpoint& state);

// The same, but for the mode: ready for a term or for an operator. After
// every "}" the lexer expects an operator; from such a state it reads the
// same tokens as a fresh lexer wherever the next token's first byte is read
// alike in both modes (see `starts_alike_in_both_modes`).
bool is_clean_but_for_mode(const lexer::LexerCheckpoint& state);

// The text at `at` starts a token that the lexer reads the same whether it
// expects a term or an operator, and that leaves the same mode behind: a
// word other than `format` (which keeps the mode it finds), a variable led
// by `$` or `@`, a number, a quoted string or a block's "{". Operators,
// "/" and "?" (a pattern or an operator), `%`, `*`, `&`, `-`, "<" and "."
// are read by the mode.
bool starts_alike_in_both_modes(std::string_view text, std::size_t at);

} // namespace vandrel::perl
