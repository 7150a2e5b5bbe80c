// Linked editing: the places that must keep the same text as the one under
// the cursor. A heredoc's name in its `<<` operator and on its terminator
// line; the delimiters of one quote-like operator written with a
// non-bracket delimiter (`s/a/b/` has three). Brackets, `<`/`>` and the
// quotes of different strings are never linked: they need not match.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::editing {

// Byte ranges in text order, or none (empty) for anything else at `offset`.
std::vector<std::pair<std::size_t, std::size_t>> linked_editing_ranges(std::string_view text, std::size_t offset);

} // namespace vandrel::ide::editing
