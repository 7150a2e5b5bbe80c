// Findings placed in their text: byte offsets to protocol positions (UTF-16
// columns), many at a time. Pure.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "server/features/sync.hpp"

namespace vandrel::base { class LineStartsCache; }

namespace vandrel::lsp {

// Protocol positions of byte offsets of one text, in the given order.
std::vector<server::LspPosition> positions_of_offsets(const std::vector<std::size_t>& offsets,
                                                         std::string_view text, const base::LineStartsCache& lines);

} // namespace vandrel::lsp
