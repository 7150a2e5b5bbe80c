// Protocol positions (line, UTF-16 column) turned into rope offsets, the
// content changes of a didChange applied to a rope in order, and the same
// changes expressed as byte edits against the text before the batch for the
// incremental parser. Lines end at LF, CR LF and a lone CR only; a form feed,
// NEL or U+2028 is an ordinary character of its line. Plain functions: no
// locks, no state.
#pragma once

#include "base/rope.hpp"
#include "perl/incremental/incremental_document.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::documents {

struct LspPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0; // UTF-16 code units
  friend bool operator==(const LspPosition&, const LspPosition&) = default;
  friend auto operator<=>(const LspPosition&, const LspPosition&) = default;
};

struct LspRange {
  LspPosition start;
  LspPosition end;
  friend bool operator==(const LspRange&, const LspRange&) = default;
};

// One `TextDocumentContentChangeEvent`: without a range it replaces the text.
struct ContentChange {
  std::optional<LspRange> range;
  std::string text;
};

// A byte offset of the rope at a character boundary, and whether the column
// landed exactly on one (false: inside a surrogate pair, snapped back to the
// character's start, or past the end of the line's content).
struct AlignedOffset {
  std::size_t offset = 0;
  bool aligned = true;
  friend bool operator==(const AlignedOffset&, const AlignedOffset&) = default;
};

// A line past the last lands at the end of the text (aligned); a column past
// the end of a line's content lands before its break (not aligned); the break
// itself is never split.
AlignedOffset lsp_pos_to_char_with_alignment(const base::Rope& rope, std::uint32_t line, std::uint32_t character);

// The smallest byte edit that turns the rope's text into `new_text`: the
// common prefix and suffix kept, the middle replaced. Its ends lie on UTF-8
// character boundaries and never between the CR and LF of a line break, so
// it is an edit a client could have sent as a range. An equal text gives an
// empty edit at the end.
struct ByteEdit {
  std::size_t start = 0;
  std::size_t old_end = 0;
  std::string_view inserted; // a slice of `new_text`
};
ByteEdit smallest_edit(const base::Rope& rope, std::string_view new_text);

// Applies the changes in order, each to the text the earlier ones left. A
// ranged change whose start lies after its end is skipped; a whole-text
// change is applied as its smallest edit, so the rope keeps sharing the
// chunks it did not touch.
void apply_changes(base::Rope& rope, std::span<const ContentChange> changes);

using IncrementalEditSet = std::vector<perl::IncrementalEdit>;

// The changes as byte edits, each in the coordinates of the text the edits
// before it left (the order in which the incremental parser applies them),
// or none when they cannot be expressed so: an empty list, a reversed range,
// or a column inside a surrogate pair or past a line's end (which
// `apply_changes` snaps). A whole-text change becomes its smallest edit, so
// editors that send the whole document on each keystroke take the
// incremental path too.
std::optional<IncrementalEditSet> build_incremental_edit_set(const base::Rope& rope,
                                                             std::span<const ContentChange> changes);

} // namespace vandrel::documents
