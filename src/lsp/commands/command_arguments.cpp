// Decoding command arguments.
#include "lsp/commands/command_arguments.hpp"

#include <nlohmann/json.hpp>

#include "server/features/commands.hpp"

namespace vandrel::lsp {

std::optional<std::string> string_argument(const nlohmann::json& arguments, std::size_t index) {
  // The size test comes before the indexing because reading a const json array past its end is
  // undefined behaviour. With ["a.pm"] and index 1, the test 1 >= 1 stops it and the answer is
  // nullopt.
  if (!arguments.is_array() || index >= arguments.size() || !arguments[index].is_string()) return std::nullopt;
  return arguments[index].get<std::string>();
}

base::Result<std::filesystem::path, std::string> gated_file(const server::CommandWorkspace& workspace,
                                                            const nlohmann::json& arguments) {
  const auto argument = first_string(arguments);
  // This text contains "Missing", so a caller that passes it to command_failed answers -32602.
  if (!argument) return base::Err(std::string(server::kMissingFilePathArgument));
  return server::command_file(workspace, *argument);
}

} // namespace vandrel::lsp
