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

json critic_answer_json(const ide::commands::CriticCommandAnswer& answer) {
  using Analyzer = ide::commands::CriticCommandAnswer::Analyzer;
  json violations = json::array();
  for (const auto& v : answer.violations) {
    violations.push_back({{"column", std::uint64_t{v.range.start.column} + 1},
                          {"description", v.description},
                          {"explanation", v.explanation},
                          {"file", v.file},
                          {"line", std::uint64_t{v.range.start.line} + 1},
                          {"policy", v.policy},
                          {"severity", v.severity}});
  }
  json out = {{"analyzerUsed", answer.analyzer == Analyzer::External  ? "external"
                               : answer.analyzer == Analyzer::Builtin ? "builtin"
                                                                      : "none"},
              {"status", answer.error ? "error" : "success"},
              {"violationCount", answer.error ? 0 : violations.size()},
              {"violations", answer.error ? json::array() : std::move(violations)}};
  if (answer.error) out["error"] = *answer.error;
  return out;
}

json debug_unavailable_json(const std::filesystem::path& file) {
  return {{"error", "Debugging support coming soon"},
          {"output", "Debug mode not yet implemented for " + display_path(file)},
          {"success", false}};
}

} // namespace vandrel::lsp::protocol
