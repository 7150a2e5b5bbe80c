// Per-line engine of the native formatter.
#include "ide/format/line_formatter.hpp"

namespace vandrel::ide::format {

// Until the line shapes are built every line is kept as it is.
std::optional<std::string> format_simple_line(std::string_view, const NativeFormatStyle&) {
  return std::nullopt;
}

} // namespace vandrel::ide::format
