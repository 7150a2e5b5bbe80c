// The effect of `use VERSION` on a `PragmaState`: strictness from 5.12,
// warnings from 5.35, and the version's feature bundle in place of the
// enabled features.
#pragma once

#include <cstdint>

namespace vandrel::perl {

struct PragmaState;

void enable_effective_version_semantics(PragmaState& state, std::uint32_t major, std::uint32_t minor);

} // namespace vandrel::perl
