// `use builtin LIST` and `no builtin LIST` applied to a `PragmaState`: the
// imported names are kept as written, without checking them against the
// functions the builtin namespace really has.
#pragma once

#include <span>
#include <string>

namespace vandrel::perl {

struct PragmaState;

// Appends each named function not imported yet, in order.
void apply_builtin_imports(PragmaState& state, std::span<const std::string> args);
// Without arguments removes every import; otherwise the named ones.
void remove_builtin_imports(PragmaState& state, std::span<const std::string> args);

} // namespace vandrel::perl
