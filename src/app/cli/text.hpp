// Small text helpers of the front end: ASCII lower-casing. Pure functions.
// Trimming is base/text.hpp's.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::app {

// Lower-cases the ASCII letters A to Z only.
std::string ascii_lower(std::string_view text);

} // namespace vandrel::app
