// Readable gtest output for the position types: "(line 1, col 2)".
#pragma once

#include <ostream>

#include "base/position.hpp"

namespace vandrel::base {

inline void PrintTo(const LineCol& lc, std::ostream* os) {
  *os << "(line " << lc.line << ", col " << lc.column << ")";
}

} // namespace vandrel::base
