// Validation and in-order application of edit batches (see incremental_edit.hpp).
#include "perl/incremental/incremental_edit.hpp"

#include "base/utf8.hpp"

#include <algorithm>

namespace vandrel::perl {

bool is_char_boundary(std::string_view text, std::size_t offset) {
  // Offsets past the end also give true, so a caller has to check the range separately.
  if (offset == 0 || offset >= text.size()) return true;
  return !base::is_utf8_continuation(static_cast<unsigned char>(text[offset]));
}

IncrementalStatus check_edit_fits(std::string_view text, std::size_t start, std::size_t old_end) {
  // Comes first, so the boundary tests below see offsets inside the text or at its end, and the
  // subtractions in `apply_edit` and `apply_batch` cannot wrap.
  if (start > old_end || old_end > text.size()) {
    return base::Err{IncrementalError{IncrementalErrorKind::EditOutOfRange,
                                      "edit range " + std::to_string(start) + ".." + std::to_string(old_end) +
                                          " does not fit a text of " + std::to_string(text.size()) + " bytes"}};
  }
  if (!is_char_boundary(text, start) || !is_char_boundary(text, old_end)) {
    return base::Err{
        IncrementalError{IncrementalErrorKind::NotOnCharBoundary, "edit range is not on UTF-8 boundaries"}};
  }
  return std::monostate{};
}

IncrementalResult<std::string> apply_edit(std::string_view text, std::size_t start, std::size_t old_end,
                                          std::string_view new_text) {
  if (auto fits = check_edit_fits(text, start, old_end); !fits) return base::Err{std::move(fits.error())};
  std::string out;
  out.reserve(text.size() - (old_end - start) + new_text.size());
  out.append(text.substr(0, start));
  out.append(new_text);
  out.append(text.substr(old_end));
  return out;
}

IncrementalResult<AppliedBatch> apply_batch(std::string_view text, std::span<const Edit> edits,
                                            BatchFailure* failure) {
  AppliedBatch batch;
  batch.text = std::string(text);
  // Every byte before `lo` and every byte of the last `tail` is untouched by
  // all edits so far: each edit only moves those bounds inwards.
  bool any = false;
  std::size_t lo = 0, tail = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const Edit& e = edits[i];
    if (auto fits = check_edit_fits(batch.text, e.start_byte, e.old_end_byte); !fits) {
      if (failure) *failure = BatchFailure{i, batch.text.size()};
      IncrementalError error = std::move(fits.error());
      if (edits.size() > 1) {
        error.message = "edit " + std::to_string(i + 1) + " of " + std::to_string(edits.size()) + ": " + error.message;
      }
      return base::Err{std::move(error)};
    }
    // Map this edit's range back through the earlier edits of the batch:
    // a position inside text that an earlier edit inserted maps to that
    // edit's whole replaced range.
    std::size_t s = e.start_byte, t = e.old_end_byte;
    // Latest edit first, as each step undoes one edit. If edit 1 turned 1..3 into four bytes, a
    // second edit at 6..7 maps to 4..5 (6 - 4 + 2 = 4), and one at 2..4, inside the insertion,
    // maps to 1..3.
    for (std::size_t k = i; k-- > 0;) {
      const Edit& p = edits[k];
      const std::size_t inserted_end = p.start_byte + p.new_text.size();
      const std::size_t removed = p.old_end_byte - p.start_byte;
      // Subtracting first cannot wrap, since `s` is at least the inserted size here. After a pure
      // deletion of 2..5, position 2 maps to 5, the end of the removed range.
      if (s >= inserted_end) s = s - p.new_text.size() + removed;
      else if (s > p.start_byte) s = p.start_byte;
      if (t >= inserted_end) t = t - p.new_text.size() + removed;
      else if (t > p.start_byte) t = p.old_end_byte;
    }
    batch.original_ranges.push_back(AppliedBatch::Range{s, t});

    const std::size_t len = batch.text.size();
    const std::size_t edit_tail = len - e.old_end_byte;
    // The first edit sets the bounds outright; the initial zeros would otherwise win each `min`.
    lo = any ? std::min(lo, e.start_byte) : e.start_byte;
    tail = any ? std::min(tail, edit_tail) : edit_tail;
    any = true;
    // Replaced last, because the check and `edit_tail` refer to the text before this edit.
    batch.text.replace(e.start_byte, e.old_end_byte - e.start_byte, e.new_text);
  }
  // On a 6-byte text, replacing 1..3 by four bytes and then deleting 6..7 gives `lo` 1, `tail` 1
  // and 7 bytes, so old 1..5 became new 1..6. An empty batch yields zeros and an unchanged copy.
  batch.change = any ? TextChange{lo, text.size() - tail, batch.text.size() - tail} : TextChange{};
  return batch;
}

} // namespace vandrel::perl
