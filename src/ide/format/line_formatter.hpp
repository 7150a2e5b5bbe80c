// The native formatter's per-line engine: re-spaces one line of Perl whose
// shape it fully recognises, or refuses it. Stateless and thread-safe.
#pragma once

#include "ide/format/native_format_style.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::format {

// `line` is one source line without its break. Returns the replacement for
// the whole line (it may span several lines, never ends with a line feed),
// or nothing: the line is to be kept as it is.
std::optional<std::string> format_simple_line(std::string_view line, const NativeFormatStyle& style);

} // namespace vandrel::ide::format
