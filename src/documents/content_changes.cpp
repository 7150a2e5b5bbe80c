// Position alignment and change application over the byte-indexed rope.
#include "documents/content_changes.hpp"

#include "base/utf16.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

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

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

ByteEdit smallest_edit(const base::Rope& rope, std::string_view new_text) {
  const std::size_t old_len = rope.len_bytes();
  const std::size_t new_len = new_text.size();
  // Common prefix, chunk by chunk.
  std::size_t prefix = 0;
  for (std::string_view chunk : rope.slice(0, old_len).chunks()) {
    const std::size_t n = std::min(chunk.size(), new_len - prefix);
    // Most chunks are the same: one compare clears them whole.
    if (n == chunk.size() && std::memcmp(chunk.data(), new_text.data() + prefix, n) == 0) {
      prefix += n;
      continue;
    }
    const auto diff = std::mismatch(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n),
                                    new_text.begin() + static_cast<std::ptrdiff_t>(prefix));
    const auto same = static_cast<std::size_t>(diff.first - chunk.begin());
    prefix += same;
    if (same < chunk.size()) break;
  }
  // Common suffix within what the prefix left: the old text from `from` on is
  // set against the new text's last bytes; the suffix begins after the last
  // difference.
  const std::size_t from = old_len - (std::min(old_len, new_len) - prefix);
  std::size_t old_end = from;
  std::size_t at = from;
  for (std::string_view chunk : rope.slice(from, old_len).chunks()) {
    const char* counterpart = new_text.data() + (new_len - old_len + at);
    // Most chunks are the same shifted: one compare clears them whole.
    if (chunk.empty() || std::memcmp(chunk.data(), counterpart, chunk.size()) == 0) {
      at += chunk.size();
      continue;
    }
    for (std::size_t i = chunk.size(); i > 0; --i) {
      if (chunk[i - 1] != counterpart[i - 1]) {
        old_end = at + i;
        break;
      }
    }
    at += chunk.size();
  }
  std::size_t new_end = new_len - (old_len - old_end);
  // Ends on character boundaries and outside CR LF pairs: the start moves
  // back through the common prefix, the ends forward through the common
  // suffix, so the edit only widens.
  auto splits_break = [](char before, char here) { return before == '\r' && here == '\n'; };
  std::size_t start = prefix;
  while (start > 0 && ((start < old_len && (is_continuation(rope.byte_at(start)) ||
                                           splits_break(rope.byte_at(start - 1), rope.byte_at(start)))) ||
                       (start < new_len && (is_continuation(new_text[start]) ||
                                            splits_break(new_text[start - 1], new_text[start]))))) {
    --start;
  }
  while (old_end < old_len && old_end > 0 && new_end > 0 &&
         (is_continuation(rope.byte_at(old_end)) || splits_break(rope.byte_at(old_end - 1), rope.byte_at(old_end)) ||
          splits_break(new_text[new_end - 1], new_text[new_end]))) {
    ++old_end;
    ++new_end;
  }
  return {start, old_end, new_text.substr(start, new_end - start)};
}

AlignedOffset lsp_pos_to_char_with_alignment(const base::Rope& rope, std::uint32_t line, std::uint32_t character) {
  if (line >= rope.len_lines()) return {rope.len_bytes(), true};
  const std::size_t start = rope.line_to_byte(line);
  if (character == 0) return {start, true};
  const std::size_t end = content_end(rope, line);
  // ASCII bytes are one unit each: a run of them is counted a chunk at a
  // time, so a column far into a long line (minified code, a generated
  // list) costs a byte scan, not a decode per character.
  std::uint64_t units = 0;
  std::size_t from = start;
  for (std::string_view chunk : rope.slice(start, end).chunks()) {
    const std::size_t wanted = std::min<std::uint64_t>(chunk.size(), character - units);
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
    const std::size_t ascii = static_cast<std::size_t>(
        std::find_if(bytes, bytes + wanted, [](unsigned char b) { return b >= 0x80; }) - bytes);
    units += ascii;
    from += ascii;
    if (units == character) return {from, true};
    if (ascii < chunk.size()) break;
  }
  for (const base::RopeChar c : rope.slice(from, end).chars()) {
    units += base::utf16_width(c.cp);
    if (units == character) return {c.offset + c.len, true};
    if (units > character) return {c.offset, false};
  }
  return {end, units == character};
}

void apply_changes(base::Rope& rope, std::span<const ContentChange> changes) {
  for (const ContentChange& change : changes) {
    if (!change.range) {
      const ByteEdit edit = smallest_edit(rope, change.text);
      rope.replace(edit.start, edit.old_end, edit.inserted);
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
  // Each change is placed in the text the ones before it left; the text
  // after the last is not needed (the caller makes its own).
  std::optional<base::Rope> edited;
  const auto text = [&]() -> const base::Rope& { return edited ? *edited : rope; };
  const auto apply = [&](std::size_t start, std::size_t end, std::string_view inserted, bool last) {
    if (last) return;
    if (!edited) edited.emplace(rope);
    edited->replace(start, end, inserted);
  };
  IncrementalEditSet edits;
  edits.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ContentChange& change = changes[i];
    const bool last = i + 1 == changes.size();
    if (!change.range) {
      const ByteEdit byte_edit = smallest_edit(text(), change.text);
      perl::IncrementalEdit edit;
      edit.new_text = std::string(byte_edit.inserted);
      edit.start_byte = byte_edit.start;
      edit.old_end_byte = byte_edit.old_end;
      apply(byte_edit.start, byte_edit.old_end, byte_edit.inserted, last);
      edits.push_back(std::move(edit));
      continue;
    }
    if (change.range->start > change.range->end) return std::nullopt;
    const auto start = lsp_pos_to_char_with_alignment(text(), change.range->start.line, change.range->start.character);
    const auto end = lsp_pos_to_char_with_alignment(text(), change.range->end.line, change.range->end.character);
    if (!start.aligned || !end.aligned || start.offset > end.offset) return std::nullopt;
    perl::IncrementalEdit edit;
    edit.new_text = change.text;
    edit.start_byte = start.offset;
    edit.old_end_byte = end.offset;
    edits.push_back(std::move(edit));
    apply(start.offset, end.offset, change.text, last);
  }
  return edits;
}

} // namespace vandrel::documents
