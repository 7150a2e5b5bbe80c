// The command table and the `workspace/executeCommand` handler over it.
#include "lsp/commands/command_table.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "lsp/code_actions/code_action_commands.hpp"
#include "lsp/commands/file_commands.hpp"
#include "lsp/commands/reference_commands.hpp"
#include "lsp/decisions/decision_commands.hpp"
#include "lsp/commands/test_commands.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/rename/refactor_commands.hpp"

namespace vandrel::lsp {

namespace {

using nlohmann::json;

// Not offered to editors: the debug commands start nothing with no debug
// adapter; the editor's own commands are the editor's to register.
constexpr CommandRow hidden(std::string_view name, CommandHandler* handler) { return {name, handler, false}; }
// Runs perl, prove or perlcritic and waits for it.
constexpr CommandRow child(std::string_view name, CommandHandler* handler) { return {name, handler, true, true}; }

constexpr auto kCommands = std::to_array<CommandRow>({
    child("perl.runTests", &on_run_tests),
    child("perl.runFile", &on_run_file),
    child("perl.runTestSub", &on_run_test_sub),
    child("perl.runCritic", &on_run_critic),
    child("perl.runTest", &on_run_test),
    child("perl.runTestFile", &on_run_test_file),
    {"perl.runSubtest", &on_run_subtest},
    {"perl.goToTest", &on_go_to_test},
    {"perl.goToImplementation", &on_go_to_implementation},
    hidden("perl.debugFile", &on_debug_file),
    hidden("perl.debugTest", &on_debug_test),
    hidden("perl.debugTests", &on_debug_tests),
    {"perl.explainProviderDecision", &explain_provider_decision_command},
    {"perl.workspaceTrustReport", &workspace_trust_report_command},
    {"perl.explainMissingModuleLookup", &explain_missing_module_lookup_command},
    {"perl.previewSafeDelete", &preview_safe_delete_command},
    {"perl.safeDeleteSymbol", &safe_delete_symbol_command},
    {"perl.previewPackageRename", &preview_package_rename_command},
    // Carried by the references lens and owned by the editor. Never
    // advertised: a client registers every advertised name as its own
    // command, and VS Code's already exists. Answered for an editor that
    // forwards lens commands to the server instead of running them.
    hidden("editor.action.findReferences", &on_find_references),
    // Carried by code actions.
    {"perl.generateTest", &generate_test_command},
    {"vandrel.explainDiagnostic", &explain_diagnostic_command},
});

// The order editors have always seen the commands listed in; a row named
// here is listed at its place, any other advertised row after these.
constexpr std::string_view kListOrder[] = {
    "perl.runTests",           "perl.runFile",         "perl.runTestSub",
    "perl.runCritic",          "perl.runTest",         "perl.runTestFile",
    "perl.runSubtest",         "perl.debugFile",       "perl.debugTest",
    "perl.goToTest",           "perl.goToImplementation", "perl.explainProviderDecision",
    "perl.workspaceTrustReport", "perl.previewSafeDelete", "perl.safeDeleteSymbol",
    "perl.previewPackageRename", "perl.explainMissingModuleLookup",
};

json error_data(std::string_view command, std::string_view original) {
  json data = {{"errorType", "executeCommand"}, {"originalError", original}};
  if (!command.empty()) data["command"] = command;
  return data;
}

} // namespace

std::span<const CommandRow> command_table() { return kCommands; }

const CommandRow* find_command(std::string_view name) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const CommandRow& r) { return r.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

bool command_starts_child(const json* params) {
  if (params == nullptr || !params->is_object()) return false;
  const auto command = params->find("command");
  if (command == params->end() || !command->is_string()) return false;
  const CommandRow* row = find_command(command->get_ref<const std::string&>());
  return row != nullptr && row->starts_child;
}

std::vector<std::string> advertised_command_names() {
  std::vector<std::string> names;
  for (std::string_view name : kListOrder) {
    const CommandRow* row = find_command(name);
    if (row != nullptr && row->advertised) names.emplace_back(name);
  }
  for (const auto& row : kCommands) {
    if (!row.advertised) continue;
    if (std::find(std::begin(kListOrder), std::end(kListOrder), row.name) == std::end(kListOrder))
      names.emplace_back(row.name);
  }
  return names;
}

JsonRpcError command_failed(std::string_view command, std::string_view text) {
  // The texts are the engines' own; their wording picks the code.
  std::int32_t code = -32603;
  if (text.find("Missing") != std::string_view::npos || text.find("argument") != std::string_view::npos)
    code = -32602;
  else if (text.find("Unknown command") != std::string_view::npos)
    code = -32601;
  return JsonRpcError{code, "Execute command failed: " + std::string(text), JsonBox(error_data(command, text))};
}

std::variant<ExecuteCommandParams, JsonRpcError> read_execute_command_params(const json* params) {
  if (params == nullptr || params->is_null())
    return JsonRpcError{-32602, "Missing parameters for executeCommand request", JsonBox(error_data({}, "Missing params"))};
  const auto command = params->is_object() ? params->find("command") : params->end();
  if (!params->is_object() || command == params->end() || !command->is_string())
    return JsonRpcError{-32602, "Missing required parameter: command", {}};
  const std::string& name = command->get_ref<const std::string&>();
  const auto arguments = params->find("arguments");
  if (arguments == params->end()) {
    return JsonRpcError{-32602, "Missing required 'arguments' field in executeCommand request",
                        JsonBox(error_data(name, "Missing 'arguments' field"))};
  }
  // Arguments that are not an array count as none.
  static const json kNoArguments = json::array();
  return ExecuteCommandParams{name, arguments->is_array() ? &*arguments : &kNoArguments};
}

HandlerOutcome handle_execute_command_dispatch(RequestContext& ctx, HandlerArgs args) {
  auto read = read_execute_command_params(args.params.get());
  if (auto* refusal = std::get_if<JsonRpcError>(&read)) return HandlerOutcome::fail(std::move(*refusal));
  const ExecuteCommandParams& request = std::get<ExecuteCommandParams>(read);
  const CommandRow* row = find_command(request.name);
  if (row == nullptr) return HandlerOutcome::fail(JsonRpcError{-32601, "Unknown command: " + request.name, {}});
  HandlerOutcome outcome = row->handler(ctx, *request.arguments);
  // A cancel that came while the command ran has killed its child: what it
  // answered is that cut-short run, which the editor no longer wants.
  if (ctx.cancel.is_cancelled()) return HandlerOutcome::fail(JsonRpcError{-32800, "Request cancelled", {}});
  return outcome;
}

} // namespace vandrel::lsp
