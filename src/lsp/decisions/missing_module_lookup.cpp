// "perl.explainMissingModuleLookup": replays one module lookup with the
// state the server holds now (the document's effective include roots, the
// open documents, the workspace folders) and explains its answer. Only a
// well-formed module name is looked for, and candidates are probed only
// under the include roots of the replayed lookup.
#include "base/text.hpp"
#include "lsp/decisions/decision_commands.hpp"

#include "base/uri.hpp"
#include "base/white_space.hpp"
#include "config/store/config_store.hpp"
#include "lsp/decisions/workspace_fingerprint.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/missing_module_lookup.hpp"
#include "lsp/server/lsp_server.hpp"
#include "server/core.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vandrel::lsp {

namespace {

namespace fs = std::filesystem;
using protocol::MissingModuleLookupRequest;

JsonRpcError invalid(std::string message) { return {error_code::InvalidParams, std::move(message), {}}; }

} // namespace

// The work goes in three stages: refuse a malformed request, rebuild the lookup's inputs from live
// state, then run the lookup and gather the facts around its answer. Bad arguments are errors; a
// lookup that finds nothing is still a normal answer.
HandlerOutcome explain_missing_module_lookup_command(RequestContext& ctx, const nlohmann::json& arguments) {
  if (!arguments.is_array() || arguments.empty())
    return HandlerOutcome::fail(invalid("Missing missing-module lookup argument"));
  auto decoded = protocol::read_missing_module_lookup_request(arguments[0]);
  if (auto* refusal = std::get_if<std::string>(&decoded)) return HandlerOutcome::fail(invalid(*refusal));
  MissingModuleLookupRequest& request = std::get<MissingModuleLookupRequest>(decoded);
  // Checked before any resolving, because the name is later turned into a relative file path.
  if (!ide::reports::is_lookup_module_name(request.module))
    return HandlerOutcome::fail(invalid("Invalid module name for missing-module lookup: " + request.module));

  LspServer& server = ctx.server;
  protocol::MissingModuleLookupFacts f;
  // The requested document: its text and the offset of the position.
  std::optional<std::string> text;
  // Stays empty unless the document is open and a position was given, and both the include context
  // and the filter on open documents depend on it.
  std::optional<std::size_t> offset;
  // A document that is not open is no error: the lookup goes on with its URI alone.
  if (request.uri)
    if (const auto doc = ctx.core.snapshot(*request.uri)) {
      f.document_open = true;
      text = doc->text;
      if (request.position)
        offset = doc->line_starts.position_to_offset_rope(doc->rope, request.position->line, request.position->character);
    }
  const auto context = server.config->effective_inc_context_for_doc(
      request.uri, text ? std::optional<std::string_view>(*text) : std::nullopt, offset);
  // Without a context there are no include roots to replay, which is reported as a result of its
  // own and not as a failure.
  if (!context) return HandlerOutcome::of(protocol::missing_module_lookup_no_root_json(request));

  const std::vector<std::string> folder_uris = server.config->workspace_folder_uris();
  std::vector<fs::path> roots;
  for (const auto& uri : folder_uris) {
    const std::string_view trimmed = base::trim(uri, base::unicode_white_space);
    if (!trimmed.empty() && trimmed.front() == '/') roots.emplace_back(std::string(trimmed));
    else if (auto path = base::uri_to_fs_path(trimmed)) roots.push_back(std::move(*path));
  }
  // Keeps the list from being empty, so the report counts at least one root and its class is never
  // `none`.
  if (roots.empty()) roots.push_back(context->workspace_root);

  std::vector<std::string> open_keys;
  // With a position, only open documents reachable from it may answer; without one, every open
  // document may.
  for (auto& key : ctx.core.open_document_keys())
    if (!offset || context->symbol_uri_reachable(key)) open_keys.push_back(std::move(key));

  f.outcome = perl::resolve_module_uri_with_effective_inc(request.module, open_keys, folder_uris, context->entries,
                                                          perl::resolution_budget_from_millis(context->resolution_timeout_ms));
  // Compared with the filtered keys the lookup was given, so a hit on disk is told apart from one
  // among the open documents.
  f.resolved_from_open_document =
      f.outcome.status == perl::ModuleUriResolution::Status::Found &&
      std::find(open_keys.begin(), open_keys.end(), f.outcome.uri) != open_keys.end();
  f.expected_relative_path = ide::reports::expected_relative_path(request.module);
  f.roots = ide::reports::lookup_roots(*context, f.expected_relative_path, roots);
  f.root = path_text(context->workspace_root);
  f.folder_uri = context->folder_uri;
  f.workspace_root_count = roots.size();
  std::vector<std::string> root_texts;
  for (const auto& r : roots) root_texts.push_back(path_text(r));
  auto fingerprint = workspace_root_fingerprint(std::move(root_texts));
  f.workspace_root_class = std::move(fingerprint.root_class);
  f.workspace_root_hash = std::move(fingerprint.hash);
  // Counts the documents left after the reachability filter, which may be fewer than the editor
  // has open.
  f.open_document_uri_count = open_keys.size();
  f.resolution_timeout_ms = context->resolution_timeout_ms;
  f.use_perl5lib = context->use_perl5lib;
  f.use_system_inc = context->use_system_inc;
  f.dot_or_workspace_root_caveat = ide::reports::dot_or_workspace_root_caveat(*context);
  // The configuration is asked first, and the environment is consulted only when it allows
  // PERL5LIB.
  f.perl5lib_policy = !context->use_perl5lib                            ? "disabled_by_workspace_config"
                      : ctx.core.environment().raw("PERL5LIB").has_value() ? "enabled_from_environment"
                                                                            : "enabled_but_environment_empty";
  // Moved last, since the module name and URI are read from the request up to here.
  f.request = std::move(request);
  return HandlerOutcome::of(protocol::missing_module_lookup_json(f));
}

} // namespace vandrel::lsp
