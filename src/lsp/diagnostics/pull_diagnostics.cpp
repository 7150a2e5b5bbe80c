// Pulled diagnostics: collection, conversion and the two handlers.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/diagnostics/pull_diagnostics.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <thread>

#include "documents/parse_error_diagnostics.hpp"
#include "ide/diagnostics/dead_code.hpp"
#include "lsp/diagnostics/critic_service.hpp"
#include "lsp/diagnostics/native_diagnostics.hpp"
#include "lsp/diagnostics/result_id.hpp"
#include "lsp/diagnostics/syntax_only.hpp"
#include "lsp/server/lsp_server.hpp"
#include "semantic/scope/scope_issue.hpp"

namespace vandrel::lsp {

namespace dx = ide::diagnostics;

namespace {

protocol::Position pull_position(const documents::LspPosition& p) { return {p.line, p.character}; }

bool markup_opt_in(const LspServer& server) { return server.client_capabilities().diagnostic_markup_message_support; }

HandlerOutcome retrigger_pull() {
  JsonRpcError error{error_code::ServerCancelled, "Server cancelled the request", protocol::retrigger_request_data()};
  return HandlerOutcome::fail(std::move(error));
}

// Parse errors (placed and worded as every tier shows them) as pull records.
std::vector<protocol::LspDiagnostic> parse_error_records(const documents::DocumentSnapshot& doc, bool markup) {
  std::vector<protocol::LspDiagnostic> out;
  for (auto& d : documents::parse_error_diagnostics(doc.parse_errors, doc.text, doc.line_starts, &parse_error_hint)) {
    protocol::LspDiagnostic r;
    r.range = {pull_position(d.range.start), pull_position(d.range.end)};
    r.severity = d.severity;
    r.code = d.code;
    r.source = "vandrel";
    r.message = d.message;
    if (d.code) {
      protocol::DiagnosticData data;
      data.code = *d.code;
      data.category = protocol::diagnostic_category(*d.code, true);
      data.fixable = protocol::is_fixable_diagnostic(*d.code, true);
      if (markup) data.message_markup = "**" + *d.code + "**: " + d.message;
      r.data = std::move(data);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The native critic's findings as pull records: source "vandrel-critic",
// their own category, fixable when they carry a fix, and the suppression
// key and explanation an editor's quick fixes read.
std::vector<protocol::LspDiagnostic> native_critic_records(const std::vector<ide::critic::CriticFinding>& findings,
                                                           const documents::DocumentSnapshot& doc) {
  std::vector<std::size_t> offsets;
  for (const auto& f : findings) {
    offsets.push_back(std::min(f.range.start.byte, f.range.end.byte));
    offsets.push_back(std::max(f.range.start.byte, f.range.end.byte));
  }
  const auto positions = positions_of_offsets(offsets, doc.text, doc.line_starts);
  std::vector<protocol::LspDiagnostic> out;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const auto& f = findings[i];
    protocol::LspDiagnostic r;
    r.range = {pull_position(positions[2 * i]), pull_position(positions[2 * i + 1])};
    r.severity = ide::critic::critic_to_diagnostic_severity(f.severity);
    r.code = f.rule_id;
    r.source = "vandrel-critic";
    r.message = f.title;
    protocol::DiagnosticData data;
    data.code = f.rule_id;
    data.category = std::string(ide::critic::critic_category_name(f.category));
    data.fixable = f.fix.has_value();
    data.suppression_key = f.code;
    data.explanation = f.explanation;
    r.data = std::move(data);
    out.push_back(std::move(r));
  }
  return out;
}

void append(std::vector<protocol::LspDiagnostic>& to, std::vector<protocol::LspDiagnostic> more) {
  for (auto& d : more) to.push_back(std::move(d));
}

} // namespace

std::vector<protocol::LspDiagnostic> pull_records(const dx::DiagnosticList& list, PullStyle style,
                                                  const std::string& uri, std::string_view text,
                                                  const base::LineStartsCache& lines, bool markup) {
  std::vector<std::size_t> offsets;
  for (const auto& d : list) {
    offsets.push_back(std::min(d.range.start, d.range.end));
    offsets.push_back(std::max(d.range.start, d.range.end));
    for (const auto& r : d.related_information) {
      offsets.push_back(std::min(r.range.start, r.range.end));
      offsets.push_back(std::max(r.range.start, r.range.end));
    }
  }
  const auto positions = positions_of_offsets(offsets, text, lines);
  std::size_t next = 0;
  const auto take = [&]() -> protocol::Range {
    const auto& a = positions[next];
    const auto& b = positions[next + 1];
    next += 2;
    return {pull_position(a), pull_position(b)};
  };
  std::vector<protocol::LspDiagnostic> out;
  out.reserve(list.size());
  for (const auto& d : list) {
    protocol::LspDiagnostic r;
    r.range = take();
    r.severity = static_cast<int>(d.severity);
    r.code = d.code;
    r.source = style == PullStyle::Builtin ? std::string("vandrel") : protocol::pull_source(d.code);
    r.message = d.message;
    if (!d.tags.empty()) {
      r.tags.emplace();
      for (const auto tag : d.tags) r.tags->push_back(tag == dx::DiagnosticTag::Unnecessary ? 1 : 2);
    }
    if (!d.related_information.empty()) {
      r.related_information.emplace();
      for (const auto& info : d.related_information) r.related_information->push_back({uri, take(), info.message});
    }
    if (d.code) {
      protocol::DiagnosticData data;
      data.code = *d.code;
      data.category = protocol::diagnostic_category(*d.code, style == PullStyle::Collection);
      data.fixable = protocol::is_fixable_diagnostic(*d.code, style != PullStyle::Plain);
      for (const auto tag : d.tags) data.tags.push_back(tag == dx::DiagnosticTag::Unnecessary ? "Unnecessary" : "Deprecated");
      if (style == PullStyle::Collection && markup) data.message_markup = "**" + *d.code + "**: " + d.message;
      // Not sent: whether the index already holds the file decides whether
      // the dead-code pass saw the fact too, and the answer must not depend
      // on that. The folded codes stay on the record for code actions.
      r.data = std::move(data);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<protocol::LspDiagnostic> collect_pull_diagnostics(LspServer& server, const std::string& uri,
                                                              const documents::DocumentSnapshot& doc, bool markup) {
  std::vector<protocol::LspDiagnostic> items = parse_error_records(doc, markup);
  if (!doc.ast) return items;
  const config::ServerConfig settings = server.config->server_config();
  std::vector<semantic::ScopeIssue> scope_issues;
  dx::DiagnosticList list = native_diagnostic_list(server, uri, doc.text, *doc.ast, true, &scope_issues);
  dx::fold_same_facts(list);
  append(items, pull_records(list, PullStyle::Collection, uri, doc.text, doc.line_starts, markup));
  if (settings.critic_engine == config::CriticEngine::Native)
    append(items, native_critic_records(native_critic_findings(settings, doc.text, *doc.ast, &scope_issues), doc));
  else
    append(items, pull_records(builtin_critic_diagnostics(doc.text), PullStyle::Builtin, uri, doc.text,
                               doc.line_starts, markup));
  return items;
}

std::vector<protocol::LspDiagnostic> document_diagnostic_items(LspServer& server, const std::string& uri,
                                                               const documents::DocumentSnapshot& doc, bool markup,
                                                               CriticSide side, bool wait,
                                                               std::function<void()> on_ready) {
  std::vector<protocol::LspDiagnostic> items = collect_pull_diagnostics(server, uri, doc, markup);
  if (!doc.ast) return items;
  auto external = critic_service(server).external(server, uri, doc.text, side, wait, std::move(on_ready));
  append(items, pull_records(external.diagnostics, PullStyle::Plain, uri, doc.text, doc.line_starts, markup));
  return items;
}

HandlerOutcome handle_document_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const auto params = protocol::read_document_diagnostic_params(args.params.get());
  if (!params || params->uri.empty()) return HandlerOutcome::of(protocol::empty_full_report_box());
  const documents::SharedSnapshot doc = server.documents->snapshot(params->uri);
  if (!doc) return HandlerOutcome::of(protocol::empty_full_report_box());
  const bool markup = markup_opt_in(server);

  if (server.tuning.diagnostic_mode == DiagnosticMode::SyntaxOnly) {
    auto items = syntax_only_lsp_diagnostics(doc->parse_errors, doc->text, doc->line_starts);
    if (doc->superseded()) {
      spdlog::debug("[vandrel::runtime::diagnostics] Skipping stale syntax-only diagnostic (generation advanced "
                    "during computation) uri={} gen_at_snapshot={} current_gen={}",
                    params->uri, doc->generation_at, doc->generation->load());
      return retrigger_pull();
    }
    return HandlerOutcome::of(protocol::full_report_box(items, std::nullopt, markup));
  }

  const std::string result_id = diagnostic_result_id(doc->text);
  // The editor holds these very findings: nothing is computed or run.
  if (params->previous_result_id && *params->previous_result_id == result_id)
    return HandlerOutcome::of(protocol::unchanged_report_box(result_id));

  std::vector<protocol::LspDiagnostic> items =
      document_diagnostic_items(server, params->uri, *doc, markup, CriticSide::Pull, true);
  if (doc->superseded()) {
    spdlog::debug("[vandrel::runtime::diagnostics] Skipping stale document diagnostic (generation advanced during "
                  "computation) uri={} gen_at_snapshot={} current_gen={}",
                  params->uri, doc->generation_at, doc->generation->load());
    return retrigger_pull();
  }
  return HandlerOutcome::of(protocol::full_report_box(items, result_id, markup));
}

HandlerOutcome handle_workspace_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const auto previous = protocol::read_previous_result_ids(args.params.get());
  const bool markup = markup_opt_in(server);
  std::vector<protocol::WorkspaceDocumentReport> reports;
  const auto snapshots = server.documents->snapshots();
  // perlcritic for every changed document first, so the runs overlap (two
  // at a time) while the documents are gone through in turn.
  const config::ServerConfig settings = server.config->server_config();
  const bool perlcritic = settings.perlcritic_enabled && settings.critic_engine == config::CriticEngine::External;
  for (const auto& [key, doc] : snapshots) {
    if (!perlcritic || !doc || !doc->ast) continue;
    const std::string uri = critic_service(server).client_uri(key);
    const auto match = std::find_if(previous.begin(), previous.end(), [&](const auto& p) { return p.first == uri; });
    if (match != previous.end() && match->second == diagnostic_result_id(doc->text)) continue;
    (void)critic_service(server).external(server, uri, doc->text, CriticSide::Push, false);
  }
  std::size_t count = 0;
  for (const auto& [key, doc] : snapshots) {
    if (count++ % 8 == 0) std::this_thread::yield();
    if (!doc || !doc->ast) continue;
    protocol::WorkspaceDocumentReport report;
    // Reported, and matched, under the URI the editor opened it by.
    report.uri = critic_service(server).client_uri(key);
    report.version = doc->version;
    report.result_id = diagnostic_result_id(doc->text);
    const auto match =
        std::find_if(previous.begin(), previous.end(), [&](const auto& p) { return p.first == report.uri; });
    if (match != previous.end() && match->second == report.result_id) {
      // Unchanged text: the editor keeps its findings and nothing runs.
      if (doc->superseded()) continue;
      report.unchanged = true;
      reports.push_back(std::move(report));
      continue;
    }
    std::vector<semantic::ScopeIssue> scope_issues;
    dx::DiagnosticList list = native_diagnostic_list(server, report.uri, doc->text, *doc->ast, false, &scope_issues);
    for (auto& d : native_critic_diagnostics(
             native_critic_findings(server.config->server_config(), doc->text, *doc->ast, &scope_issues)))
      list.push_back(std::move(d));
    for (auto& d : critic_service(server).external(server, report.uri, doc->text, CriticSide::Push, true).diagnostics)
      list.push_back(std::move(d));
    for (auto& d : dead_code_list(server, report.uri, doc->text, *doc->ast)) list.push_back(std::move(d));
    dx::fold_same_facts(list);
    if (doc->superseded()) {
      spdlog::debug("[vandrel::runtime::diagnostics] Skipping stale workspace diagnostic (generation advanced during "
                    "computation) uri={} gen_at_snapshot={} current_gen={}",
                    key, doc->generation_at, doc->generation->load());
      continue;
    }
    // Parse errors first, as the document pull lists them.
    report.items = parse_error_records(*doc, false);
    for (auto& r : report.items)
      if (r.data) r.data->message_markup.reset();
    append(report.items, pull_records(list, PullStyle::Plain, report.uri, doc->text, doc->line_starts, markup));
    reports.push_back(std::move(report));
  }
  return HandlerOutcome::of(protocol::workspace_report_box(reports, markup));
}

} // namespace vandrel::lsp
