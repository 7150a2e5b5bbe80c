// The two commands code actions carry: "perl.generateTest" writes the
// generated test to t/NAME.t of the document's workspace folder through the
// editor (created, never overwritten); "vandrel.explainDiagnostic" answers
// the explanation's receipt and shows its message. They run on the blocking
// pool and hold no lock.
#include "lsp/code_actions/code_action_commands.hpp"
#include "lsp/commands/command_table.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/code_actions_json.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/session.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/core.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

// Turns the test and explanation code actions into results for the client. For a generated test,
// both the resolve path and the command settle the document's URI first, then obtain the test
// text, then derive the target file from the stem in the argument. Resolving gives nullopt when
// the action cannot be read or the document or test is not found, so its caller can try another
// kind of action; the command reports a failure with a reason instead. Explaining a diagnostic
// needs no document, as it works only on the receipt in its arguments.
std::optional<JsonBox> resolve_generated_test(RequestContext& ctx, const nlohmann::json& action, bool tag_support) {
  const auto test = protocol::read_test_to_resolve(action);
  if (!test) return std::nullopt;
  const auto uri = test->document_key ? server::code_action_document_uri(*test->document_key)
                                      : std::optional<std::string>(test->uri);
  const auto found = uri ? server::generated_test(ctx.core, *uri, test->name) : std::nullopt;
  if (!found) return std::nullopt;
  const auto argument = protocol::generate_test_argument(*uri, test->name, found->test_text);
  if (!argument) return std::nullopt;
  const auto target = server::generated_test_uri(ctx.core, *uri, argument.value().stem);
  return protocol::resolved_test_action(action, argument.value(),
                                        target ? std::optional<std::string>(target.value()) : std::nullopt, tag_support);
}

// Runs its checks before anything is sent, so a failure up to that point leaves the editor
// untouched.
HandlerOutcome generate_test_command(RequestContext& ctx, const nlohmann::json& arguments) {
  constexpr std::string_view kCommand = "perl.generateTest";
  auto arg = protocol::read_generate_test_argument(arguments);
  if (!arg) return HandlerOutcome::fail(command_failed(kCommand, arg.error()));
  // A document key takes precedence over a URI in the argument, and the resolved URI is stored
  // back because the later steps read it from there.
  if (arg.value().document_key) {
    auto uri = server::code_action_document_uri(*arg.value().document_key);
    if (!uri) return HandlerOutcome::fail(command_failed(kCommand, "the document is no longer known"));
    arg.value().uri = std::move(*uri);
  }
  const auto& caps = ctx.capabilities();
  // All three are needed: the file is created by a resource operation, which travels in the
  // document changes of an applied edit.
  if (!caps.apply_edit || !caps.workspace_edit_document_changes || !caps.workspace_edit_resource_create)
    return HandlerOutcome::fail(command_failed(kCommand, "the editor cannot create files through workspace edits"));
  if (!arg.value().test) {
    // Sent by name only: the test of the document as it is now.
    const auto found = server::generated_test(ctx.core, arg.value().uri, arg.value().name);
    if (!found)
      return HandlerOutcome::fail(
          command_failed(kCommand, "the open document has no subroutine '" + arg.value().name + "'"));
    arg.value().test = found->test_text;
  }
  // The target depends on the stem as well as the document, and its URI serves both the edit and
  // the reply.
  const auto target = server::generated_test_uri(ctx.core, arg.value().uri, arg.value().stem);
  if (!target) return HandlerOutcome::fail(command_failed(kCommand, target.error()));
  const auto edit = protocol::generate_test_edit(arg.value(), target.value());
  // The callback ignores the client's answer, so the success below means the request was sent, not
  // that the file exists.
  auto sent = ctx.session.send_server_request("workspace/applyEdit", edit, [](const ClientAnswer&) {});
  if (!sent) return HandlerOutcome::fail(command_failed(kCommand, sent.error()));
  return HandlerOutcome::of(nlohmann::json{{"uri", target.value()}});
}

HandlerOutcome explain_diagnostic_command(RequestContext& ctx, const nlohmann::json& arguments) {
  // Only the first argument is read; anything but a non-empty array leaves the pointer null.
  const nlohmann::json* arg = arguments.is_array() && !arguments.empty() ? &arguments[0] : nullptr;
  const nlohmann::json* receipt = protocol::member(arg, "request_receipt");
  if (!receipt || !receipt->is_object())
    return HandlerOutcome::fail(command_failed("vandrel.explainDiagnostic", "Missing argument: request_receipt"));
  // The message is optional: without a readable one nothing is shown, and the receipt is still
  // answered whole.
  if (const auto m = protocol::read_string(protocol::member(receipt, "user_message"))) show_message(ctx.server, 3, *m);
  return HandlerOutcome::of(*receipt);
}

} // namespace vandrel::lsp
