// How far two texts agree from the start and from the end: what an edit
// left alone, found a block at a time so a keystroke in a large text costs
// little more than its bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace vandrel::base {

// The length of the common start of `a` and `b`, at most `limit` bytes
// (`limit` no more than either size).
std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t limit);
// The length of the common end of `a` and `b`, at most `limit` bytes.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit);

} // namespace vandrel::base
