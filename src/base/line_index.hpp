// Line indexes over an immutable text: the byte-column index of the
// incremental re-parse state (LF-only lines), and the UTF-16 index of the
// workspace index and the command-line check (LF, CR LF and lone CR).
// Both are plain immutable values, safe to read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/position.hpp"

namespace vandrel::base {

// Line holding `offset` in a list of line starts (never empty, first entry 0,
// strictly increasing): an offset equal to a start belongs to the line starting
// there; an offset inside a line break belongs to the line the break ends.
std::size_t line_of_offset(const std::vector<std::size_t>& line_starts, std::size_t offset);

namespace perl_line_index {

// Lines end at LF only (CR is an ordinary byte); columns are bytes. Keeps
// only the line starts and the length, not the text.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  // The index of `new_text`, which is this index's text with the bytes
  // [start, old_end) replaced by [start, new_end) of `new_text`: only the
  // replaced bytes are scanned, so one edit costs no pass over the text.
  LineIndex edited(std::string_view new_text, std::size_t start, std::size_t old_end, std::size_t new_end) const;

  const std::vector<std::size_t>& line_starts() const { return line_starts_; }
  std::size_t text_len() const { return text_len_; }
  std::size_t line_count() const { return line_starts_.size(); }

  std::size_t line_of(std::size_t offset) const { return line_of_offset(line_starts_, offset); }
  // (line, byte column): the byte distance from the line's start, unclamped.
  LineCol line_col(std::size_t offset) const;

 private:
  LineIndex() = default;
  std::vector<std::size_t> line_starts_;
  std::size_t text_len_ = 0;
};

} // namespace perl_line_index

// Lines end at LF, CR LF (one break) or a lone CR; columns are UTF-16 code
// units. Owns its text.
class LineIndex {
 public:
  explicit LineIndex(std::string text);
  // The index of `text`, equal to `LineIndex(text)`, taking the line starts
  // of the bytes `text` shares with `previous`'s text at either end from
  // `previous`: a re-indexed file that differs by one edit costs a compare
  // of the two texts, not a scan of every byte.
  LineIndex(std::string text, const LineIndex& previous);

  const std::vector<std::size_t>& line_starts() const { return line_starts_; }
  const std::string& text() const { return text_; }
  std::size_t line_count() const { return line_starts_.size(); }

  // Clamps past-the-end offsets to the text's end; an offset inside a
  // character reports the column of that character's start.
  LineCol offset_to_position(std::size_t offset) const;

  // Strict: empty for a line past the last, a column inside a surrogate pair,
  // or a column past the line. The line's break counts as columns, so the
  // column just past it (the next line's start) is still valid.
  std::optional<std::size_t> position_to_offset(std::uint32_t line,
                                                std::uint32_t character) const;

 private:
  std::string text_;
  std::vector<std::size_t> line_starts_;
};

} // namespace vandrel::base
