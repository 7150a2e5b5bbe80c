/*
 * Answers questions about names by reading fact shards, import and export data, reference edges
 * and the package graph. Definition and method lookups share one path: they gather light pending
 * entries, which `build_sorted` filters, orders and turns into full candidates. Imports join that
 * path through the visibility computation, which tells which module supplies a name at an offset.
 * The delete plan stands apart: it looks up one entity and collects reasons against removing it
 * from several independent sources.
 */
#include "workspace/queries/semantic_queries.hpp"

#include "workspace/facts/fact_shards.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/reference_index.hpp"
#include "workspace/queries/package_graph.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace vandrel::workspace::queries {
namespace {

using namespace facts;
// The index has a candidate type of its own: name this one outright.
using facts::DefinitionCandidate;
using Tag = DefinitionRankReason::Tag;

// Gate for plain and imported definition lookups; a kind not listed here is never offered as a
// definition. Method lookup applies its own, narrower list.
bool is_candidate_kind(EntityKind k) {
  switch (k) {
  case EntityKind::Package:
  case EntityKind::Class:
  case EntityKind::Role:
  case EntityKind::Subroutine:
  case EntityKind::Method:
  case EntityKind::Variable:
  case EntityKind::Constant:
  case EntityKind::Field:
  case EntityKind::Module:
  case EntityKind::GeneratedMember: return true;
  default: return false;
  }
}

DefinitionCandidate candidate(const StoredFactShard& shard, std::uint32_t i, DefinitionRankReason reason) {
  const StoredFactShard::Entity& e = shard.entities[i];
  const std::string name = shard.name(i);
  DefinitionCandidate c;
  // The tag must be read before `reason` is moved away on the next line.
  c.rank_tag = static_cast<std::uint8_t>(reason.tag);
  c.reason = std::move(reason);
  c.bare_name = std::string(query_bare_name(name));
  // Splits at the last separator, so "A::B::run" gives the package "A::B". A name without a
  // separator leaves the package at its default.
  if (const auto at = name.rfind("::"); at != std::string::npos) c.package = name.substr(0, at);
  c.name = std::move(name);
  c.entity = e.id;
  c.anchor = shard.anchor_id(i);
  c.confidence = e.confidence;
  c.provenance = e.provenance;
  c.kind = e.kind;
  return c;
}

// A candidate before it is built: what ranks it and where its entity is.
struct PendingCandidate {
  FactShards::EntityRef ref;
  // `build_sorted` moves this out, so a pending list serves for one build.
  DefinitionRankReason reason;
  std::optional<Confidence> confidence; // an import's, replacing the entity's
  bool from_import = false;
};

// Ranked by reason, then by the anchor's file and start; equal keys keep
// their order. Sorts small keys and builds each candidate once: a common
// name can have thousands. Only the first `limit` are built; `count` (when
// given) is told how many there are in all.
std::vector<DefinitionCandidate> build_sorted(std::vector<PendingCandidate>& pending, bool only_imports,
                                              std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                              std::size_t* count = nullptr) {
  // Holds a view of the shard's URI instead of a copy, which keeps sorting cheap but requires the
  // shards to stay alive until the candidates are built.
  struct Key {
    std::uint8_t rank;
    std::string_view uri;
    std::uint32_t start;
    std::uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto& p = pending[i];
    // With an import in effect only same-package names and the imports stay.
    if (only_imports && !(p.reason.tag == Tag::SamePackage || p.from_import)) continue;
    const auto& e = p.ref.shard->entities[p.ref.entity];
    // An entity without an anchor gets the largest start value, so it sorts after the anchored
    // ones of the same rank and file.
    keys.push_back({static_cast<std::uint8_t>(p.reason.tag), p.ref.shard->source_uri,
                    p.ref.shard->has_anchor(p.ref.entity) ? e.start : 0xFFFFFFFFu, static_cast<std::uint32_t>(i)});
  }
  // Counted after the import filter but before the cut to `limit`: with 2000 matches and a limit
  // of 5, the count is 2000 and five candidates are built.
  if (count) *count = keys.size();
  // The pending index last: equal keys keep their order, as a stable sort
  // would, whether all are sorted or only the first few.
  const auto before = [](const Key& x, const Key& y) {
    // The numeric value of the tag is the rank, lowest first, so reordering the enumerators would
    // reorder results.
    if (x.rank != y.rank) return x.rank < y.rank;
    if (x.uri != y.uri) return x.uri < y.uri;
    if (x.start != y.start) return x.start < y.start;
    return x.index < y.index;
  };
  // A limit equal to the number of keys takes the full sort, as nothing is cut off. In this branch
  // the limit is below the vector's size, which keeps the cast to a signed offset in range.
  if (limit < keys.size()) {
    std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(limit), keys.end(), before);
    keys.resize(limit);
  } else {
    std::sort(keys.begin(), keys.end(), before);
  }
  std::vector<DefinitionCandidate> out;
  out.reserve(keys.size());
  for (const Key& k : keys) {
    auto& p = pending[k.index];
    // Moving the reason is fine because a pending index occurs in at most one key.
    DefinitionCandidate c = candidate(*p.ref.shard, p.ref.entity, std::move(p.reason));
    // The entity was reached by way of an import, so the provenance says so, and the import's
    // confidence wins when it has one.
    if (p.from_import) {
      c.confidence = p.confidence.value_or(c.confidence);
      c.provenance = Provenance::ImportExportInference;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Replaces the first "{}" and leaves a pattern without one unchanged. `format2` relies on this:
// its first call uses up the first pair, so "{} has {}" with "run" and "3" becomes "run has 3".
std::string format1(std::string_view pattern, std::string_view a) {
  std::string out(pattern);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, a);
  return out;
}
std::string format2(std::string_view pattern, std::string_view a, std::string_view b) {
  return format1(format1(pattern, a), b);
}

} // namespace

// The result is a view into `name` and lives no longer than its text. "A::B::" is first cut to
// "A::B" and then gives "B".
std::string_view visibility_bare_name(std::string_view name) {
  std::string_view stripped = name;
  while (stripped.ends_with("::")) stripped.remove_suffix(2);
  // A name made of separators alone would end up empty here, so the original text is returned.
  if (stripped.empty()) return name;
  const auto at = stripped.rfind("::");
  return at == std::string_view::npos ? stripped : stripped.substr(at + 2);
}

// Results come in groups: variables, packages and subs, imports, constants, then generated
// members. Nothing is deduplicated, so a name that is both local and imported appears twice. The
// offset limits variables and imports; the other groups are listed wherever they stand in the
// file.
std::vector<VisibleSymbol> visible_symbols_at(FileId file, std::uint32_t offset, std::optional<std::uint64_t> scope,
                                              const StoredFactShard* shard, const ImportExportIndex& imports) {
  std::vector<VisibleSymbol> out;
  if (!shard) return out;
  // No extractor gives an entity a scope, so a scope filters nothing yet.
  (void)scope;
  const auto from_entity = [&](std::uint32_t i, VisibleSymbolSource source) {
    const auto& e = shard->entities[i];
    // The import origin stays unset for the file's own entities, which is how
    // `add_imported_candidates` tells them from imported names.
    VisibleSymbol v;
    v.entity = e.id;
    v.name = std::string(visibility_bare_name(shard->name(i)));
    v.confidence = e.confidence;
    v.source = source;
    out.push_back(std::move(v));
  };
  const auto n = static_cast<std::uint32_t>(shard->entities.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& e = shard->entities[i];
    // A variable starting at 40 is visible at offset 40 but not at 39. No end is tested, so it
    // stays visible to the end of the file. Without an anchor there is no usable start, so the
    // variable is left out.
    if (e.kind == EntityKind::Variable && shard->has_anchor(i) && e.start <= offset) from_entity(i, VisibleSymbolSource::LocalLexical);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto k = shard->entities[i].kind;
    if (k == EntityKind::Package || k == EntityKind::Subroutine || k == EntityKind::Method)
      from_entity(i, VisibleSymbolSource::LocalPackage);
  }
  if (imports.has_imports_of(file)) {
    for (const ImportSpec& entry : imports.imports_of(file)) {
      // An import without a start applies to the whole file; one with a start applies from that
      // offset on, inclusive.
      if (entry.active_from && *entry.active_from > offset) continue;
      // Null when the index has no export set for the module. Explicitly listed names are still
      // added then, but defaults and tags yield nothing.
      const ExportSet* set = imports.export_set(entry.module);
      const ImportOrigin origin{entry.statement, set ? set->origin : std::nullopt, entry.module};
      // Imported names carry no entity id, since the import data gives names alone.
      // `add_imported_candidates` finds the entities later from the module and name.
      const auto add = [&](const std::string& name, VisibleSymbolSource source, Confidence confidence) {
        out.push_back(VisibleSymbol{std::nullopt, origin, name, confidence, source});
      };
      const auto add_tags = [&] {
        if (!set) return;
        // A member that belongs to two requested tags is added once for each of them.
        for (const auto& tag : entry.symbols.tags)
          for (const auto& [tag_name, members] : set->tags)
            if (tag_name == tag)
              for (const auto& m : members) add(m, VisibleSymbolSource::ExportTag, set->confidence);
      };
      switch (entry.import_kind) {
      case ImportKind::UseDefault:
        if (set)
          for (const auto& n : set->default_exports) add(n, VisibleSymbolSource::DefaultExport, set->confidence);
        break;
      // Explicit names replace the module's defaults: importing `foo` by name does not bring in
      // the default exports. Listed names take the import's own confidence, while tag members take
      // that of the export set.
      case ImportKind::UseExplicit:
      case ImportKind::RequireImport:
        for (const auto& n : entry.symbols.names) add(n, VisibleSymbolSource::ExplicitImport, entry.confidence);
        add_tags();
        break;
      case ImportKind::UseTags: add_tags(); break;
      default: break;
      }
    }
  }
  for (std::uint32_t i = 0; i < n; ++i)
    if (shard->entities[i].kind == EntityKind::Constant) from_entity(i, VisibleSymbolSource::Constant);
  for (std::uint32_t i = 0; i < n; ++i)
    if (shard->entities[i].kind == EntityKind::GeneratedMember) from_entity(i, VisibleSymbolSource::Generated);
  return out;
}

// The candidates an import in effect at the position brings in under
// `name`; true when there is one.
static bool add_imported_candidates(const FactShards& shards, const ImportExportIndex& imports, std::string_view name,
                                    const DefinitionQueryContext& ctx, std::vector<PendingCandidate>& pending) {
  bool imported = false;
  // Without a position no import can be said to be in effect, so nothing is added.
  if (ctx.position) {
    const auto [offset, file] = *ctx.position;
    if (const StoredFactShard* shard = shards.find_file(file)) {
      for (const VisibleSymbol& v : queries::visible_symbols_at(file, offset, ctx.scope, shard, imports)) {
        // Drops the file's own symbols, and imports whose module is unknown, because the qualified
        // name below needs a module.
        if (v.name != name || !v.import_origin || !v.import_origin->module) continue;
        Tag tag;
        // Tag members rank together with default exports, as neither was written out by name in
        // the import.
        if (v.source == VisibleSymbolSource::ExplicitImport) tag = Tag::ExplicitImport;
        else if (v.source == VisibleSymbolSource::DefaultExport || v.source == VisibleSymbolSource::ExportTag)
          tag = Tag::DefaultExport;
        else continue;
        const std::string& module = *v.import_origin->module;
        std::string full = module;
        full += "::";
        full += name;
        {
          // The lookup goes by bare name, so both callers pass names without "::". The exact
          // comparison then keeps the module's own entity: for `trim` from "My::Util", that is
          // "My::Util::trim" and not "Other::trim".
          for (const auto& ref : shards.entities_with_bare_name(name)) {
            const auto& e = ref.shard->entities[ref.entity];
            if (!ref.shard->name_is(ref.entity, full) || !is_candidate_kind(e.kind) || !ref.shard->has_anchor(ref.entity)) continue;
            pending.push_back({ref, {tag, module}, v.confidence, true});
            // Set when an entity is actually found. An import that leads to no known entity thus
            // leaves the ordinary workspace matches in place instead of hiding them.
            imported = true;
          }
        }
      }
    }
  }
  return imported;
}

std::vector<DefinitionCandidate> WorkspaceSemanticQueries::definitions(std::string_view name,
                                                                       const DefinitionQueryContext& ctx) const {
  return first_definitions(name, ctx, std::numeric_limits<std::size_t>::max()).first;
}

RankedDefinitions WorkspaceSemanticQueries::first_definitions(std::string_view name, const DefinitionQueryContext& ctx,
                                                              std::size_t limit) const {
  std::vector<PendingCandidate> pending;
  const bool qualified = name.find("::") != std::string_view::npos;
  {
    // Fetches by bare name even for a qualified request; the tests in the loop then sort out which
    // entities match the name as given.
    const auto refs = shards_.entities_with_bare_name(query_bare_name(name));
    pending.reserve(refs.size());
    for (const auto& ref : refs) {
      const auto& e = ref.shard->entities[ref.entity];
      if (!is_candidate_kind(e.kind) || !ref.shard->has_anchor(ref.entity)) continue;
      Tag tag;
      // An entity stored under the very name asked for gets the tag for an exact match. For the
      // request `run`, one stored as "run" counts as same-package, while one whose bare form is
      // "run" but whose stored name is longer counts as a workspace symbol. The rest are dropped.
      if (ref.shard->name_is(ref.entity, name)) tag = qualified ? Tag::ExactQualifiedName : Tag::SamePackage;
      else if (query_bare_name(ref.shard->bare(ref.entity)) == name) tag = Tag::WorkspaceSymbol;
      else continue;
      pending.push_back({ref, {tag, {}}, std::nullopt, false});
    }
  }
  // Runs after the general lookup because it adds to the same list. An imported entity may then be
  // pending twice; the import filter in `build_sorted` removes its workspace copy. Qualified names
  // skip this step, as they already state their package.
  const bool imported = !qualified && add_imported_candidates(shards_, imports_, name, ctx, pending);
  RankedDefinitions out;
  out.first = build_sorted(pending, imported, limit, &out.count);
  return out;
}

std::vector<DefinitionCandidate> WorkspaceSemanticQueries::imported_definitions(std::string_view name,
                                                                                const DefinitionQueryContext& ctx) const {
  std::vector<PendingCandidate> pending;
  // A qualified name, or a context without a position, leaves the list empty and so gives an empty
  // result.
  if (name.find("::") == std::string_view::npos) add_imported_candidates(shards_, imports_, name, ctx, pending);
  return build_sorted(pending, true);
}

std::optional<std::pair<EntityFact, OccurrenceFact>> WorkspaceSemanticQueries::symbol_at(FileId file,
                                                                                         std::uint32_t offset) const {
  const StoredFactShard* shard = shards_.find_file(file);
  if (!shard) return std::nullopt;
  return shard->symbol_at(offset);
}

std::vector<VisibleSymbol> WorkspaceSemanticQueries::visible_symbols_at(FileId file, std::uint32_t offset) const {
  // The qualifier is needed: inside the class, the member of the same name hides the free
  // function. A file without a shard passes null, which yields no symbols.
  return queries::visible_symbols_at(file, offset, std::nullopt, shards_.find_file(file), imports_);
}

// Defined here so that the header can do with a forward declaration and need not know the shard
// types.
struct WorkspaceSemanticQueries::PendingMethod {
  FactShards::EntityRef ref;
};

// Appends to `out` without clearing it, so one list can gather the methods of several packages.
void WorkspaceSemanticQueries::find_method_entities(std::string_view package, std::string_view method,
                                                    std::vector<PendingMethod>& out) const {
  std::string full(package);
  full += "::";
  full += method;
  {
    // The index is searched by bare name and the full name compared afterwards, which rejects
    // methods of the same name in other packages.
    for (const auto& ref : shards_.entities_with_bare_name(query_bare_name(full))) {
      const auto& e = ref.shard->entities[ref.entity];
      if (!ref.shard->name_is(ref.entity, full) || !ref.shard->has_anchor(ref.entity)) continue;
      if (e.kind != EntityKind::Subroutine && e.kind != EntityKind::Method && e.kind != EntityKind::GeneratedMember)
        continue;
      out.push_back({ref});
    }
  }
}

// Without a graph there is no answer at all, not even for the receiver's own methods. With one,
// the receiver, its roles, and its ancestors with theirs are searched. The candidates share one
// tag, so the result is ordered by file and start, not by distance from the receiver.
std::vector<DefinitionCandidate> WorkspaceSemanticQueries::method_candidates(std::string_view receiver,
                                                                             std::string_view method) const {
  if (!graph_) return {};
  std::vector<PendingMethod> found;
  // A package that no edge mentions has no roles or parents to follow, so its own name is the
  // whole search.
  if (!graph_->has_node(receiver)) {
    find_method_entities(receiver, method, found);
  } else {
    std::vector<std::string> packages{std::string(receiver)};
    for (auto& r : graph_->composed_roles(receiver)) packages.push_back(std::move(r));
    // The temporary result lives as long as the loop, because the range binds to its member
    // directly. If the hierarchy has a cycle, the ancestors found before it was detected are still
    // used.
    for (const auto& ancestor : graph_->ancestors_of(receiver).ancestors) {
      packages.push_back(ancestor);
      for (auto& r : graph_->composed_roles(ancestor)) packages.push_back(std::move(r));
    }
    // A role composed by both the receiver and a parent occurs twice in the list. Searching it
    // twice would return its methods twice.
    std::unordered_set<std::string> seen;
    for (const auto& p : packages)
      if (seen.insert(p).second) find_method_entities(p, method, found);
  }
  std::vector<PendingCandidate> pending;
  pending.reserve(found.size());
  for (const auto& f : found) pending.push_back({f.ref, {Tag::ExactQualifiedName, {}}, std::nullopt, false});
  return build_sorted(pending, false);
}

std::vector<ReferenceEdge> WorkspaceSemanticQueries::references_of(EntityId entity) const {
  return references_.edges_by_entity(entity);
}

// An unknown or generated entity ends the plan at once with a single blocker. Otherwise the checks
// all run and their blockers add up, so the caller sees the reasons together.
SafeDeletePlan WorkspaceSemanticQueries::safe_delete_plan(EntityId id) const {
  SafeDeletePlan plan;
  plan.entity = id;
  const auto found = shards_.find_entity(id);
  // Deleting what the facts do not know could break anything: re-index first.
  if (!found) {
    plan.blockers.push_back({std::nullopt, "Symbol is not in the workspace facts; re-index before deleting it.",
                             PlanBlockerReason::StaleFact});
    return plan;
  }
  const StoredFactShard* home = found->shard;
  const EntityFact entity_fact = home->entity_fact(found->entity);
  const EntityFact* entity = &entity_fact;
  plan.symbol = entity->name;
  if (entity->kind == EntityKind::GeneratedMember) {
    plan.blockers.push_back({entity->anchor, "Cannot delete generated member without a generator-specific delete plan.",
                             PlanBlockerReason::GeneratedMember});
    return plan;
  }
  // The export and import checks below get this short name without its package. A match on a
  // symbol of the same bare name elsewhere therefore also blocks the delete.
  const std::string bare(query_bare_name(entity->name));
  const auto is_dynamic = [](OccurrenceKind k) {
    return k == OccurrenceKind::TypeglobReference || k == OccurrenceKind::DynamicBoundary;
  };
  // Uses that block the delete: counted on the reference edges, or on the
  // fact shards' occurrences when the symbol has no edges.
  std::size_t d = 0, r = 0;
  std::string_view dynamic_uses = "reference(s)";
  std::string_view where = "in the workspace";
  // Edges and occurrences are never added together, so a use recorded in both is not counted
  // twice. Two plain edges and one dynamic edge give r = 2 and d = 1, hence two blockers.
  if (const auto edges = references_.edges_by_entity(id); !edges.empty()) {
    for (const auto& e : edges) (is_dynamic(e.kind) ? d : r) += 1;
  } else {
    dynamic_uses = "occurrence(s) in fact shards";
    where = "in fact shards";
    for (const auto& keyed : shards_.by_key()) {
      const auto& shard = keyed.second;
      shard->for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
        // An occurrence stores an index into its own shard's entities, so it must be turned into
        // an id before comparing.
        if (shard->entities[o.entity].id != id) return false;
        if (is_dynamic(o.kind)) ++d;
        else if (o.kind != OccurrenceKind::Definition) ++r;
        return false;
      });
    }
  }
  if (d > 0)
    plan.blockers.push_back(
        {std::nullopt,
         format2("Symbol '{}' crosses {} dynamic boundary " + std::string(dynamic_uses) + ".", bare, std::to_string(d)),
         PlanBlockerReason::DynamicBoundary});
  if (r > 0)
    plan.blockers.push_back(
        {std::nullopt, format2("Symbol '{}' still has {} reference(s) " + std::string(where) + ".", bare, std::to_string(r)),
         PlanBlockerReason::ReferencesExist});
  if (const auto module = imports_.find_exporting_module(bare))
    plan.blockers.push_back({std::nullopt, format2("Symbol '{}' is listed in the export set of module '{}'.", bare, *module),
                             PlanBlockerReason::ExportedSymbol});
  // Passes the home file so that imports within it do not count as another file's.
  if (entity->anchor && imports_.is_imported_by_other_file(bare, home->file_id))
    plan.blockers.push_back(
        {std::nullopt, format1("Symbol '{}' is imported by another file.", bare), PlanBlockerReason::ImportedSymbol});
  // Occurrences resolve only within their own file: the name-keyed sites of
  // other files are what keeps a sub called only from elsewhere alive.
  if (name_sites_) {
    std::string home_key;
    for (const auto& [key, shard] : shards_.by_key())
      if (shard.get() == home) {
        home_key = key;
        break;
      }
    if (const std::size_t n = name_sites_(entity->name, home_key); n > 0)
      plan.blockers.push_back(
          {std::nullopt, format2("Symbol '{}' is referenced by name at {} site(s) in other files.", bare, std::to_string(n)),
           PlanBlockerReason::ReferencesExist});
  }
  // The warning appears just when `applicable()` is true, so a plan never carries both this
  // message and a blocker.
  if (plan.blockers.empty())
    plan.warnings.push_back({std::nullopt, format1("Symbol '{}' appears safe to delete.", bare)});
  return plan;
}

} // namespace vandrel::workspace::queries
