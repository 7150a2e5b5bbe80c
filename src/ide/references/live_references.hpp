// The live-fact step of find references: the entity under the cursor in
// the workspace's semantic facts, its recorded occurrences, and the
// cut-over that says whether they answer. The facts link uses to an entity
// only within a file, so a live answer never stands alone: it is merged
// with the index's sites of the other files. An occurrence counts only
// where the file's own resolution of that site agrees (the facts follow a
// bare name into another package; the scopes do not). No locks held here
// beyond the index's own read access while the facts are copied out.
#pragma once

#include "base/wire_location.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/navigation/live_cutover.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::ide::references {

struct LiveReferences {
  navigation::references_shadow::ReferencesCutoverDecision decision;
  // Live: the occurrences' sites, each narrowed to the name it spells, in
  // the reference index's order. Empty with a legacy fallback.
  std::vector<base::WireLocation> locations;
};

// None when the step does not apply: the declaration asked for, no index,
// an offset beyond 32 bits, a document without facts, or no single entity
// at the cursor. `legacy`: the sites the file's scopes and the index found,
// each site's own resolution checked against the key.
std::optional<LiveReferences> live_source_backed_reference_locations(const navigation::NavigationDocument& document,
                                                                     std::size_t offset,
                                                                     const navigation::NavigationServices& services,
                                                                     std::string_view key_name,
                                                                     bool include_declaration,
                                                                     const std::vector<base::WireLocation>& legacy);

} // namespace vandrel::ide::references
