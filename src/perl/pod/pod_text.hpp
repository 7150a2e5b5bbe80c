// Small text helpers shared by the POD reader and the POD renderer.
#pragma once

#include <string_view>

namespace vandrel::perl {

// `text` without the Unicode white space at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace vandrel::perl
