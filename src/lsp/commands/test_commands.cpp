// The test commands on the core.
#include "lsp/commands/test_commands.hpp"

#include <nlohmann/json.hpp>

#include "lsp/commands/command_arguments.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/commands_json.hpp"
#include "lsp/protocol/errors.hpp"
#include "server/features/testing.hpp"

namespace vandrel::lsp {

namespace {

using nlohmann::json;

// Gives the same code and message as read_execute_command_params does for absent params, but its
// data never names the command. The two run commands use it when their first argument is not a
// string.
HandlerOutcome missing_params() {
  return HandlerOutcome::fail(JsonRpcError{-32602, "Missing parameters for executeCommand request",
                                           JsonBox(json{{"errorType", "executeCommand"}, {"originalError", "Missing params"}})});
}

HandlerOutcome live_run_outcome(const server::LiveTestRun& run) {
  using Outcome = server::LiveTestRun::Outcome;
  // A bad id or an unknown document is a successful response whose body carries the error, not a
  // JSON-RPC error. Any other outcome falls through to the results.
  if (run.outcome == Outcome::InvalidId) return HandlerOutcome::of(protocol::test_error_json("Invalid test ID"));
  if (run.outcome == Outcome::DocumentNotFound)
    return HandlerOutcome::of(protocol::test_error_json("Document not found"));
  return HandlerOutcome::of(protocol::test_results_json(run.results));
}

} // namespace

HandlerOutcome on_run_test(RequestContext& ctx, const json& arguments) {
  const auto id = first_string(arguments);
  if (!id) return missing_params();
  // The id is passed on whole; an id the core cannot use comes back as an outcome, which
  // live_run_outcome words.
  return live_run_outcome(server::run_test(ctx.core, *id, ctx.cancel));
}

HandlerOutcome on_run_test_file(RequestContext& ctx, const json& arguments) {
  const auto uri = first_string(arguments);
  if (!uri) return missing_params();
  return live_run_outcome(server::run_test_file(ctx.core, *uri, ctx.cancel));
}

HandlerOutcome on_run_subtest(RequestContext&, const json& arguments) {
  const auto name = first_string(arguments);
  // Only a missing name fails the request; a given name gets a normal response with an error body.
  if (!name) return HandlerOutcome::fail(invalid_params("Missing subtest name argument"));
  // A name alone names no file to run: say so rather than claim a run.
  return HandlerOutcome::of(protocol::test_error_json("Subtest '" + *name +
                                                      "' was not run: a subtest runs with its test file"));
}

HandlerOutcome handle_test_discovery_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  // Absent or null params give an empty list, whereas params that are present but lack a string
  // uri are refused below.
  if (params == nullptr || params->is_null()) return HandlerOutcome::of(json::array());
  const json* uri = nullptr;
  if (params->is_object()) {
    const auto doc = params->find("textDocument");
    if (doc != params->end() && doc->is_object()) {
      const auto u = doc->find("uri");
      // Points into the params that `args` owns, so it stays valid until the handler returns.
      if (u != doc->end() && u->is_string()) uri = &*u;
    }
  }
  // Every failed step above ends here: params that are an array, a textDocument that is not an
  // object, or a uri that is a number all leave the pointer null.
  if (uri == nullptr) return HandlerOutcome::fail(invalid_params("Missing required parameter: textDocument.uri"));
  return HandlerOutcome::of(protocol::test_items_box(server::discover_tests(ctx.core, uri->get_ref<const std::string&>())));
}

} // namespace vandrel::lsp
