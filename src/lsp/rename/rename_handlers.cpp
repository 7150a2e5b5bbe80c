// Rename handlers; see rename_handlers.hpp. Bad params are -32602 errors
// with the position reader's texts; a refused new name -32602; a workspace
// rename the index cannot back -32803; a decided refusal an empty edit.
#include "lsp/rename/rename_handlers.hpp"

#include <nlohmann/json.hpp>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/navigation.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/core.hpp"
#include "server/features/rename.hpp"

namespace vandrel::lsp {

namespace {

using nlohmann::json;
using ide::rename::RenameStatus;

constexpr std::int32_t kRequestFailed = -32803;

json wire_range(const base::WireRange& r) {
  return json{{"start", {{"line", r.start.line}, {"character", r.start.character}}},
              {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}

// The document and position every rename request starts from.
base::Result<server::PositionQuery, JsonRpcError> rename_position(const json* params) {
  const auto p = protocol::read_text_document_position(params);
  if (!p.uri) return base::Err(invalid_params(protocol::kMissingUriMessage));
  if (!p.position) return base::Err(p.position.error());
  return server::PositionQuery{*p.uri, p.version, p.position.value()};
}

json workspace_edit(const ide::rename::RenameOutcome& outcome, const std::map<std::string, std::int32_t>& versions,
                    bool document_changes) {
  if (document_changes) {
    json list = json::array();
    for (const auto& f : outcome.files) {
      json edits = json::array();
      for (const auto& e : f.edits) edits.push_back({{"range", wire_range(e.range)}, {"newText", e.new_text}});
      const auto v = versions.find(f.uri);
      list.push_back({{"textDocument", {{"uri", f.uri}, {"version", v == versions.end() ? json(nullptr) : json(v->second)}}},
                      {"edits", std::move(edits)}});
    }
    return json{{"documentChanges", std::move(list)}};
  }
  json changes = json::object();
  for (const auto& f : outcome.files) {
    json edits = json::array();
    for (const auto& e : f.edits) edits.push_back({{"range", wire_range(e.range)}, {"newText", e.new_text}});
    changes[f.uri] = std::move(edits);
  }
  return json{{"changes", std::move(changes)}};
}

void record_rename(RequestContext& ctx, const server::PositionQuery& at, const ide::rename::RenameOutcome& o) {
  const std::size_t count = o.edit_count();
  json r{{"provider", "rename"},
         {"provider_action", "textDocument/rename"},
         {"uri", at.uri},
         {"line", at.position.line},
         {"character", at.position.character},
         {"decision", count != 0 ? "acted" : "fallback"},
         {"reason", o.reason},
         {"edit_count", count},
         {"file_count", o.files.size()},
         {"symbol", o.reason == "blocked_context" || o.symbol.empty() ? json(nullptr) : json(o.symbol)}};
  std::string fallback = "none";
  switch (o.status) {
  case RenameStatus::Edits: fallback = "none"; break;
  case RenameStatus::Ambiguous: fallback = "ambiguous_identity"; break;
  case RenameStatus::IndexNotReady: fallback = "workspace_index"; break;
  default: fallback = "no_edit"; break;
  }
  r["fallback_state"] = fallback;
  if (!o.message.empty()) r["message"] = o.message;
  ctx.server.provider_decisions->record("rename", JsonBox(std::move(r)));
}

// The `files` of a file-operation params object, as (old, new) pairs;
// none when the list is missing.
std::optional<std::vector<std::pair<std::string, std::string>>> renamed_files(const JsonBox& params) {
  if (!params || !(*params).is_object()) return std::nullopt;
  const auto files = (*params).find("files");
  if (files == (*params).end() || !files->is_array()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : *files) {
    if (!f.is_object()) continue;
    const auto o = f.find("oldUri"), n = f.find("newUri");
    if (o == f.end() || n == f.end() || !o->is_string() || !n->is_string()) continue;
    out.emplace_back(o->get<std::string>(), n->get<std::string>());
  }
  return out;
}

} // namespace

HandlerOutcome handle_prepare_rename_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params ? &*args.params : nullptr;
  if (!params) return HandlerOutcome::of(json(nullptr));
  auto at = rename_position(params);
  if (!at) return HandlerOutcome::fail(std::move(at.error()));
  auto found = from_feature(ctx.core.prepare_rename(at.value()));
  if (!found) return HandlerOutcome::fail(std::move(found.error()));
  if (!found.value()) return HandlerOutcome::of(json(nullptr));
  return HandlerOutcome::of(
      json{{"range", wire_range(found.value()->range)}, {"placeholder", found.value()->placeholder}});
}

HandlerOutcome handle_rename_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params ? &*args.params : nullptr;
  if (!params || !params->is_object()) return HandlerOutcome::fail(invalid_params("Invalid params: expected an object"));
  auto at = rename_position(params);
  if (!at) return HandlerOutcome::fail(std::move(at.error()));
  const auto name = params->find("newName");
  if (name == params->end() || !name->is_string())
    return HandlerOutcome::fail(invalid_params("Missing required parameter: newName"));
  auto planned = from_feature(ctx.core.rename({at.value(), name->get<std::string>()}, ctx.cancel));
  if (!planned) return HandlerOutcome::fail(std::move(planned.error()));
  if (!planned.value()) return HandlerOutcome::of(json(nullptr));
  const server::RenameAnswer& answer = *planned.value();
  const auto& o = answer.outcome;
  record_rename(ctx, at.value(), o);
  switch (o.status) {
  case RenameStatus::Edits:
    return HandlerOutcome::of(
        workspace_edit(o, answer.versions, ctx.capabilities().workspace_edit_document_changes));
  case RenameStatus::NoSymbol: return HandlerOutcome::of(json(nullptr));
  case RenameStatus::Refused: return HandlerOutcome::of(json{{"changes", json::object()}});
  case RenameStatus::InvalidTarget:
  case RenameStatus::Ambiguous: return HandlerOutcome::fail(invalid_params(o.message));
  case RenameStatus::IndexNotReady: return HandlerOutcome::fail(JsonRpcError{kRequestFailed, o.message, {}});
  }
  return HandlerOutcome::of(json(nullptr));
}

HandlerOutcome handle_will_rename_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  const auto files = renamed_files(args.params);
  if (!files) return HandlerOutcome::of(json{{"changes", json::object()}});
  const auto plan = ctx.core.plan_file_renames(*files);
  for (const auto& warning : plan.warnings) show_message(ctx.server, 2, warning);
  json changes = json::object();
  for (const auto& [uri, edits] : plan.changes) {
    json list = json::array();
    for (const auto& e : edits)
      list.push_back({{"range", wire_range(base::WireRange{{e.line, 0}, {e.line, e.end_character}})},
                      {"newText", e.new_text}});
    changes[uri] = std::move(list);
  }
  return HandlerOutcome::of(json{{"changes", std::move(changes)}});
}

HandlerOutcome handle_did_rename_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  const auto files = renamed_files(args.params);
  if (!files) return HandlerOutcome::none();
  ctx.core.files_renamed(*files);
  refresh_all(ctx.server, "Failed to refresh client after file renames");
  return HandlerOutcome::none();
}

} // namespace vandrel::lsp
