// The machine-readable feature document printed by --features-json.
#pragma once

#include "app/features/feature_catalog.hpp"

#include <string>

namespace vandrel::app {

// Compact JSON, keys in byte order; reports the program's own version.
std::string features_json(FeatureProfile profile);

} // namespace vandrel::app
