// Small text helpers the extractors share.
#pragma once

#include "base/text.hpp"
#include "workspace/walk/index_text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace::extract {

using detail::is_ascii_alpha;
using detail::is_ascii_digit;
using detail::split_unicode_white_space;

// The content of a `qw` text (any delimiter, the closer at the very end).
std::optional<std::string_view> qw_content(std::string_view s);
bool is_sigil(char c);

} // namespace vandrel::workspace::extract
