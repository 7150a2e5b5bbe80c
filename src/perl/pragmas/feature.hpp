// Perl features: the known feature names with their aliases, the `:all` and
// default lists, the bundles of each Perl version, and `use feature` /
// `no feature` applied to a `PragmaState`. Every name handed out is a static
// text, so feature lists never own strings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel::perl {

struct PragmaState;

// The canonical name for a feature name (`postfix_deref` is `postderef_qq`,
// `builtin` is `module_true`); nothing for any other text. Case-sensitive.
std::optional<std::string_view> known_feature_name(std::string_view text);

// The 30 names of `:all`, in order.
std::span<const std::string_view> all_features();
// The 5 names on by default (also the bundle of every version below 5.10).
std::span<const std::string_view> default_features();
// The bundle that `use VERSION` / `use feature ':VERSION'` selects.
std::span<const std::string_view> feature_bundle(std::uint32_t major, std::uint32_t minor);

// `use feature ARGS` (enable) or `no feature ARGS`; true when the feature
// state counts as changed (the caller then records an entry).
bool apply_feature_state(PragmaState& state, std::span<const std::string> args, bool enable);

} // namespace vandrel::perl
