// Position alignment and change application over the byte-indexed rope.
#include "documents/content_changes.hpp"

#include "base/utf16.hpp"

#include <algorithm>
#include <cstdint>

namespace vandrel::documents {
namespace {

// End of `line`'s content: its end without a final LF, CR LF or lone CR.
std::size_t content_end(const base::Rope& rope, std::size_t line) {
  const std::size_t start = rope.line_to_byte(line);
  std::size_t end = line + 1 < rope.len_lines() ? rope.line_to_byte(line + 1) : rope.len_bytes();
  if (end > start && rope.byte_at(end - 1) == '\n') --end;
  if (end > start && rope.byte_at(end - 1) == '\r') --end;
  return end;
}

} // namespace

AlignedOffset lsp_pos_to_char_with_alignment(const base::Rope& rope, std::uint32_t line, std::uint32_t character) {
  if (line >= rope.len_lines()) return {rope.len_bytes(), true};
  const std::size_t start = rope.line_to_byte(line);
  if (character == 0) return {start, true};
  const std::size_t end = content_end(rope, line);
  std::uint64_t units = 0;
  for (const base::RopeChar c : rope.slice(start, end).chars()) {
    units += base::utf16_width(c.cp);
    if (units == character) return {c.offset + c.len, true};
    if (units > character) return {c.offset, false};
  }
  return {end, units == character};
}

void apply_changes(base::Rope& rope, std::span<const ContentChange> changes) {
  for (const ContentChange& change : changes) {
    if (!change.range) {
      rope = base::Rope(change.text);
      continue;
    }
    if (change.range->start > change.range->end) continue;
    const auto start = lsp_pos_to_char_with_alignment(rope, change.range->start.line, change.range->start.character);
    const auto end = lsp_pos_to_char_with_alignment(rope, change.range->end.line, change.range->end.character);
    const std::size_t len = rope.len_bytes();
    const std::size_t s = std::min(start.offset, len);
    const std::size_t e = std::min(end.offset, len);
    if (s > e) continue;
    rope.replace(s, e, change.text);
  }
}

std::optional<IncrementalEditSet> build_incremental_edit_set(const base::Rope& rope,
                                                             std::span<const ContentChange> changes) {
  if (changes.empty()) return std::nullopt;
  base::Rope work = rope;
  IncrementalEditSet edits;
  edits.reserve(changes.size());
  for (const ContentChange& change : changes) {
    if (!change.range || change.range->start > change.range->end) return std::nullopt;
    const auto start = lsp_pos_to_char_with_alignment(work, change.range->start.line, change.range->start.character);
    const auto end = lsp_pos_to_char_with_alignment(work, change.range->end.line, change.range->end.character);
    if (!start.aligned || !end.aligned || start.offset > end.offset) return std::nullopt;
    perl::IncrementalEdit edit;
    edit.new_text = change.text;
    edit.start_byte = start.offset;
    edit.old_end_byte = end.offset;
    edits.push_back(std::move(edit));
    work.replace(start.offset, end.offset, change.text);
  }
  return edits;
}

} // namespace vandrel::documents
