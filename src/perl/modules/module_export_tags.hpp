// The export tags of a few core modules whose members completion, monikers
// and the scope analyser need without loading the module.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vandrel::perl {

// The names that `use MODULE ':tag'` imports, for the known rows; the tag
// may carry one leading `:`. Module and tag compare case-sensitively.
std::optional<std::span<const std::string_view>> resolve_known_export_tag(std::string_view module,
                                                                          std::string_view tag);

} // namespace vandrel::perl
