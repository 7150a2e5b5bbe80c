// Edits of an open document's text for the incremental state and document:
// the `Edit` record, the error value of a failed update, and the application
// of a batch in the order given, each edit relative to the text left by the
// one before it. An edit that does not fit the text is an error, never clamped
// or skipped.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel::perl {

// One replacement: bytes [start_byte, old_end_byte) of the current text become
// `new_text`. `new_end_byte` (start + size of the new text) is informational.
struct Edit {
  std::string new_text;
  std::size_t start_byte = 0;
  std::size_t old_end_byte = 0;
  std::size_t new_end_byte = 0;

  bool operator==(const Edit&) const = default;
};

enum class IncrementalErrorKind : std::uint8_t {
  // The range lies outside the text or runs backwards.
  EditOutOfRange,
  // An end of the range falls inside a multi-byte character.
  NotOnCharBoundary,
  // No lexer checkpoint at or before the edit.
  NoCheckpoint,
  // Re-lexing produced a token that did not move forward.
  LexerStalled,
};

// A failed update. The caller logs `message` and rebuilds from the full text.
struct IncrementalError {
  IncrementalErrorKind kind = IncrementalErrorKind::EditOutOfRange;
  std::string message;

  bool operator==(const IncrementalError&) const = default;
};

template <class T>
using IncrementalResult = base::Result<T, IncrementalError>;
using IncrementalStatus = IncrementalResult<std::monostate>;

// One changed region of a text: old bytes [start, old_end) became new bytes
// [start, new_end). A batch of edits is summarised by the smallest such region.
struct TextChange {
  std::size_t start = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;

  std::ptrdiff_t delta() const {
    return static_cast<std::ptrdiff_t>(new_end) - static_cast<std::ptrdiff_t>(old_end);
  }
  bool operator==(const TextChange&) const = default;
};

// True when `offset` is 0, at or past the end, or on the first byte of a
// UTF-8 character.
bool is_char_boundary(std::string_view text, std::size_t offset);

// Checks that [start, old_end) is a forward range inside `text` whose ends are
// character boundaries.
IncrementalStatus check_edit_fits(std::string_view text, std::size_t start, std::size_t old_end);

// `text` with the edit applied, or the error of an edit that does not fit.
IncrementalResult<std::string> apply_edit(std::string_view text, std::size_t start, std::size_t old_end,
                                          std::string_view new_text);

// The outcome of a batch: the final text, the region that changed (in the
// coordinates of the text before the batch and after it), and each edit's
// range mapped back onto the text before the batch.
struct AppliedBatch {
  std::string text;
  TextChange change;
  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<Range> original_ranges;
};

// Where a batch stopped: the index of the edit that did not fit and the
// length of the text it was checked against.
struct BatchFailure {
  std::size_t index = 0;
  std::size_t text_len = 0;
};

// Applies `edits` in the order given, each relative to the text left by the
// previous one. The first edit that does not fit is reported with its index
// ("edit 2 of 3: ..."), and described in `failure` when given; nothing is
// applied then.
IncrementalResult<AppliedBatch> apply_batch(std::string_view text, std::span<const Edit> edits,
                                            BatchFailure* failure = nullptr);

} // namespace vandrel::perl
