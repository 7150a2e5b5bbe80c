// Reading a command's `arguments` array: the typed elements the commands
// take, and the file argument through the core's path gate.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace vandrel::server { struct CommandWorkspace; }

namespace vandrel::lsp {

// The element at `index` when it is a string.
std::optional<std::string> string_argument(const nlohmann::json& arguments, std::size_t index);
inline std::optional<std::string> first_string(const nlohmann::json& arguments) {
  return string_argument(arguments, 0);
}

// The canonical path the first argument names inside the workspace, or the
// gate's refusal ("Missing file path argument" when it is not a string).
base::Result<std::filesystem::path, std::string> gated_file(const server::CommandWorkspace& workspace,
                                                            const nlohmann::json& arguments);

} // namespace vandrel::lsp
