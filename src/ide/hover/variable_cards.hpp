// Cards of Perl's special variables, compile-time constants and the
// interpreter's canonical scalars, looked up by the exact name written in
// the source (sigil included). Static tables; no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::hover {

std::optional<std::string> get_special_variable_hover(std::string_view name);

} // namespace vandrel::ide::hover
