// The commands of `workspace/executeCommand`: one table, name to handler.
// A command is executable exactly when it has a row, and advertised in
// `executeCommandProvider.commands` exactly when its row says so (in the
// fixed order of the advertised list, then the other rows in table order).
// A handler gets the request's `arguments` array (possibly empty) and
// answers as any route handler does; `command_failed` turns an engine's
// refusal text into the request's error.
// Immutable; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

using CommandHandler = HandlerOutcome(RequestContext& ctx, const nlohmann::json& arguments);

struct CommandRow {
  std::string_view name;
  CommandHandler* handler = nullptr;
  // Listed in the capability; an executable command that no editor should
  // offer (one that only answers that it is not available) is not.
  bool advertised = true;
  // May start a child process and wait for it (up to its deadline): such a
  // request runs beside the reads, never in one of their slots.
  bool starts_child = false;
};

std::span<const CommandRow> command_table();
const CommandRow* find_command(std::string_view name);
// Whether the executeCommand request with these params names a command
// whose row starts a child; false for params that name none.
bool command_starts_child(const nlohmann::json* params);
// The names `executeCommandProvider.commands` lists.
std::vector<std::string> advertised_command_names();

// The error of a command that refused with `text`: "Execute command failed:
// <text>", -32602 when the text speaks of something "Missing" or of an
// "argument", -32601 for "Unknown command", else -32603; its data names the
// command, "executeCommand" and the text.
JsonRpcError command_failed(std::string_view command, std::string_view text);

// The command an executeCommand request names and its arguments (a
// non-array counts as none), or why its params are refused: -32602 for
// params that are missing, not an object, without a string "command" or
// without "arguments" (whatever the command is called).
struct ExecuteCommandParams {
  std::string name;
  const nlohmann::json* arguments = nullptr; // into the params, or a shared empty array
};
std::variant<ExecuteCommandParams, JsonRpcError> read_execute_command_params(const nlohmann::json* params);

// The route handler of `workspace/executeCommand`: validates the params and
// runs the command's row.
HandlerFunction handle_execute_command_dispatch;

} // namespace vandrel::lsp
