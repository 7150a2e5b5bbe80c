// Pulled diagnostics: the core's findings as pull records, and the two
// handlers.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/diagnostics/pull_diagnostics.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

#include "lsp/diagnostics/positions.hpp"
#include "lsp/diagnostics/publication_text.hpp"
#include "lsp/diagnostics/settled_publication.hpp"
#include "lsp/diagnostics/syntax_only.hpp"
#include "lsp/server/lsp_server.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

namespace dx = ide::diagnostics;

namespace {

protocol::Position pull_position(const documents::LspPosition& p) { return {p.line, p.character}; }

// Every range a list names (each finding's, then its related places', in
// that order), placed with one pass over the text and handed out in turn.
class PlacedRanges {
public:
  PlacedRanges(const dx::DiagnosticList& list, std::string_view text, const base::LineStartsCache& lines) {
    std::vector<std::size_t> offsets;
    offsets.reserve(2 * list.size());
    for (const auto& d : list) {
      offsets.push_back(std::min(d.range.start, d.range.end));
      offsets.push_back(std::max(d.range.start, d.range.end));
      for (const auto& r : d.related_information) {
        offsets.push_back(std::min(r.range.start, r.range.end));
        offsets.push_back(std::max(r.range.start, r.range.end));
      }
    }
    positions_ = positions_of_offsets(offsets, text, lines);
  }

  protocol::Range next() {
    const auto& a = positions_[next_];
    const auto& b = positions_[next_ + 1];
    next_ += 2;
    return {pull_position(a), pull_position(b)};
  }

private:
  std::vector<server::LspPosition> positions_;
  std::size_t next_ = 0;
};

bool markup_opt_in(const LspServer& server) { return server.client_capabilities().diagnostic_markup_message_support; }

HandlerOutcome retrigger_pull() {
  JsonRpcError error{error_code::ServerCancelled, "Server cancelled the request", protocol::retrigger_request_data()};
  return HandlerOutcome::fail(std::move(error));
}

// A pull cancelled while perlcritic ran (the editor's cancel, or `exit`).
HandlerOutcome cancelled_pull() { return HandlerOutcome::fail({error_code::RequestCancelled, "Request cancelled", {}}); }

// Parse errors (placed and worded as every tier shows them) as pull records.
std::vector<protocol::LspDiagnostic> parse_error_records(const std::vector<documents::StoreDiagnostic>& errors,
                                                         bool markup) {
  std::vector<protocol::LspDiagnostic> out;
  for (const auto& d : errors) {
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
  PlacedRanges ranges(list, text, lines);
  const auto take = [&] { return ranges.next(); };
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

std::vector<protocol::LspDiagnostic> document_diagnostic_items(const server::DocumentFindings& findings,
                                                               const std::string& uri, bool markup) {
  const documents::DocumentSnapshot& doc = *findings.doc;
  std::vector<protocol::LspDiagnostic> items = parse_error_records(findings.parse_errors, markup);
  if (!doc.ast) return items;
  append(items, pull_records(findings.native_list(), PullStyle::Collection, uri, doc.text, doc.line_starts, markup));
  append(items, native_critic_records(findings.native_critic, doc));
  append(items, pull_records(findings.builtin_critic, PullStyle::Builtin, uri, doc.text, doc.line_starts, markup));
  append(items, pull_records(findings.external, PullStyle::Plain, uri, doc.text, doc.line_starts, markup));
  return items;
}

namespace {

// A finding's fields that decide its text besides its range, in one
// string: equal keys, equal text around the range.
void finding_key(const dx::Diagnostic& d, std::string& key) {
  key.clear();
  key += static_cast<char>(d.severity);
  const auto size = [&key](std::size_t n) {
    const auto value = static_cast<std::uint32_t>(n);
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  size(d.tags.size());
  for (const auto tag : d.tags) key += static_cast<char>(tag);
  if (d.code) {
    key += '\1';
    size(d.code->size());
    key += *d.code;
  } else {
    key += '\0';
  }
  key += d.message;
}

// Whether `key` is `finding_key` of `d`, read in place: most findings of
// a set are those of the last, and their keys are not made again.
bool is_key_of(const dx::Diagnostic& d, std::string_view key) {
  const std::size_t code_size = d.code ? sizeof(std::uint32_t) + d.code->size() : 0;
  const std::size_t tags_at = 1 + sizeof(std::uint32_t);
  const std::size_t code_at = tags_at + d.tags.size();
  if (key.size() != code_at + 1 + code_size + d.message.size()) return false;
  if (key.substr(key.size() - d.message.size()) != d.message) return false;
  if (key[0] != static_cast<char>(d.severity)) return false;
  std::uint32_t count = 0;
  std::memcpy(&count, key.data() + 1, sizeof count);
  if (count != d.tags.size()) return false;
  for (std::size_t i = 0; i < d.tags.size(); ++i)
    if (key[tags_at + i] != static_cast<char>(d.tags[i])) return false;
  if (key[code_at] != (d.code ? '\1' : '\0')) return false;
  if (!d.code) return true;
  std::memcpy(&count, key.data() + code_at + 1, sizeof count);
  return count == d.code->size() && key.substr(code_at + 1 + sizeof count, d.code->size()) == *d.code;
}

// The finding of `last` after `from` that reads as `d`, among the next
// few: an edit adds, drops or changes a few findings, and the others keep
// their order.
constexpr std::size_t kMatchWindow = 8;
std::optional<std::size_t> match(const PublishedFindings& last, std::size_t from, const dx::Diagnostic& d) {
  const std::string_view keys = last.keys;
  for (std::size_t j = from; j < last.items.size() && j < from + kMatchWindow; ++j) {
    const auto& item = last.items[j];
    if (item.reusable && is_key_of(d, keys.substr(item.key_at, item.key_size))) return j;
  }
  return std::nullopt;
}

} // namespace

std::shared_ptr<const std::string> document_publication_text(const server::DocumentFindings& findings, const std::string& uri,
                                      std::int32_t version, const PublishedFindings* last,
                                      std::shared_ptr<const PublishedFindings>* written) {
  const documents::DocumentSnapshot& doc = *findings.doc;
  PublicationText out(findings.parse_errors.size() + findings.native_list().size() + findings.native_critic.size() +
                      findings.builtin_critic.size() + findings.external.size());
  for (const auto& r : parse_error_records(findings.parse_errors, false)) out.item(r);
  if (!doc.ast) {
    if (written) written->reset();
    return std::make_shared<const std::string>(std::move(out).finish(uri, version));
  }
  // The provider's findings, placed all at once as `pull_records` places
  // them, then written without a record each.
  PlacedRanges ranges(findings.native_list(), doc.text, doc.line_starts);
  const auto take = [&] { return ranges.next(); };
  std::vector<protocol::Range> related;
  auto next = written ? std::make_shared<PublishedFindings>() : nullptr;
  if (next) {
    next->items.reserve(findings.native_list().size());
    if (last) next->keys.reserve(last->keys.size());
  }
  std::string key;
  std::size_t from = 0;
  for (const auto& d : findings.native_list()) {
    const protocol::Range range = take();
    related.clear();
    for (std::size_t i = 0; i < d.related_information.size(); ++i) related.push_back(take());
    const bool reusable = d.related_information.empty();
    const auto same = reusable && last ? match(*last, from, d) : std::nullopt;
    if (reusable && next && !same) finding_key(d, key);
    if (same) {
      const auto& earlier = last->items[*same];
      const auto& pieces = earlier.pieces;
      const std::string_view text = *last->text;
      if (earlier.range == range)
        out.finding_copied(text, pieces);
      else
        out.finding_again(text.substr(pieces.head_at, pieces.head_size), range,
                          text.substr(pieces.tail_at, pieces.tail_size));
      from = *same + 1;
    } else {
      out.finding(d, range, related, uri);
    }
    if (!next) continue;
    PublishedFindings::Item item;
    item.reusable = reusable;
    item.pieces = out.last_finding();
    item.range = range;
    if (reusable) {
      // A finding read as one of the last set has that one's key.
      const std::string_view its_key =
          same ? std::string_view(last->keys).substr(last->items[*same].key_at, last->items[*same].key_size)
               : std::string_view(key);
      item.key_at = static_cast<std::uint32_t>(next->keys.size());
      item.key_size = static_cast<std::uint32_t>(its_key.size());
      next->keys += its_key;
    }
    next->items.push_back(item);
  }
  for (const auto& r : native_critic_records(findings.native_critic, doc)) out.item(r);
  for (const auto& r : pull_records(findings.builtin_critic, PullStyle::Builtin, uri, doc.text, doc.line_starts, false))
    out.item(r);
  for (const auto& r : pull_records(findings.external, PullStyle::Plain, uri, doc.text, doc.line_starts, false))
    out.item(r);
  auto text = std::make_shared<const std::string>(std::move(out).finish(uri, version));
  if (next) {
    next->text = text;
    *written = std::move(next);
  }
  return text;
}

namespace {

// Dead code in a pulled answer counts uses across the workspace, as in a
// pushed set: remembered so that the editor is asked to pull again once
// the index has settled and reads it otherwise (settled_publication.hpp).
void remember_pulled(LspServer& server, const std::string& uri, const server::DocumentFindings& findings) {
  if (!findings.doc || !findings.doc->ast) return;
  server.settled_publication->published(uri, findings.doc->generation_at, findings.dead_code_settled,
                                        findings.dead_code_key, findings.dead_code_folds);
  if (!server.core->snapshot(uri)) {
    server.settled_publication->forget(uri); // closed meanwhile
    return;
  }
  // The text may have reached the index while the answer was computed.
  if (!findings.dead_code_settled) republish_when_settled(server, uri);
}

} // namespace

HandlerOutcome handle_document_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args) {
  const auto params = protocol::read_document_diagnostic_params(args.params.get());
  if (!params || params->uri.empty()) return HandlerOutcome::of(protocol::empty_full_report_box());
  const bool markup = markup_opt_in(ctx.server);
  if (ctx.server.tuning.diagnostic_mode == DiagnosticMode::SyntaxOnly) {
    const documents::SharedSnapshot doc = ctx.core.snapshot(params->uri);
    if (!doc) return HandlerOutcome::of(protocol::empty_full_report_box());
    auto items = syntax_only_lsp_diagnostics(doc->parse_errors, doc->text, doc->line_starts);
    if (doc->superseded()) {
      spdlog::debug("[vandrel::runtime::diagnostics] Skipping stale syntax-only diagnostic (generation advanced "
                    "during computation) uri={} gen_at_snapshot={} current_gen={}",
                    params->uri, doc->generation_at, doc->generation->load());
      return retrigger_pull();
    }
    return HandlerOutcome::of(protocol::full_report_box(items, std::nullopt, markup));
  }
  // An answer the settled index has overtaken is not "unchanged", though
  // the text is.
  std::optional<std::string> previous = params->previous_result_id;
  if (previous && ctx.server.settled_publication->pull_owed(params->uri)) previous.reset();
  const auto pulled = ctx.core.pull_diagnostics({params->uri, previous, ctx.cancel});
  switch (pulled.kind) {
    case server::PulledDiagnostics::Kind::NotOpen: return HandlerOutcome::of(protocol::empty_full_report_box());
    case server::PulledDiagnostics::Kind::Unchanged: return HandlerOutcome::of(protocol::unchanged_report_box(pulled.result_id));
    case server::PulledDiagnostics::Kind::Stale: return retrigger_pull();
    case server::PulledDiagnostics::Kind::Cancelled: return cancelled_pull();
    case server::PulledDiagnostics::Kind::Full: break;
  }
  const auto items = document_diagnostic_items(pulled.findings, params->uri, markup);
  remember_pulled(ctx.server, params->uri, pulled.findings);
  return HandlerOutcome::of(protocol::full_report_box(items, pulled.result_id, markup));
}

HandlerOutcome handle_workspace_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args) {
  const bool markup = markup_opt_in(ctx.server);
  std::vector<protocol::WorkspaceDocumentReport> reports;
  auto previous = protocol::read_previous_result_ids(args.params.get());
  std::erase_if(previous, [&](const auto& p) { return ctx.server.settled_publication->pull_owed(p.first); });
  auto found_reports = ctx.core.workspace_diagnostics(previous, ctx.cancel);
  if (ctx.cancel.is_cancelled()) return cancelled_pull();
  for (auto& found : found_reports) {
    if (!found.unchanged) ctx.server.settled_publication->pull_paid(found.uri);
    protocol::WorkspaceDocumentReport report{found.uri, found.version, found.result_id, found.unchanged, {}};
    if (!found.unchanged) {
      // Parse errors first, as the document pull lists them.
      report.items = parse_error_records(found.parse_errors, false);
      const documents::DocumentSnapshot& doc = *found.doc;
      append(report.items, pull_records(found.list, PullStyle::Plain, report.uri, doc.text, doc.line_starts, markup));
    }
    reports.push_back(std::move(report));
  }
  return HandlerOutcome::of(protocol::workspace_report_box(reports, markup));
}

} // namespace vandrel::lsp
