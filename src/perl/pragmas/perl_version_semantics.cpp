// `use VERSION`: never switches strictness or warnings off, and leaves the
// `signatures` flag clear (that flag records `use feature 'signatures'` only).
#include "perl/pragmas/perl_version_semantics.hpp"

#include "perl/pragmas/feature.hpp"
#include "perl/pragmas/pragma_state.hpp"

#include <algorithm>

namespace vandrel::perl {

void enable_effective_version_semantics(PragmaState& state, std::uint32_t major, std::uint32_t minor) {
  const bool modern = major > 5;
  if (modern || (major == 5 && minor >= 12)) {
    state.strict_vars = true;
    state.strict_subs = true;
    state.strict_refs = true;
  }
  if (modern || (major == 5 && minor > 34)) state.warnings = true;
  const auto bundle = feature_bundle(major, minor);
  state.features.assign(bundle.begin(), bundle.end());
  state.unicode_strings = std::find(bundle.begin(), bundle.end(), "unicode_strings") != bundle.end();
  state.signatures = false;
}

} // namespace vandrel::perl
