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

json test_results_json(const std::vector<ide::testing::TestResult>& results) {
  using ide::testing::TestStatus;
  json out = json::array();
  for (const auto& r : results) {
    const char* status = r.status == TestStatus::Passed    ? "passed"
                         : r.status == TestStatus::Failed  ? "failed"
                         : r.status == TestStatus::Skipped ? "skipped"
                                                           : "errored";
    out.push_back({{"duration", r.duration_ms ? json(*r.duration_ms) : json(nullptr)},
                   {"message", r.message ? json(*r.message) : json(nullptr)},
                   {"status", status},
                   {"testId", r.name}});
  }
  return {{"results", std::move(out)}, {"status", "success"}};
}

json test_error_json(std::string_view message) { return {{"message", message}, {"status", "error"}}; }

namespace {

json position_json(const base::LineCol& at) { return {{"character", at.column}, {"line", at.line}}; }

json test_item_json(const ide::testing::TestItem& item, bool with_children) {
  using ide::testing::TestKind;
  json children = json::array();
  if (with_children)
    for (const auto& child : item.children) children.push_back(test_item_json(child, false));
  return {{"children", std::move(children)},
          {"id", item.id},
          {"kind", item.kind == TestKind::File ? "file" : item.kind == TestKind::Suite ? "suite" : "test"},
          {"label", item.label},
          {"range", {{"end", position_json(item.end)}, {"start", position_json(item.start)}}},
          {"uri", item.uri}};
}

} // namespace

json test_items_json(const std::vector<ide::testing::TestItem>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(test_item_json(item, true));
  return out;
}

json debug_unavailable_json(const std::filesystem::path& file) {
  return {{"error", "Debugging support coming soon"},
          {"output", "Debug mode not yet implemented for " + display_path(file)},
          {"success", false}};
}

} // namespace vandrel::lsp::protocol
