// The identifier-like word (with at most one sigil) at a protocol position
// of a text: what definition and references look up when no richer fact
// answers. Syntax-free and pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::workspace {

// `line` is 0-based; `character` counts UTF-16 code units. Absent on a line
// past the end, an empty line, or a position not on (or just after) a word.
std::optional<std::string> token_under_cursor(std::string_view text, std::uint32_t line, std::uint32_t character);

} // namespace vandrel::workspace
