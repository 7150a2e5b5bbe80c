// Writing the workspace commands' answers.
#include "lsp/protocol/commands_json.hpp"

#include <nlohmann/json.hpp>

#include "ide/commands/path_gate.hpp"

namespace vandrel::lsp::protocol {

using nlohmann::json;
using ide::commands::display_path;

json go_to_test_json(const ide::commands::GoToTestAnswer& answer) {
  if (answer.found) return {{"found", true}, {"module", answer.module}, {"path", display_path(answer.path)}};
  json candidates = json::array();
  for (const auto& c : answer.candidates) candidates.push_back(display_path(c));
  return {{"candidates", std::move(candidates)}, {"found", false}};
}

json module_lookup_json(const std::optional<ide::commands::ModuleLookupAnswer>& answer) {
  if (!answer) return {{"found", false}};
  return {{"found", true}, {"module", answer->module}, {"path", display_path(answer->path)}};
}

json command_run_json(const ide::commands::CommandRunResult& result) {
  json out = {{"error", result.error ? json(*result.error) : json(nullptr)},
              {"output", result.output},
              {"success", result.success}};
  if (!result.extra_key.empty()) out[result.extra_key] = result.extra_value;
  return out;
}

json debug_unavailable_json(const std::filesystem::path& file) {
  return {{"error", "Debugging support coming soon"},
          {"output", "Debug mode not yet implemented for " + display_path(file)},
          {"success", false}};
}

} // namespace vandrel::lsp::protocol
