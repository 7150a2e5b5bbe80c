// Small text helpers of the front end: Unicode white-space trimming and ASCII
// lower-casing. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::app {

// Removes Unicode White_Space characters from both ends.
std::string_view trim_white_space(std::string_view text);
// Lower-cases the ASCII letters A to Z only.
std::string ascii_lower(std::string_view text);

} // namespace vandrel::app
