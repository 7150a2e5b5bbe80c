// `PragmaTracker`: builds the pragma map of a parsed file in one pass over its
// statements and bodies. Pragmas are lexically scoped: one seen inside a
// block, subroutine, loop or package block ends with it.
#pragma once

#include "perl/pragmas/pragma_map.hpp"

namespace vandrel::parser {
class Node;
}

namespace vandrel::perl {

class PragmaTracker {
public:
  // The map of the tree under `root` (normally the parser's `Program`).
  // Never fails: unknown modules and malformed arguments simply add nothing.
  static PragmaMap build(const parser::Node& root);
};

} // namespace vandrel::perl
