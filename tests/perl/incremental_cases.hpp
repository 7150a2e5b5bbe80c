// What the incremental tests share: an edit given by the byte range it
// replaces, and the row of a batch of edits applied to a text in order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "perl/incremental/incremental_edit.hpp"

namespace vandrel::perl::incremental_testing {

// Replaces bytes [start, old_end) with `text`.
inline Edit edit_at(std::size_t start, std::size_t old_end, std::string text) {
  const std::size_t new_end = start + text.size();
  return Edit{std::move(text), start, old_end, new_end};
}

// A batch of edits, each on the previous one's result, and the text the
// whole batch gives.
template <class EditT>
struct EditBatchCase {
  const char* name;
  std::string text;
  std::vector<EditT> edits;
  std::string expected;
};

} // namespace vandrel::perl::incremental_testing
