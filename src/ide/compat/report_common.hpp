// What the compatibility reports share: the classifications both give a
// profile setting, and names listed once, in order of first occurrence.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::compat {

// A setting honoured only in part; one safe to leave unapplied (it changes
// no result); one only the external tool applies.
inline constexpr std::string_view kApproximated = "approximated";
inline constexpr std::string_view kUnsupportedSafe = "unsupported_safe";
inline constexpr std::string_view kExternalOnly = "external_only";

// Appends `value` unless an equal string (byte for byte) is already listed.
inline void push_unique(std::vector<std::string>& list, std::string_view value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

} // namespace vandrel::ide::compat
