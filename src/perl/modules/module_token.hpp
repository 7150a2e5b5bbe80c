// Module-name tokens inside a line of source: recognising one at an offset,
// finding the standalone occurrences of a given name (not glued to a longer
// name) and replacing them. Offsets are bytes into UTF-8 text.
#pragma once

#include "base/byte_span.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::perl {

// The module name (segments joined by `::` or `'`) that begins exactly at
// `start`. A name ending in a separator, or a separator followed by anything
// but a letter or `_`, yields none rather than a shorter name.
std::optional<base::ByteSpan> parse_module_token(std::string_view text, std::size_t start);

// True when text[start, end) is not glued to a longer name on either side:
// an identifier character or `:` glues; a `'` glues only where it acts as an
// old package separator (an identifier character on its far side).
bool has_standalone_module_token_boundaries(std::string_view text, std::size_t start, std::size_t end);

// The standalone occurrences of one module name in one text, left to right,
// never overlapping. The iterator views both texts; they must outlive it.
class ModuleTokenRangeIter {
public:
  ModuleTokenRangeIter(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  std::optional<base::ByteSpan> next();

private:
  std::string_view text_;
  std::string_view needle_;
  std::size_t resume_ = 0;
  bool exhausted_ = false;
};

struct ModuleTokenReplacement {
  std::string text;
  bool replaced = false;
};

// Every standalone occurrence of `old_name` replaced by `new_name`.
ModuleTokenReplacement replace_module_token(std::string_view text, std::string_view old_name,
                                            std::string_view new_name);

} // namespace vandrel::perl
