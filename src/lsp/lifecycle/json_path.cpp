// Lenient member-path lookups over client JSON.
#include "lsp/lifecycle/json_path.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {

// Follows a key path through client JSON without throwing on odd shapes, handing back a pointer
// into the caller's document, which must outlive it; an empty path yields the root itself.
const nlohmann::json* json_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const nlohmann::json* v = &root;
  for (const auto key : path) {
    if (!v->is_object()) return nullptr;
    const auto it = v->find(key);
    if (it == v->end()) return nullptr;
    v = &*it;
  }
  return v;
}

// A missing path, null, 1 or the string "true" all read as false.
bool json_true_at(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const auto* v = json_at(root, path);
  return v && v->is_boolean() && v->get<bool>();
}

} // namespace vandrel::lsp::lifecycle
