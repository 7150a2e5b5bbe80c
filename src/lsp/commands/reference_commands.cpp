// The references lens's command on the core, through the references
// request's own handler so that both answer the same sites.
#include "lsp/commands/reference_commands.hpp"

#include <nlohmann/json.hpp>

#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/navigation.hpp"

namespace vandrel::lsp {

HandlerOutcome on_find_references(RequestContext& ctx, const nlohmann::json& arguments) {
  constexpr std::string_view name = "editor.action.findReferences";
  // The size is tested before each element is read, and both refusals say "Missing", which
  // command_failed turns into -32602.
  if (arguments.size() < 1 || !arguments[0].is_string())
    return HandlerOutcome::fail(command_failed(name, "Missing document URI argument"));
  if (arguments.size() < 2 || !arguments[1].is_object())
    return HandlerOutcome::fail(command_failed(name, "Missing position argument"));
  // Rebuilds the params of a `textDocument/references` request, so the shared reader checks the
  // line and character; above, the position is only known to be an object.
  const nlohmann::json params = {{"textDocument", {{"uri", arguments[0]}}},
                                 {"position", arguments[1]},
                                 {"context", {{"includeDeclaration", true}}}};
  auto query = protocol::read_references_query(&params);
  if (!query) return HandlerOutcome::fail(std::move(query.error()));
  // Two levels are unpacked: an error is a refusal of the params, while a value holding no query
  // is answered with an empty list.
  if (!query.value()) return HandlerOutcome::of(nlohmann::json::array());
  auto found = on_references(ctx, *query.value());
  if (!found) return HandlerOutcome::fail(std::move(found.error()));
  return HandlerOutcome::of(protocol::to_json(found.value()));
}

} // namespace vandrel::lsp
