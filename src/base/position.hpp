// Position values shared by every layer: a byte offset together with its
// zero-based line and column, and the (line, column) pair the UTF-16
// conversions return. Columns count UTF-16 code units unless a type says bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vandrel::base {

// A location filled from a line index: `byte` into the UTF-8 text, and the
// zero-based line and column (UTF-16 code units from the line's start).
struct Position {
  std::size_t byte = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend constexpr bool operator==(const Position&, const Position&) = default;
};

// Result of an offset-to-position conversion: zero-based line (narrowed to
// 32 bits) and column in UTF-16 code units.
struct LineCol {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend constexpr bool operator==(const LineCol&, const LineCol&) = default;
};

} // namespace vandrel::base
