// The one list helper the compatibility reports share: names listed once, in
// order of first occurrence.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::compat {

// Appends `value` unless an equal string (byte for byte) is already listed.
inline void push_unique(std::vector<std::string>& list, std::string_view value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

} // namespace vandrel::ide::compat
