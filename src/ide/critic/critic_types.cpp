/*
 * Turns byte offsets into zero-based line and character positions, and critic severities into the
 * protocol's scale.
 */
#include "ide/critic/critic_types.hpp"

#include <algorithm>
#include <limits>

namespace vandrel::ide::critic {

CriticPosition position_for_byte_offset(std::string_view text, std::size_t offset) {
  const std::size_t o = std::min(offset, text.size());
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t line = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < o; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::uint64_t column = 0;
  // UTF-8 continuation bytes (10xxxxxx) are not counted: in `é=` the offset 3 gives column 2.
  for (std::size_t i = line_start; i < o; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return {o, static_cast<std::uint32_t>(std::min(line, kMax)), static_cast<std::uint32_t>(std::min(column, kMax))};
}

std::uint8_t critic_to_diagnostic_severity(std::uint8_t severity) {
  switch (severity) {
  case 5: return 1;
  case 4:
  case 3: return 2;
  case 2: return 3;
  // Severity 1 and values outside the scale end here.
  default: return 4;
  }
}

} // namespace vandrel::ide::critic
