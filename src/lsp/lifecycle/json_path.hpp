// Lenient reading of client JSON: a member path counts only when every step
// is an object holding the next key; a boolean only when it is JSON true.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <string_view>

namespace vandrel::lsp::lifecycle {

const nlohmann::json* json_at(const nlohmann::json& root, std::initializer_list<std::string_view> path);
bool json_true_at(const nlohmann::json& root, std::initializer_list<std::string_view> path);

} // namespace vandrel::lsp::lifecycle
