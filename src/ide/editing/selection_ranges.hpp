// Selection ranges from the text alone: around one offset, the word, the
// quoted string on its line, a subscript or named block (`$h{key}`,
// `$ref->{key}`, `sub name {...}`), the line, the statement (within its
// block), the block around the offset, the enclosing sub (name, signature,
// whole) and the document, each holding the one before. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::editing {

// Byte ranges [start, end), smallest first, each strictly holding the one
// before; the last is the whole text.
std::vector<std::pair<std::size_t, std::size_t>> selection_chain(std::string_view text, std::size_t offset);

} // namespace vandrel::ide::editing
