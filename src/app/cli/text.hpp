// Small text helpers of the front end: Unicode white-space trimming, ASCII
// lower-casing and lossy UTF-8 conversion. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::app {

// Removes Unicode White_Space characters from both ends.
std::string_view trim_white_space(std::string_view text);
// Lower-cases the ASCII letters A to Z only.
std::string ascii_lower(std::string_view text);
// Replaces each malformed UTF-8 sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

} // namespace vandrel::app
