/*
 * Answers find-references from the workspace's semantic facts when they agree well enough with the
 * sites already found. The cursor is resolved to one entity, the entity's recorded occurrences are
 * copied out, and each is placed in its file and narrowed to the name written there. The cut-over
 * then weighs those occurrences against the caller's sites and decides whether the facts answer.
 * Placements and line indexes are cached for the length of one request, because the same
 * occurrences are looked up several times.
 */
#include "ide/references/live_references.hpp"

#include "base/line_index.hpp"
#include "base/uri_key.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/queries/semantic_queries.hpp"

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

namespace vandrel::ide::references {

namespace {

namespace fx = workspace::facts;
namespace rs = navigation::references_shadow;

// Bytes from 0x80 up count as word characters, so a match never ends inside a UTF-8 name. A colon
// does not count, which lets `name` match in `Pkg::name`.
bool live_refs_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The name `name` as spelled inside [start, end) of `text`: its first
// whole-word occurrence, with a `Pkg::` qualifier before it.
std::optional<std::pair<std::size_t, std::size_t>> live_refs_name_in(std::string_view text, std::size_t start,
                                                                     std::size_t end, std::string_view name) {
  // The guard also keeps the search finite and in bounds: an empty name would match everywhere.
  if (name.empty() || start > end || end > text.size()) return std::nullopt;
  // Searching a view cut at `end` keeps hits inside the range while their offsets stay those of
  // the full text.
  for (std::size_t at = text.substr(0, end).find(name, start); at != std::string_view::npos && at + name.size() <= end;
       at = text.substr(0, end).find(name, at + 1)) {
    const std::size_t stop = at + name.size();
    if (at > start && live_refs_word(text[at - 1])) continue;
    // This looks past `end` on purpose: a range that stops in the middle of a longer word does not
    // spell the name.
    if (stop < text.size() && live_refs_word(text[stop])) continue;
    std::size_t from = at;
    // For `baz` in "Foo::Bar::baz" at 0, the hit is at 10; from steps to 8 and back to 5, then to
    // 3 and back to 0, giving 0 to 13. The lower bound keeps the qualifier inside the range.
    while (from >= start + 2 && text.substr(from - 2, 2) == "::") {
      from -= 2;
      while (from > start && live_refs_word(text[from - 1])) --from;
    }
    return std::pair{from, stop};
  }
  return std::nullopt;
}

using RefsSiteKey = std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// The caller's sites and the narrowed occurrences both go through this key, so they match only
// when file, start and end are all equal.
RefsSiteKey live_refs_key(const base::WireLocation& l) {
  return {base::uri_key(l.uri), l.range.start.line, l.range.start.character, l.range.end.line, l.range.end.character};
}

// Keeps references to the document and services and a view of the name, so all three must outlive
// it.
class LiveReferenceRun {
public:
  LiveReferenceRun(const navigation::NavigationDocument& doc, const navigation::NavigationServices& services,
                   std::string_view name)
      : doc_(doc), services_(services), name_(name) {}

  // The occurrence's anchor as a protocol location, none when it has no span.
  const std::optional<base::WireLocation>& placed(const rs::LiveOccurrence& o) {
    // Failed placements are cached as well. The returned reference stays valid across later calls
    // because inserting into a std::map does not move its elements.
    const auto key = std::pair{o.file, o.anchor};
    if (const auto it = placed_.find(key); it != placed_.end()) return it->second;
    auto found = services_.index->semantic_anchor_wire_location_for_file(o.file, o.anchor);
    if (found && found->uri.empty()) found.reset();
    return placed_.emplace(key, std::move(found)).first->second;
  }

  // The placed occurrence narrowed to the name it spells; none when the
  // text there does not spell it.
  std::optional<base::WireLocation> narrowed(const rs::LiveOccurrence& o) {
    const auto& at = placed(o);
    if (!at) return std::nullopt;
    const base::LineIndex* lines = lines_of(at->uri);
    if (!lines) return std::nullopt;
    // Wire positions become byte offsets for the text search and are turned back afterwards; a
    // position the line index cannot map drops the occurrence.
    const auto s = lines->position_to_offset(at->range.start.line, at->range.start.character);
    const auto e = lines->position_to_offset(at->range.end.line, at->range.end.character);
    if (!s || !e) return std::nullopt;
    const auto span = live_refs_name_in(lines->text(), *s, *e, name_);
    if (!span) return std::nullopt;
    const auto from = lines->offset_to_position(span->first);
    const auto to = lines->offset_to_position(span->second);
    base::WireLocation out{at->uri, base::WireRange{{from.line, from.column}, {to.line, to.column}}};
    // This document's sites carry its URI as the client sent it.
    if (base::uri_key(out.uri) == base::uri_key(doc_.uri)) out.uri = doc_.uri;
    return out;
  }

private:
  const base::LineIndex* lines_of(const std::string& uri) {
    const std::string key = base::uri_key(uri);
    // The null entry goes in before the text is fetched, so a file without text is asked for once
    // and then keeps answering null.
    auto [it, fresh] = lines_.try_emplace(key);
    if (fresh) {
      // The document's own text comes from the request, not from the index, so its offsets fit
      // what the caller is working on.
      if (key == base::uri_key(doc_.uri)) it->second = std::make_unique<base::LineIndex>(std::string(doc_.text));
      else if (auto text = navigation::workspace_document_text(services_.index, uri))
        it->second = std::make_unique<base::LineIndex>(std::move(*text));
    }
    return it->second.get();
  }

  const navigation::NavigationDocument& doc_;
  const navigation::NavigationServices& services_;
  std::string_view name_;
  std::map<std::pair<fx::FileId, fx::AnchorId>, std::optional<base::WireLocation>> placed_;
  std::unordered_map<std::string, std::unique_ptr<base::LineIndex>> lines_;
};

} // namespace

std::optional<LiveReferences> live_source_backed_reference_locations(const navigation::NavigationDocument& document,
                                                                     std::size_t offset,
                                                                     const navigation::NavigationServices& services,
                                                                     std::string_view key_name,
                                                                     bool include_declaration,
                                                                     const std::vector<base::WireLocation>& legacy) {
  // The offset limit protects the narrowing to 32 bits below.
  if (include_declaration || offset > 0xFFFFFFFFu || !services.index) return std::nullopt;
  const auto& index = *services.index;
  const auto stored = index.document_store().get(document.uri);
  if (!stored) return std::nullopt; // no facts of this document
  // Hashed from the URI as the store holds it, which may be spelled differently from the
  // request's.
  const fx::FileId own_file = workspace::hash_uri_to_file_id(stored->uri);
  const auto at = static_cast<std::uint32_t>(offset);

  // The entity: the one at the cursor, else the one exact or proven
  // candidate of the key's name. Copied out under the facts' locks.
  struct Found {
    std::optional<fx::EntityId> entity;
    std::vector<fx::DefinitionCandidate> candidates;
  };
  Found found = index.with_semantic_queries_for_uri(
      document.uri, [&](const workspace::queries::WorkspaceSemanticQueries& q) {
        Found f;
        // An entity right at the cursor settles the question; the lookup by name runs only without
        // one.
        if (const auto e = q.symbol_at(own_file, at)) {
          f.entity = e->first.id;
          return f;
        }
        workspace::queries::DefinitionQueryContext context;
        context.position = std::pair{at, own_file};
        f.candidates = q.definitions(key_name, context);
        return f;
      });
  if (!found.entity) {
    std::optional<fx::EntityId> only;
    std::size_t passing = 0;
    for (const auto& c : found.candidates) {
      // Weak candidates are passed over rather than counted, so they cannot make a single strong
      // one ambiguous.
      if (c.confidence != fx::Confidence::High) continue;
      if (c.provenance != fx::Provenance::ExactAst && c.provenance != fx::Provenance::ImportExportInference &&
          c.provenance != fx::Provenance::LiteralRequireImport)
        continue;
      // Placed in this file or in a file the index defines the name in.
      bool placed = index.semantic_anchor_wire_location_for_file(own_file, c.anchor).has_value();
      // The list is empty when this file already placed the anchor, which saves the index lookup;
      // otherwise the first defining file that places it is enough.
      for (const auto& d : placed ? std::vector<workspace::DefinitionCandidate>{} : index.definition_candidates(c.name))
        if (const auto defining = index.document_store().get(d.uri))
          if ((placed = index.semantic_anchor_wire_location_for_file(workspace::hash_uri_to_file_id(defining->uri),
                                                                     c.anchor)
                            .has_value()))
            break;
      if (!placed) continue;
      ++passing;
      only = c.entity;
    }
    // Exactly one candidate must pass. Candidates are counted, not entities, so two for the same
    // entity also end the step.
    if (passing != 1) return std::nullopt;
    found.entity = only;
  }
  const fx::EntityId entity = *found.entity;
  const auto edges = index.with_semantic_queries_for_uri(
      document.uri, [&](const workspace::queries::WorkspaceSemanticQueries& q) { return q.references_of(entity); });
  std::vector<rs::LiveOccurrence> occurrences;
  occurrences.reserve(edges.size());
  for (const auto& e : edges)
    occurrences.push_back({e.occurrence, e.anchor, e.file, e.confidence, e.provenance, e.kind});

  // The identities carry only where a site starts and go to the cut-over; the keys carry the whole
  // range and serve the confirmation below.
  std::vector<std::string> legacy_identities;
  std::set<RefsSiteKey> legacy_sites;
  for (const auto& l : legacy) {
    legacy_identities.push_back(navigation::definition_shadow::legacy_identity(l.uri, l.range.start.line,
                                                                               l.range.start.character));
    legacy_sites.insert(live_refs_key(l));
  }
  // One run serves both callbacks and the final loop, so the occurrences are placed once.
  LiveReferenceRun run(document, services, key_name);
  const auto resolves = [&](const rs::LiveOccurrence& o) { return run.placed(o).has_value(); };
  const auto confirmed = [&](const rs::LiveOccurrence& o) {
    const auto site = run.narrowed(o);
    // An occurrence whose text does not spell the name is never confirmed.
    return site && legacy_sites.contains(live_refs_key(*site));
  };
  LiveReferences out;
  out.decision = rs::find_references_live_source_backed(occurrences, std::move(legacy_identities), key_name, entity,
                                                        resolves, confirmed);
  // A fallback still returns the decision, with no locations, so the caller can tell it from a
  // step that did not apply.
  if (out.decision.result.is_live)
    for (const auto& o : out.decision.result.live)
      if (auto site = run.narrowed(o)) out.locations.push_back(std::move(*site));
  return out;
}

} // namespace vandrel::ide::references
