// The code-action request, its resolve step and the commands its actions
// carry (see code_action_handlers.hpp).
#include "lsp/code_actions/code_action_handlers.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/line_starts_cache.hpp"
#include "base/uri.hpp"
#include "config/store/config_store.hpp"
#include "lsp/code_actions/post_processing.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/diagnostic_explanation.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/session.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/core.hpp"
#include "server/features/code_actions.hpp"

namespace vandrel::lsp {

using nlohmann::json;
namespace ca = ide::code_actions;
namespace dx = ide::diagnostics;

namespace {

// Byte offsets and protocol positions of one document.
class ActionPlacer {
 public:
  explicit ActionPlacer(const documents::DocumentSnapshot& doc) : doc_(doc) {}
  json position(std::size_t offset) const {
    const auto p = doc_.line_starts.offset_to_position(doc_.text, std::min(offset, doc_.text.size()));
    return {{"line", p.line}, {"character", p.column}};
  }
  json range(std::size_t start, std::size_t end) const { return {{"start", position(start)}, {"end", position(end)}}; }
  std::size_t offset(std::uint32_t line, std::uint32_t character) const {
    return doc_.line_starts.position_to_offset(doc_.text, line, character);
  }

 private:
  const documents::DocumentSnapshot& doc_;
};

json action_edit_json(const std::string& uri, const ActionPlacer& placer, const std::vector<ca::TextEdit>& edits) {
  json list = json::array();
  for (const auto& e : edits) list.push_back({{"range", placer.range(e.start, e.end)}, {"newText", e.new_text}});
  return {{"changes", {{uri, list}}}};
}

json action_diagnostic_wire(const dx::Diagnostic& d, const ActionPlacer& placer) {
  std::string message = d.message;
  if (d.suggestion) message += "\nSuggestion: " + *d.suggestion;
  return {{"range", placer.range(d.range.start, d.range.end)},
          {"severity", static_cast<int>(d.severity)},
          {"code", d.code.value_or("")},
          {"source", "vandrel"},
          {"message", message}};
}

std::optional<std::uint32_t> action_wire_number(const json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    return n <= 0xFFFFFFFFu ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n)) : std::nullopt;
  }
  const auto n = v.get<std::int64_t>();
  if (n < 0 || n > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// An editor's diagnostic as a record: its range, string code and message
// required; an unknown severity reads as a warning.
std::optional<dx::Diagnostic> action_request_diagnostic(const json& v, const ActionPlacer& placer) {
  if (!v.is_object()) return std::nullopt;
  const json* sl = protocol::member_at(&v, {"range", "start", "line"});
  const json* sc = protocol::member_at(&v, {"range", "start", "character"});
  const json* el = protocol::member_at(&v, {"range", "end", "line"});
  const json* ec = protocol::member_at(&v, {"range", "end", "character"});
  if (!sl || !sc || !el || !ec) return std::nullopt;
  const auto a = action_wire_number(*sl), b = action_wire_number(*sc), c = action_wire_number(*el), d = action_wire_number(*ec);
  if (!a || !b || !c || !d) return std::nullopt;
  const auto code = v.find("code");
  const auto message = v.find("message");
  if (code == v.end() || !code->is_string() || message == v.end() || !message->is_string()) return std::nullopt;
  dx::Diagnostic out;
  out.range = {placer.offset(*a, *b), placer.offset(*c, *d)};
  if (out.range.end < out.range.start) std::swap(out.range.start, out.range.end);
  out.code = code->get<std::string>();
  out.message = message->get<std::string>();
  out.severity = dx::DiagnosticSeverity::Warning;
  if (const auto s = v.find("severity"); s != v.end() && s->is_number_integer()) {
    const auto n = s->get<std::int64_t>();
    if (n >= 1 && n <= 4) out.severity = static_cast<dx::DiagnosticSeverity>(n);
  }
  return out;
}

json explanation_action(const std::string& uri, const dx::Diagnostic& d, const ActionPlacer& placer) {
  const json wire = action_diagnostic_wire(d, placer);
  const std::vector<json> one = {wire};
  const auto explanation = protocol::diagnostic_explanation_payload_from_diagnostics("textDocument/codeAction", one);
  json receipt = {{"provider", "diagnostics"},
                  {"provider_action", "textDocument/codeAction"},
                  {"decision", "acted"},
                  {"reason", "diagnostic_explanation"},
                  {"fact_source", "provider_runtime"},
                  {"confidence", "low"},
                  {"freshness", "fresh"},
                  {"source_backed", false},
                  {"source_backed_state", "diagnostic_returned_by_live_provider"},
                  {"dynamic_boundary", explanation.dynamic_boundary},
                  {"fallback", "none"},
                  {"diagnostic_explanation_schema", "diagnostic_explanation.v1"},
                  {"diagnostic_explanation", explanation.payload},
                  {"user_message", explanation.user_message},
                  {"workspace_trust_report_command", "perl.workspaceTrustReport"},
                  {"claim_boundary",
                   "code action explains an existing diagnostic only; no new suppression, severity, or support-tier "
                   "promotion"}};
  const std::size_t colon = uri.find(':');
  json position = wire["range"]["start"];
  position["uri_scheme"] = colon == std::string::npos ? std::string("file") : uri.substr(0, colon);
  return {{"title", "Explain this diagnostic"},
          {"kind", "quickfix"},
          {"diagnostics", json::array({wire})},
          {"command",
           {{"title", "Explain this diagnostic"},
            {"command", "vandrel.explainDiagnostic"},
            {"arguments", json::array({{{"provider", "diagnostics"},
                                        {"request_receipt", receipt},
                                        {"request_position", position}}})}}}};
}

ActionEntry action_record_entry(const std::string& uri, const ca::CodeAction& a, const ActionPlacer& placer) {
  ActionEntry e;
  e.action = {{"title", a.title},
              {"kind", std::string(code_action_kind_wire(a.kind))},
              {"edit", action_edit_json(uri, placer, a.edits)}};
  e.preferred = a.is_preferred;
  if (!a.diagnostics.empty() && a.diagnostic_range)
    e.answers = a.diagnostics.front() + "|" + std::to_string(a.diagnostic_range->first) + "-" +
                std::to_string(a.diagnostic_range->second);
  else if (!a.diagnostics.empty() && a.kind == ca::CodeActionKind::QuickFix)
    e.answers = a.diagnostics.front();
  return e;
}

bool action_diagnostic_touches(const dx::Diagnostic& d, std::size_t start, std::size_t end) {
  if (start == end) return d.range.start <= start && start <= d.range.end;
  return d.range.start < end && start < d.range.end;
}

void finish_action_list(std::vector<ActionEntry>& list, RequestContext& ctx, const std::vector<std::string>& only) {
  enforce_code_action_tag_capabilities(list, ctx.capabilities().code_action_tag_support);
  retain_requested_code_action_kinds(list, only);
}

json action_list_json(const std::vector<ActionEntry>& list) {
  json out = json::array();
  for (const auto& e : list) out.push_back(e.action);
  return out;
}

bool client_takes_snippet_edits(RequestContext& ctx) {
  const auto& caps = ctx.capabilities();
  return caps.workspace_edit_document_changes && caps.workspace_edit_snippet_edit_support;
}

} // namespace

HandlerOutcome handle_code_action_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  if (!params) return HandlerOutcome::of(json::array());
  const json* uri_value = protocol::member_at(params, {"textDocument", "uri"});
  if (!uri_value || !uri_value->is_string()) return HandlerOutcome::fail(invalid_params("Missing required parameter: textDocument.uri"));
  const auto range = req_range(params);
  if (!range) return HandlerOutcome::fail(range.error());
  const std::string uri = uri_value->get<std::string>();
  std::vector<std::string> only;
  if (const json* o = protocol::member_at(params, {"context", "only"}); o && o->is_array())
    for (const auto& k : *o)
      if (k.is_string()) only.push_back(k.get<std::string>());

  const documents::SharedSnapshot doc = ctx.core.snapshot(uri);
  if (!doc) return HandlerOutcome::of(json::array());
  const ActionPlacer placer(*doc);
  std::vector<ActionEntry> list;

  if (!doc->ast) {
    // Without a tree only what the text shows: warnings may be turned on;
    // whether the file would still compile under strict is not known.
    if (doc->text.find("use warnings") == std::string::npos) {
      const auto place = server::code_action_pragma_place(doc->text, nullptr);
      const std::string text = std::string(place.needs_line_break ? "\n" : "") + "use warnings;\n";
      ActionEntry e;
      e.action = {{"title", "Add use warnings;"},
                  {"kind", "quickfix"},
                  {"edit", action_edit_json(uri, placer, {{place.offset, place.offset, text}})}};
      list.push_back(std::move(e));
      if (client_takes_snippet_edits(ctx)) convert_pragma_quickfix_edits_to_snippet_text_edits(list, uri, doc->version);
    }
    finish_action_list(list, ctx, only);
    return HandlerOutcome::of(action_list_json(list));
  }

  server::CodeActionQuery query;
  query.uri = uri;
  query.doc = doc;
  query.start = placer.offset(range->start.line, range->start.character);
  query.end = placer.offset(range->end.line, range->end.character);
  if (query.end < query.start) std::swap(query.start, query.end);
  if (const json* ds = protocol::member_at(params, {"context", "diagnostics"}); ds && ds->is_array())
    for (const auto& d : *ds)
      if (auto rec = action_request_diagnostic(d, placer)) query.request_diagnostics.push_back(std::move(*rec));
  const server::CodeActionAnswer found = ctx.core.code_actions(query);

  for (const auto& d : found.diagnostics)
    if (d.code && (*d.code == "PL701" || *d.code == "PL109") && action_diagnostic_touches(d, query.start, query.end))
      list.push_back({explanation_action(uri, d, placer), false, {}});
  for (const auto& a : found.actions.pragma) list.push_back(action_record_entry(uri, a, placer));
  for (const auto& a : found.actions.server) {
    ActionEntry e = action_record_entry(uri, a, placer);
    if (a.diagnostic_range && a.diagnostic_code) {
      for (const auto& d : found.diagnostics) {
        if (d.code == a.diagnostic_code && d.range.start == a.diagnostic_range->first &&
            d.range.end == a.diagnostic_range->second) {
          e.action["diagnostics"] = json::array({action_diagnostic_wire(d, placer)});
          break;
        }
      }
    }
    list.push_back(std::move(e));
  }
  for (const auto& a : found.actions.core) list.push_back(action_record_entry(uri, a, placer));
  for (const auto& a : found.actions.refactorings) list.push_back(action_record_entry(uri, a, placer));
  // A generated test is written through the editor as a new file: only for
  // an editor that applies edits and creates files.
  const auto& caps = ctx.capabilities();
  if (caps.apply_edit && caps.workspace_edit_document_changes && caps.workspace_edit_resource_create) {
    for (const auto& t : found.actions.tests) {
      ActionEntry e;
      e.action = {{"title", "Generate test for '" + t.name + "'"},
                  {"kind", "source"},
                  {"command",
                   {{"title", "Generate test"},
                    {"command", "perl.generateTest"},
                    {"arguments", json::array({{{"uri", uri}, {"name", t.name}, {"test", t.test_text}}})}}}};
      list.push_back(std::move(e));
    }
  }
  dedupe_code_actions(list);
  if (auto all = build_source_fix_all(list, uri)) list.push_back({std::move(*all), false, {}});
  if (client_takes_snippet_edits(ctx)) convert_pragma_quickfix_edits_to_snippet_text_edits(list, uri, doc->version);
  finish_action_list(list, ctx, only);
  return HandlerOutcome::of(action_list_json(list));
}

HandlerOutcome handle_code_action_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = args.params.get();
  if (!params) return HandlerOutcome::of(json(nullptr));
  json action = *params;
  if (action.is_object() && action.value("kind", json()) == "quickfix" && action.contains("data")) {
    const json* uri = protocol::member_at(&action, {"data", "uri"});
    const json* pragma = protocol::member_at(&action, {"data", "pragma"});
    if (uri && uri->is_string() && pragma && pragma->is_string()) {
      const std::string u = uri->get<std::string>();
      if (const documents::SharedSnapshot doc = ctx.core.snapshot(u)) {
        // The same place the request's pragma fixes use.
        const auto place = server::code_action_pragma_place(doc->text, doc->ast.get());
        const ActionPlacer placer(*doc);
        std::string text = pragma->get<std::string>() + "\n";
        if (place.needs_line_break) text = "\n" + text;
        action["edit"] = action_edit_json(u, placer, {{place.offset, place.offset, text}});
      }
    }
  }
  enforce_code_action_tags(action, ctx.capabilities().code_action_tag_support);
  return HandlerOutcome::of(action);
}

namespace {

HandlerOutcome action_command_refusal(std::string_view command, std::string_view text) {
  return HandlerOutcome::fail(command_failed(command, text));
}

// The workspace folder holding the document: the deepest one.
std::optional<std::filesystem::path> action_workspace_root(RequestContext& ctx, const std::filesystem::path& file) {
  std::optional<std::filesystem::path> best;
  for (const auto& folder : ctx.core.config()->workspace_folder_uris()) {
    const auto path = base::uri_to_fs_path(folder);
    if (!path) continue;
    const auto rel = file.lexically_relative(*path);
    if (rel.empty() || rel.native().starts_with("..")) continue;
    if (!best || path->native().size() > best->native().size()) best = *path;
  }
  return best;
}

} // namespace

HandlerOutcome generate_test_command(RequestContext& ctx, const json& arguments) {
  constexpr std::string_view kCommand = "perl.generateTest";
  const json* arg = arguments.is_array() && !arguments.empty() ? &arguments[0] : nullptr;
  if (!arg || !arg->is_object() || !arg->contains("uri") || !(*arg)["uri"].is_string() || !arg->contains("name") ||
      !(*arg)["name"].is_string() || !arg->contains("test") || !(*arg)["test"].is_string())
    return action_command_refusal(kCommand, "Missing argument: uri, name and test");
  std::string name = (*arg)["name"].get<std::string>();
  for (std::size_t p = name.find("::"); p != std::string::npos; p = name.find("::")) name.replace(p, 2, "_");
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
    return action_command_refusal(kCommand, "Invalid argument: the subroutine name cannot name a file");
  const auto& caps = ctx.capabilities();
  if (!caps.apply_edit || !caps.workspace_edit_document_changes || !caps.workspace_edit_resource_create)
    return action_command_refusal(kCommand, "the editor cannot create files through workspace edits");
  const auto file = base::uri_to_fs_path((*arg)["uri"].get<std::string>());
  if (!file) return action_command_refusal(kCommand, "Invalid argument: uri is not a file");
  const auto root = action_workspace_root(ctx, *file);
  if (!root) return action_command_refusal(kCommand, "the document is in no workspace folder");
  const std::filesystem::path target = *root / "t" / (name + ".t");
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) return action_command_refusal(kCommand, target.string() + " exists already");
  const auto target_uri = base::absolute_path_to_file_url(target);
  if (!target_uri) return action_command_refusal(kCommand, "the test file has no URI");
  const json edit = {
      {"documentChanges",
       json::array({{{"kind", "create"}, {"uri", *target_uri}, {"options", {{"overwrite", false}, {"ignoreIfExists", false}}}},
                    {{"textDocument", {{"uri", *target_uri}, {"version", nullptr}}},
                     {"edits", json::array({{{"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                        {"end", {{"line", 0}, {"character", 0}}}}},
                                             {"newText", (*arg)["test"]}}})}}})}};
  const json params = {{"label", "Generate test for '" + (*arg)["name"].get<std::string>() + "'"}, {"edit", edit}};
  auto sent = ctx.session.send_server_request("workspace/applyEdit", params, [](const ClientAnswer&) {});
  if (!sent) return action_command_refusal(kCommand, sent.error());
  return HandlerOutcome::of(json{{"uri", *target_uri}});
}

HandlerOutcome explain_diagnostic_command(RequestContext& ctx, const json& arguments) {
  constexpr std::string_view kCommand = "vandrel.explainDiagnostic";
  const json* arg = arguments.is_array() && !arguments.empty() ? &arguments[0] : nullptr;
  const json* receipt = arg ? protocol::member_at(arg, {"request_receipt"}) : nullptr;
  if (!receipt || !receipt->is_object()) return action_command_refusal(kCommand, "Missing argument: request_receipt");
  if (const auto m = receipt->find("user_message"); m != receipt->end() && m->is_string())
    show_message(ctx.server, 3, m->get<std::string>());
  return HandlerOutcome::of(*receipt);
}

} // namespace vandrel::lsp
