// The file commands on the core.
#include "lsp/commands/file_commands.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp/commands/command_arguments.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/commands_json.hpp"
#include "lsp/protocol/errors.hpp"
#include "server/features/commands.hpp"

namespace vandrel::lsp {

namespace {

using nlohmann::json;

// Runs `answer` on the gated file of the first argument; the gate's refusal
// is the command's error.
template <class Answer>
HandlerOutcome on_gated_file(RequestContext& ctx, std::string_view command, const json& arguments, Answer answer) {
  // One workspace value serves both the gate and the answer, so the path is checked and used
  // against the same workspace.
  const auto workspace = server::command_workspace(ctx.core);
  auto file = gated_file(workspace, arguments);
  // `answer` is called only past this point, so the lambdas below can take `file` as a path the
  // gate has accepted. The error code follows from the refusal's wording: "Missing file path
  // argument" becomes -32602, a text with none of the known words -32603.
  if (!file) return HandlerOutcome::fail(command_failed(command, file.error()));
  return answer(workspace, file.value());
}

// No debug adapter is built in: these start nothing and say so.
HandlerOutcome debug_unavailable(RequestContext& ctx, std::string_view command, const json& arguments) {
  // The path still goes through the gate, so a refused file gets the gate's error and only an
  // accepted one the unavailable answer.
  return on_gated_file(ctx, command, arguments, [](const auto&, const auto& file) {
    return HandlerOutcome::of(protocol::debug_unavailable_json(file));
  });
}

} // namespace

// A run's answer, or the command's error when it could not be prepared.
HandlerOutcome run_outcome(std::string_view command, const server::RunAnswer& answer) {
  // Only a run that could not be prepared is a request error here; whatever a prepared run
  // produced is written as a normal result.
  if (!answer) return HandlerOutcome::fail(command_failed(command, answer.error()));
  return HandlerOutcome::of(protocol::command_run_json(answer.value()));
}

HandlerOutcome on_run_file(RequestContext& ctx, const json& arguments) {
  return on_gated_file(ctx, "perl.runFile", arguments, [&](const auto& workspace, const auto& file) {
    return run_outcome("perl.runFile", server::run_file(ctx.core, workspace, file, ctx.cancel));
  });
}

HandlerOutcome on_run_test_sub(RequestContext& ctx, const json& arguments) {
  return on_gated_file(ctx, "perl.runTestSub", arguments, [&](const auto& workspace, const auto& file) {
    // The arguments are [file, subroutine]. The gate has already run, so when both are bad the
    // editor hears about the file first.
    const auto subroutine = string_argument(arguments, 1);
    if (!subroutine) return HandlerOutcome::fail(command_failed("perl.runTestSub", "Missing subroutine name argument"));
    return run_outcome("perl.runTestSub", server::run_test_sub(ctx.core, workspace, file, *subroutine, ctx.cancel));
  });
}

HandlerOutcome on_run_tests(RequestContext& ctx, const json& arguments) {
  return on_gated_file(ctx, "perl.runTests", arguments, [&](const auto& workspace, const auto& file) {
    // run_tests hands back a plain answer with no error side, so it skips run_outcome and the
    // gate's refusal is the one failure this command reports itself.
    return HandlerOutcome::of(protocol::command_run_json(server::run_tests(ctx.core, workspace, file, ctx.cancel)));
  });
}

HandlerOutcome on_run_critic(RequestContext& ctx, const json& arguments) {
  const auto workspace = server::command_workspace(ctx.core);
  // This command does not use on_gated_file: the optional argument goes to the core as it is,
  // nullopt included, and the core decides what a missing file means. Its refusal comes back as
  // the error below.
  auto answer = server::run_critic(ctx.core, workspace, first_string(arguments), ctx.cancel);
  if (!answer) return HandlerOutcome::fail(command_failed("perl.runCritic", answer.error()));
  return HandlerOutcome::of(protocol::critic_answer_json(answer.value()));
}

HandlerOutcome on_go_to_implementation(RequestContext& ctx, const json& arguments) {
  return on_gated_file(ctx, "perl.goToImplementation", arguments, [](const auto& workspace, const auto& file) {
    return HandlerOutcome::of(protocol::module_lookup_json(server::go_to_implementation(workspace, file)));
  });
}

HandlerOutcome on_go_to_test(RequestContext& ctx, const json& arguments) {
  return on_gated_file(ctx, "perl.goToTest", arguments, [](const auto& workspace, const auto& file) {
    return HandlerOutcome::of(protocol::go_to_test_json(server::go_to_test(workspace, file)));
  });
}

HandlerOutcome on_debug_file(RequestContext& ctx, const json& arguments) {
  // Tested ahead of the gate so that the message names the command. It is also answered without
  // command_failed, so it carries no "Execute command failed: " prefix, while a refusal from the
  // gate does.
  if (!first_string(arguments))
    return HandlerOutcome::fail(invalid_params("Missing file path argument for perl.debugFile"));
  return debug_unavailable(ctx, "perl.debugFile", arguments);
}

HandlerOutcome on_debug_test(RequestContext& ctx, const json& arguments) {
  const auto id = first_string(arguments);
  // An id that is not a string must stop here, since the split below dereferences it.
  if (!id) return HandlerOutcome::fail(invalid_params("Missing test ID argument"));
  // A test id names its file before the first "::".
  const auto file_part = id->substr(0, id->find("::"));
  // The gate reads element 0 of an array, so the file part is wrapped in a new one. The id
  // "t/a.t::adds" passes on "t/a.t"; an id without "::" passes on whole, because find gives npos
  // and substr then takes everything.
  return debug_unavailable(ctx, "perl.debugTest", json::array({file_part}));
}

HandlerOutcome on_debug_tests(RequestContext& ctx, const json& arguments) {
  // There is no argument test of its own here: a missing file is reported by the gate, through
  // command_failed.
  return debug_unavailable(ctx, "perl.debugTests", arguments);
}

} // namespace vandrel::lsp
