// Document highlights: the occurrences of the symbol under the cursor in
// one document, each a read or a write. A `my`/`state` variable's
// occurrences are those its scopes bind to its declaration (two `$x` in
// two subs are two symbols); other variables, subs, methods and bare words
// match by name. A call is marked on its name, never its arguments.
// Plain records; pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }
namespace vandrel::semantic { class SymbolTable; }

namespace vandrel::ide::editing {

enum class HighlightKind : std::uint8_t { Read = 2, Write = 3 };

struct Highlight {
  std::size_t start = 0; // byte offsets, end exclusive
  std::size_t end = 0;
  HighlightKind kind = HighlightKind::Read;
  friend bool operator==(const Highlight&, const Highlight&) = default;
};

// The occurrences in start order, one per span (a write wins over a read).
// `symbols`: the document's table for this very tree, or null (built here).
std::vector<Highlight> document_highlights(std::string_view text, const parser::Node& root, std::size_t offset,
                                           const semantic::SymbolTable* symbols = nullptr);

} // namespace vandrel::ide::editing
