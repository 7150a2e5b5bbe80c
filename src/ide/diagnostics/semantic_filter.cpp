// The semantic filter of scope issues over the document's workspace facts.
#include "ide/diagnostics/semantic_filter.hpp"

#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/provider.hpp"
#include "workspace/facts/fact_shards.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/stored_shard.hpp"
#include "workspace/queries/semantic_queries.hpp"

#include <algorithm>
#include <utility>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace vandrel::ide::diagnostics {

namespace {

namespace wf = workspace::facts;
using semantic::ScopeIssueKind;

// The name without its leading sigils (the whole name when it is nothing
// but sigils).
std::string_view semantic_bare_variable(std::string_view name) {
  // The result is a view into the caller's string, so it lives no longer than that. "$$ref" gives
  // "ref"; "$" alone finds no other character and comes back whole.
  const std::size_t at = name.find_first_not_of("$@%&*");
  return at == std::string_view::npos ? name : name.substr(at);
}

// Sources that can prove a bareword by themselves. Local subs, packages and constants are not
// among them, so a lone match of that kind ends as `NoEvidence` and the issue stays.
bool semantic_static_source(wf::VisibleSymbolSource source) {
  using S = wf::VisibleSymbolSource;
  return source == S::ExplicitImport || source == S::DefaultExport || source == S::ExportTag || source == S::Generated;
}

// Clamps instead of letting the cast wrap: an offset of 2^32 + 5 would turn into 5, and everything
// declared or imported after byte 5 would seem not yet visible.
std::uint32_t semantic_offset(std::size_t offset) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(offset, UINT32_MAX));
}

} // namespace

// Copies into a private index just what the filter asks for: this file's import lines and the
// export sets of the modules they name. A file without imports gets an empty index, not a null
// pointer.
ScopeSemanticContext make_scope_semantic_context(std::uint64_t file_id,
                                                 std::shared_ptr<const wf::StoredFactShard> shard,
                                                 const wf::ImportExportIndex& workspace_imports) {
  ScopeSemanticContext context;
  context.file_id = file_id;
  context.shard = std::move(shard);
  auto imports = std::make_shared<wf::ImportExportIndex>();
  if (workspace_imports.has_imports_of(file_id)) {
    const std::vector<wf::ImportSpec> use_lines = workspace_imports.imports_of(file_id);
    imports->add_file("document", file_id, use_lines, {});
    // A set, so that a module named on several `use` lines has its exports added once. Adding them
    // twice could list one export as two matches.
    std::set<std::string> modules;
    for (const auto& use_line : use_lines) modules.insert(use_line.module);
    for (const auto& module : modules) {
      const wf::ExportSet* set = workspace_imports.export_set(module);
      // Without a known export set the module's import lines still stand: names they list
      // explicitly are matched without it, while default exports and tags then yield nothing.
      if (!set) continue;
      // Keyed by the module: each set stays its own module's.
      imports->add_module_exports("module:" + module, {{module, *set}});
    }
  }
  context.imports = std::move(imports);
  return context;
}

namespace {

// The name an entity of the shard is visible under (its bare name), told
// without building the whole name when its stored parts show it: a bare
// part with no colon after a prefix that ends in "::" (or none) is it.
bool entity_visible_as(const wf::StoredFactShard& shard, std::uint32_t entity, std::string_view name) {
  const std::string_view bare = shard.bare(entity);
  // Whichever way the name is told, it ends with the bare part's last byte
  // when that is no colon: most entities are turned away by it before
  // their prefix is looked up (one bareword asks of thousands).
  if (!bare.empty() && !name.empty() && bare.back() != ':' && bare.back() != name.back()) return false;
  const std::string_view prefix = shard.prefix(entity);
  // Prefix "My::App::" with bare part "run" is settled here by comparing "run" alone. A colon
  // inside the bare part, or a prefix with another ending, means the split can't be relied on, so
  // the whole name is built below.
  if (!bare.empty() && bare.find(':') == std::string_view::npos && (prefix.empty() || prefix.ends_with("::")))
    return bare == name;
  return workspace::queries::visibility_bare_name(shard.name(entity)) == name;
}

} // namespace

// Gathers every visible match for `name`, then judges the collection: none is no evidence, a
// low-confidence one or a second one is doubt, and just a single high-confidence import, export or
// generated member is proof.
SymbolTrust visible_symbol_diagnostic_trust(const wf::ImportExportIndex& imports, const wf::StoredFactShard* shard,
                                            std::uint64_t file_id, std::uint32_t offset, std::string_view name) {
  // This comes before the imports are read, so import lines alone prove nothing when the shard is
  // absent or belongs to another file.
  if (!shard || shard->file_id != file_id) return SymbolTrust::NoEvidence;
  // The symbols visible at `offset` (as `workspace::queries::visible_symbols_at`
  // lists them) named `name`: only their sources and confidences decide,
  // so no other symbol is made. A file has thousands; one bareword asks.
  struct Seen {
    wf::VisibleSymbolSource source;
    wf::Confidence confidence;
  };
  // One entry per match, not per name: a sub `bar` in the file plus an import of `bar` makes two,
  // which matters for the ambiguity test below.
  std::vector<Seen> kept;
  using Source = wf::VisibleSymbolSource;
  // Each entity is of one source at most, and the answer below does not
  // depend on the order the symbols are listed in: one pass over the
  // entities finds those of every source.
  const auto n = static_cast<std::uint32_t>(shard->entities.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& e = shard->entities[i];
    Source source;
    switch (e.kind) {
    case wf::EntityKind::Variable:
      // Variables count from their start onwards, the offset itself included. The kinds below
      // ignore position, since a Perl sub or package can be used above its definition.
      if (!shard->has_anchor(i) || e.start > offset) continue;
      source = Source::LocalLexical;
      break;
    case wf::EntityKind::Package:
    case wf::EntityKind::Subroutine:
    case wf::EntityKind::Method: source = Source::LocalPackage; break;
    case wf::EntityKind::Constant: source = Source::Constant; break;
    case wf::EntityKind::GeneratedMember: source = Source::Generated; break;
    default: continue;
    }
    if (entity_visible_as(*shard, i, name)) kept.push_back({source, e.confidence});
  }
  if (imports.has_imports_of(file_id)) {
    for (const wf::ImportSpec& entry : imports.imports_of(file_id)) {
      // An import that takes effect after the offset can't vouch for a name used before it; one
      // with no recorded start counts everywhere.
      if (entry.active_from && *entry.active_from > offset) continue;
      const wf::ExportSet* set = imports.export_set(entry.module);
      const auto add = [&](const std::string& symbol, Source source, wf::Confidence confidence) {
        if (symbol == name) kept.push_back({source, confidence});
      };
      // Tag members are known from the exporting module, so they carry the export set's
      // confidence, whereas explicitly listed names carry that of the import line.
      const auto add_tags = [&] {
        if (!set) return;
        for (const auto& tag : entry.symbols.tags)
          for (const auto& [tag_name, members] : set->tags)
            if (tag_name == tag)
              for (const auto& m : members) add(m, Source::ExportTag, set->confidence);
      };
      switch (entry.import_kind) {
      case wf::ImportKind::UseDefault:
        if (set)
          for (const auto& d : set->default_exports) add(d, Source::DefaultExport, set->confidence);
        break;
      case wf::ImportKind::UseExplicit:
      case wf::ImportKind::RequireImport:
        for (const auto& d : entry.symbols.names) add(d, Source::ExplicitImport, entry.confidence);
        add_tags();
        break;
      case wf::ImportKind::UseTags: add_tags(); break;
      default: break;
      }
    }
  }
  if (kept.empty()) return SymbolTrust::NoEvidence;
  const auto any = [&kept](auto&& predicate) { return std::any_of(kept.begin(), kept.end(), predicate); };
  if (any([](const Seen& s) { return s.source == Source::DynamicUnknown; })) return SymbolTrust::DynamicEvidence;
  // Tested before the count, so two matches of which one is low-confidence give `LowConfidence`,
  // not `Ambiguous`; the reader's note depends on this order.
  if (any([](const Seen& s) { return s.confidence == wf::Confidence::Low; })) return SymbolTrust::LowConfidence;
  if (kept.size() > 1) return SymbolTrust::Ambiguous;
  const Seen& one = kept.front();
  // Exactly one match is left here. An explicit import at high confidence is trusted; the same
  // import at a middling confidence gives `NoEvidence`, which keeps the issue without a note.
  return semantic_static_source(one.source) && one.confidence == wf::Confidence::High ? SymbolTrust::TrustedStaticFact
                                                                                      : SymbolTrust::NoEvidence;
}

// Has text for the three doubtful outcomes only. `NoEvidence` leaves nothing to explain, and
// `pass` drops an issue with a trusted fact before it asks for a note.
std::optional<std::string> trust_boundary_note(SymbolTrust trust) {
  switch (trust) {
  case SymbolTrust::LowConfidence:
    return "Trust boundary: only low-confidence symbol evidence exists, so vandrel keeps this diagnostic instead of "
           "suppressing it.";
  case SymbolTrust::DynamicEvidence:
    return "Trust boundary: dynamic Perl evidence exists for this name, so vandrel does not treat it as an exact "
           "static fact.";
  case SymbolTrust::Ambiguous:
    return "Trust boundary: multiple possible symbol facts matched, so vandrel keeps this diagnostic instead of "
           "guessing.";
  default: return std::nullopt;
  }
}

SemanticScopeFilter::SemanticScopeFilter(const ScopeSemanticContext& context) : context_(context) {}

// Filled on the first call and returned as kept afterwards, empty results included. The method is
// const yet writes this cache, so one filter must not be used from two threads at once.
const std::vector<SemanticScopeFilter::Boundary>& SemanticScopeFilter::boundaries() const {
  if (std::exchange(read_, true) || !context_.may_hold_boundaries) return boundaries_;
  const wf::StoredFactShard* shard = context_.shard.get();
  if (!shard || shard->file_id != context_.file_id) return boundaries_;
  // The dynamic boundaries once (stored occurrences always resolve to an
  // entity of the file), then the span of the first anchor of each one's
  // id, in the shard's anchor order (entities', then occurrences'), in one
  // more pass whatever the number of boundaries.
  std::vector<wf::AnchorId> anchors;
  // Returning false moves on to the next occurrence, so this pass sees them all. `boundaries_` and
  // `anchors` grow together: index i in both means the same boundary.
  shard->for_each_occurrence([&](const wf::StoredFactShard::Occurrence& o) {
    if (o.kind != wf::OccurrenceKind::DynamicBoundary) return false;
    Boundary b{o.start, o.end, shard->name(o.entity), {}};
    b.bare_name = std::string(wf::query_bare_name(b.name));
    boundaries_.push_back(std::move(b));
    anchors.push_back(shard->occurrence_fact(o).anchor);
    return false;
  });
  if (boundaries_.empty()) return boundaries_;
  std::unordered_map<wf::AnchorId, std::pair<std::uint32_t, std::uint32_t>> first;
  // One slot per distinct id, so boundaries sharing an anchor share its span, and comparing the
  // two sizes below tells when every id is settled.
  for (const auto id : anchors) first.emplace(id, std::pair<std::uint32_t, std::uint32_t>{0, 0});
  std::unordered_set<wf::AnchorId> found;
  const auto record = [&](wf::AnchorId id, std::uint32_t start, std::uint32_t end) {
    const auto it = first.find(id);
    // Ignores ids no boundary uses and keeps the first span recorded for an id. That is why
    // entities must be walked before occurrences.
    if (it == first.end() || found.contains(id)) return;
    it->second = {start, end};
    found.insert(id);
  };
  for (std::uint32_t i = 0; i < shard->entities.size(); ++i)
    if (shard->has_anchor(i)) record(shard->anchor_id(i), shard->entities[i].start, shard->entities[i].end);
  shard->for_each_occurrence([&](const wf::StoredFactShard::Occurrence& o) {
    record(shard->occurrence_fact(o).anchor, o.start, o.end);
    // Ends the pass once every wanted id has its span; the remaining occurrences could change
    // nothing.
    return found.size() == first.size();
  });
  // The occurrence's own span gives way to its anchor's: a boundary seen at 40–52 whose id first
  // belongs to an entity at 10–90 covers 10–90.
  for (std::size_t i = 0; i < boundaries_.size(); ++i)
    if (found.contains(anchors[i])) std::tie(boundaries_[i].start, boundaries_[i].end) = first[anchors[i]];
  return boundaries_;
}

// Needs both place and name to match. The span is half-open and only the issue's start is tested:
// a boundary at 10–20 covers 10 and 19 but not 20.
bool SemanticScopeFilter::covered_by_dynamic_boundary(const semantic::ScopeIssue& issue) const {
  const std::string_view bare = semantic_bare_variable(issue.variable_name);
  const std::size_t at = issue.range.start;
  const auto& boundaries = this->boundaries();
  return std::any_of(boundaries.begin(), boundaries.end(), [&](const Boundary& b) {
    return b.start <= at && at < b.end && (b.name == bare || b.bare_name == bare);
  });
}

// Looser than the variable test: a boundary counts wherever it lies in the file, as long as the
// name matches.
bool SemanticScopeFilter::dynamic_callable_evidence(const semantic::ScopeIssue& issue) const {
  const std::string_view name = issue.variable_name;
  if (context_.imports && context_.imports->has_imports_of(context_.file_id)) {
    // A dynamic import may bring in any name, so the bareword isn't compared. It must have a
    // recorded start at or before the issue; one without a start is no evidence here.
    for (const auto& use_line : context_.imports->imports_of(context_.file_id))
      if (use_line.symbols.tag == wf::ImportSymbols::Tag::Dynamic && use_line.active_from &&
          *use_line.active_from <= issue.range.start)
        return true;
  }
  const auto& boundaries = this->boundaries();
  return std::any_of(boundaries.begin(), boundaries.end(),
                     [name](const Boundary& b) { return b.name == name || b.bare_name == name; });
}

// An empty optional means drop the issue; an empty list means keep it as it is; a filled list
// means keep it with those notes. Callers must not confuse the first two.
std::optional<std::vector<DiagnosticRelatedInfo>> SemanticScopeFilter::pass(const semantic::ScopeIssue& issue) const {
  const auto suppressed = [this](std::string_view event, ScopeSemanticContext::SuppressedFields fields) {
    if (context_.on_suppressed) context_.on_suppressed(event, fields);
    return std::nullopt;
  };
  std::vector<DiagnosticRelatedInfo> notes;
  if (issue.kind == ScopeIssueKind::UndeclaredVariable) {
    if (covered_by_dynamic_boundary(issue))
      return suppressed("suppressed UndeclaredVariable diagnostic: covered by dynamic boundary",
                        {{"variable", issue.variable_name}, {"byte_offset", std::to_string(issue.range.start)}});
    return notes;
  }
  // Every other kind of issue passes untouched, whatever the workspace knows.
  if (issue.kind != ScopeIssueKind::UnquotedBareword) return notes;
  const std::string_view name = issue.variable_name;
  // A name with a sigil skips the dynamic evidence but is still looked up among the visible
  // symbols below.
  const bool sigiled = !name.empty() && std::string_view("$%&*@").find(name.front()) != std::string_view::npos;
  if (!sigiled && dynamic_callable_evidence(issue))
    return suppressed("suppressed UnquotedBareword diagnostic: dynamic callable evidence present",
                      {{"bareword", std::string(name)}});
  // Stands in when the context has no imports, because the lookup takes a reference; the shard's
  // own entities are still searched.
  static const wf::ImportExportIndex kNoImports;
  const SymbolTrust trust = visible_symbol_diagnostic_trust(context_.imports ? *context_.imports : kNoImports,
                                                            context_.shard.get(), context_.file_id,
                                                            semantic_offset(issue.range.start), name);
  if (trust == SymbolTrust::TrustedStaticFact)
    return suppressed("suppressed UnquotedBareword diagnostic: compiler fact proves imported/generated symbol",
                      {{"bareword", std::string(name)}});
  if (auto note = trust_boundary_note(trust)) notes.push_back({std::move(*note), issue.range});
  return notes;
}

DiagnosticList scope_issues_to_diagnostics_with_semantics(const std::vector<semantic::ScopeIssue>& issues,
                                                          const ScopeSemanticContext& context) {
  // One filter serves the whole list, so the boundaries are gathered at most once however many
  // issues ask. Kept issues stay in their order.
  const SemanticScopeFilter filter(context);
  DiagnosticList out;
  for (const auto& issue : issues) {
    auto notes = filter.pass(issue);
    if (!notes) continue;
    Diagnostic d = scope_issue_diagnostic(issue);
    // Appended, so the notes the record already carries come first.
    for (auto& note : *notes) d.related_information.push_back(std::move(note));
    out.push_back(std::move(d));
  }
  return out;
}

} // namespace vandrel::ide::diagnostics
