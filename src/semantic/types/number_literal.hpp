// Which number literals are floating point.
#pragma once

#include <string_view>

namespace vandrel::semantic::types {

// A decimal literal with ".", "e" or "E". A literal with a 0x, 0b or 0o
// prefix is an integer whatever its digits (0x1E, 0xfe).
bool is_float_literal(std::string_view text);

} // namespace vandrel::semantic::types
