// Readers of single settings values, shared by the settings readers: each
// returns a value only when the JSON has exactly the accepted kind.
// Internal to the configuration boundary (includes the full JSON header).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp::settings_json {

// The member `key` of `object` when `object` is a JSON object holding it.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member when it is itself a JSON object.
inline const nlohmann::json* object_member(const nlohmann::json& object, std::string_view key) {
  const auto* m = member(object, key);
  return (m != nullptr && m->is_object()) ? m : nullptr;
}

inline std::optional<bool> boolean(const nlohmann::json* v) {
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A non-negative integer written without sign, fraction or exponent.
inline std::optional<std::uint64_t> unsigned_integer(const nlohmann::json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

inline std::optional<double> number(const nlohmann::json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

inline std::optional<std::string> string(const nlohmann::json* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The string elements of an array, unchanged and in order.
inline std::optional<std::vector<std::string>> raw_string_list(const nlohmann::json* v) {
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

} // namespace vandrel::lsp::settings_json
