// The `use` and `no` statements of the known pragmas applied to the live
// state of the pragma walk, with the rules for strict categories and warning
// categories. Each directive appends an entry with the resulting state when
// it counts as a change.
#pragma once

#include "base/byte_span.hpp"
#include "perl/pragmas/pragma_map.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {

struct PragmaState;

// Appends an entry over `span` holding a copy of `state`.
void push_state(base::ByteSpan span, const PragmaState& state, std::vector<PragmaEntry>& entries);

// Without arguments all three strict flags take `value`; otherwise the items
// `vars`, `subs` and `refs` set their flag and other items are ignored.
void set_strict_categories(PragmaState& state, std::span<const std::string> args, bool value);
// `use warnings LIST`: on, and the named categories are no longer off (all of
// them without arguments).
void enable_warnings_categories(std::span<const std::string> args, PragmaState& state);
// `no warnings LIST`: without arguments warnings go off; otherwise each new
// category is recorded as off, up to `kMaxDisabledWarnings`.
void disable_warnings_categories(std::span<const std::string> args, PragmaState& state);

// `use MODULE ARGS` at `span` (module compared exactly; a version number is
// `use VERSION`). Unknown modules leave the state alone and add no entry.
void apply_use_directive(base::ByteSpan span, std::string_view module, std::span<const std::string> args,
                         PragmaState& state, std::vector<PragmaEntry>& entries);
// `no MODULE ARGS` at `span`.
void apply_no_directive(base::ByteSpan span, std::string_view module, std::span<const std::string> args,
                        PragmaState& state, std::vector<PragmaEntry>& entries);

} // namespace vandrel::perl
