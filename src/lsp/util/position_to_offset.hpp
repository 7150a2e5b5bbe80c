// Protocol position (line, UTF-16 column) to byte offset on plain text, for
// callers that hold only a string and no line index. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::lsp {

// Present when the position names a character boundary or the end of the
// text; a column past its line or a line past the last gives nothing.
std::optional<std::size_t> position_to_offset(std::string_view text, std::uint32_t line, std::uint32_t character);

} // namespace vandrel::lsp
