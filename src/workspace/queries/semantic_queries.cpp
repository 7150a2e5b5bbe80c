#include "workspace/queries/semantic_queries.hpp"

#include "workspace/facts/fact_shards.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/reference_index.hpp"
#include "workspace/queries/package_graph.hpp"

#include <algorithm>
#include <unordered_set>

namespace vandrel::workspace::queries {
namespace {

using namespace facts;
// The index has a candidate type of its own: name this one outright.
using facts::DefinitionCandidate;
using Tag = DefinitionRankReason::Tag;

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

DefinitionCandidate candidate(const EntityFact& e, DefinitionRankReason reason) {
  DefinitionCandidate c;
  c.rank_tag = static_cast<std::uint8_t>(reason.tag);
  c.reason = std::move(reason);
  c.name = e.name;
  c.bare_name = std::string(query_bare_name(e.name));
  if (const auto at = e.name.rfind("::"); at != std::string::npos) c.package = e.name.substr(0, at);
  c.entity = e.id;
  c.anchor = *e.anchor;
  c.confidence = e.confidence;
  c.provenance = e.provenance;
  c.kind = e.kind;
  return c;
}

std::string format1(std::string_view pattern, std::string_view a) {
  std::string out(pattern);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, a);
  return out;
}
std::string format2(std::string_view pattern, std::string_view a, std::string_view b) {
  return format1(format1(pattern, a), b);
}

} // namespace

std::string_view visibility_bare_name(std::string_view name) {
  std::string_view stripped = name;
  while (stripped.ends_with("::")) stripped.remove_suffix(2);
  if (stripped.empty()) return name;
  const auto at = stripped.rfind("::");
  return at == std::string_view::npos ? stripped : stripped.substr(at + 2);
}

std::vector<VisibleSymbol> visible_symbols_at(FileId file, std::uint32_t offset, std::optional<std::uint64_t> scope,
                                              const FileFactShard* shard, const ImportExportIndex& imports) {
  std::vector<VisibleSymbol> out;
  if (!shard) return out;
  const auto from_entity = [&](const EntityFact& e, VisibleSymbolSource source) {
    VisibleSymbol v;
    v.entity = e.id;
    v.name = std::string(visibility_bare_name(e.name));
    v.confidence = e.confidence;
    v.source = source;
    out.push_back(std::move(v));
  };
  for (const auto& e : shard->entities) {
    if (e.kind != EntityKind::Variable || !e.anchor) continue;
    const auto a = std::find_if(shard->anchors.begin(), shard->anchors.end(),
                                [&](const AnchorFact& x) { return x.id == *e.anchor; });
    if (a == shard->anchors.end() || a->start > offset) continue;
    if (scope && e.scope && *scope != *e.scope) continue;
    from_entity(e, VisibleSymbolSource::LocalLexical);
  }
  for (const auto& e : shard->entities)
    if (e.kind == EntityKind::Package || e.kind == EntityKind::Subroutine || e.kind == EntityKind::Method)
      from_entity(e, VisibleSymbolSource::LocalPackage);
  if (const auto it = imports.imports_by_file.find(file); it != imports.imports_by_file.end()) {
    for (const ImportSpec& entry : it->second) {
      if (entry.active_from && *entry.active_from > offset) continue;
      const auto set_it = imports.exports_by_module.find(entry.module);
      const ExportSet* set = set_it == imports.exports_by_module.end() ? nullptr : &set_it->second;
      const ImportOrigin origin{entry.statement, set ? set->origin : std::nullopt, entry.module};
      const auto add = [&](const std::string& name, VisibleSymbolSource source, Confidence confidence) {
        out.push_back(VisibleSymbol{std::nullopt, origin, name, confidence, source});
      };
      const auto add_tags = [&] {
        if (!set) return;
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
  for (const auto& e : shard->entities)
    if (e.kind == EntityKind::Constant) from_entity(e, VisibleSymbolSource::Constant);
  for (const auto& e : shard->entities)
    if (e.kind == EntityKind::GeneratedMember) from_entity(e, VisibleSymbolSource::Generated);
  return out;
}

void WorkspaceSemanticQueries::sort_candidates(std::vector<DefinitionCandidate>& list) const {
  // Sorts small keys and moves each candidate once: a common name can have
  // thousands of candidates.
  struct Key {
    std::uint8_t rank;
    std::string_view uri;
    std::uint32_t start;
    std::uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    Key k{list[i].rank_tag, {}, 0xFFFFFFFFu, static_cast<std::uint32_t>(i)};
    if (const auto a = shards_.find_anchor(list[i].anchor)) {
      k.uri = a->shard->source_uri;
      k.start = a->anchor->start;
    }
    keys.push_back(k);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (x.uri != y.uri) return x.uri < y.uri;
    return x.start < y.start;
  });
  std::vector<DefinitionCandidate> sorted;
  sorted.reserve(list.size());
  for (const Key& k : keys) sorted.push_back(std::move(list[k.index]));
  list = std::move(sorted);
}

std::vector<DefinitionCandidate> WorkspaceSemanticQueries::definitions(std::string_view name,
                                                                       const DefinitionQueryContext& ctx) const {
  std::vector<DefinitionCandidate> out;
  const bool qualified = name.find("::") != std::string_view::npos;
  if (const auto* refs = shards_.entities_with_bare_name(query_bare_name(name))) {
    for (const auto& ref : *refs) {
      const EntityFact& e = *ref.entity;
      if (!is_candidate_kind(e.kind) || !e.anchor) continue;
      Tag tag;
      if (e.name == name) tag = qualified ? Tag::ExactQualifiedName : Tag::SamePackage;
      else if (query_bare_name(e.name) == name) tag = Tag::WorkspaceSymbol;
      else continue;
      out.push_back(candidate(e, {tag, {}}));
    }
  }
  bool imported = false;
  if (!qualified && ctx.position) {
    const auto [offset, file] = *ctx.position;
    if (const FileFactShard* shard = shards_.find_file(file)) {
      for (const VisibleSymbol& v : queries::visible_symbols_at(file, offset, ctx.scope, shard, imports_)) {
        if (v.name != name || !v.import_origin || !v.import_origin->module) continue;
        Tag tag;
        if (v.source == VisibleSymbolSource::ExplicitImport) tag = Tag::ExplicitImport;
        else if (v.source == VisibleSymbolSource::DefaultExport || v.source == VisibleSymbolSource::ExportTag)
          tag = Tag::DefaultExport;
        else continue;
        const std::string& module = *v.import_origin->module;
        const std::string full = module + "::" + std::string(name);
        if (const auto* refs = shards_.entities_with_bare_name(name)) {
          for (const auto& ref : *refs) {
            const EntityFact& e = *ref.entity;
            if (e.name != full || !is_candidate_kind(e.kind) || !e.anchor) continue;
            DefinitionCandidate c = candidate(e, {tag, module});
            c.confidence = v.confidence;
            c.provenance = Provenance::ImportExportInference;
            out.push_back(std::move(c));
            imported = true;
          }
        }
      }
    }
  }
  sort_candidates(out);
  if (imported) {
    std::erase_if(out, [](const DefinitionCandidate& c) {
      const bool from_import = (c.rank_tag == 2 || c.rank_tag == 3) && c.provenance == Provenance::ImportExportInference;
      return !(c.rank_tag == 1 || from_import);
    });
  }
  return out;
}

std::optional<std::pair<EntityFact, OccurrenceFact>> WorkspaceSemanticQueries::symbol_at(FileId file,
                                                                                         std::uint32_t offset) const {
  const FileFactShard* shard = shards_.find_file(file);
  if (!shard) return std::nullopt;
  const auto a = std::find_if(shard->anchors.begin(), shard->anchors.end(), [&](const AnchorFact& x) {
    return x.file == file && x.start <= offset && offset < x.end;
  });
  if (a == shard->anchors.end()) return std::nullopt;
  const auto o = std::find_if(shard->occurrences.begin(), shard->occurrences.end(),
                              [&](const OccurrenceFact& x) { return x.anchor == a->id; });
  if (o == shard->occurrences.end() || !o->entity) return std::nullopt;
  const auto e = std::find_if(shard->entities.begin(), shard->entities.end(),
                              [&](const EntityFact& x) { return x.id == *o->entity; });
  if (e == shard->entities.end()) return std::nullopt;
  return std::pair{*e, *o};
}

std::vector<VisibleSymbol> WorkspaceSemanticQueries::visible_symbols_at(FileId file, std::uint32_t offset) const {
  return queries::visible_symbols_at(file, offset, std::nullopt, shards_.find_file(file), imports_);
}

std::vector<DefinitionCandidate> WorkspaceSemanticQueries::find_method_entities(std::string_view package,
                                                                                std::string_view method) const {
  std::vector<DefinitionCandidate> out;
  const std::string full = std::string(package) + "::" + std::string(method);
  if (const auto* refs = shards_.entities_with_bare_name(query_bare_name(full))) {
    for (const auto& ref : *refs) {
      const EntityFact& e = *ref.entity;
      if (e.name != full || !e.anchor) continue;
      if (e.kind != EntityKind::Subroutine && e.kind != EntityKind::Method && e.kind != EntityKind::GeneratedMember)
        continue;
      DefinitionCandidate c = candidate(e, {Tag::ExactQualifiedName, {}});
      c.bare_name = std::string(method);
      c.package = std::string(package);
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::vector<DefinitionCandidate> WorkspaceSemanticQueries::method_candidates(std::string_view receiver,
                                                                             std::string_view method) const {
  if (!graph_) return {};
  std::vector<DefinitionCandidate> out;
  if (!graph_->has_node(receiver)) {
    out = find_method_entities(receiver, method);
  } else {
    std::vector<std::string> packages{std::string(receiver)};
    for (auto& r : graph_->composed_roles(receiver)) packages.push_back(std::move(r));
    for (const auto& ancestor : graph_->ancestors_of(receiver).ancestors) {
      packages.push_back(ancestor);
      for (auto& r : graph_->composed_roles(ancestor)) packages.push_back(std::move(r));
    }
    std::unordered_set<std::string> seen;
    for (const auto& p : packages) {
      if (!seen.insert(p).second) continue;
      for (auto& c : find_method_entities(p, method)) out.push_back(std::move(c));
    }
  }
  sort_candidates(out);
  return out;
}

SafeDeletePlan WorkspaceSemanticQueries::safe_delete_plan(EntityId id) const {
  SafeDeletePlan plan;
  plan.entity = id;
  const EntityFact* entity = nullptr;
  const FileFactShard* home = nullptr;
  for (const auto& [key, shard] : shards_.by_key()) {
    for (const auto& e : shard->entities)
      if (e.id == id) {
        entity = &e;
        home = shard.get();
        break;
      }
    if (entity) break;
  }
  // Deleting what the facts do not know could break anything: re-index first.
  if (!entity) {
    plan.blockers.push_back({std::nullopt, "Symbol is not in the workspace facts; re-index before deleting it.",
                             PlanBlockerReason::StaleFact});
    return plan;
  }
  plan.symbol = entity->name;
  if (entity->kind == EntityKind::GeneratedMember) {
    plan.blockers.push_back({entity->anchor, "Cannot delete generated member without a generator-specific delete plan.",
                             PlanBlockerReason::GeneratedMember});
    return plan;
  }
  const std::string bare(query_bare_name(entity->name));
  const auto is_dynamic = [](OccurrenceKind k) {
    return k == OccurrenceKind::TypeglobReference || k == OccurrenceKind::DynamicBoundary;
  };
  if (const auto it = references_.edges_by_entity.find(id); it != references_.edges_by_entity.end() &&
                                                             !it->second.empty()) {
    std::size_t d = 0, r = 0;
    for (const auto& e : it->second) (is_dynamic(e.kind) ? d : r) += 1;
    if (d > 0)
      plan.blockers.push_back({std::nullopt,
                               format2("Symbol '{}' crosses {} dynamic boundary reference(s).", bare, std::to_string(d)),
                               PlanBlockerReason::DynamicBoundary});
    if (r > 0)
      plan.blockers.push_back({std::nullopt,
                               format2("Symbol '{}' still has {} reference(s) in the workspace.", bare, std::to_string(r)),
                               PlanBlockerReason::ReferencesExist});
  } else {
    std::size_t d = 0, r = 0;
    for (const auto& [key, shard] : shards_.by_key())
      for (const auto& o : shard->occurrences) {
        if (o.entity != id) continue;
        if (is_dynamic(o.kind)) ++d;
        else if (o.kind != OccurrenceKind::Definition) ++r;
      }
    if (d > 0)
      plan.blockers.push_back(
          {std::nullopt,
           format2("Symbol '{}' crosses {} dynamic boundary occurrence(s) in fact shards.", bare, std::to_string(d)),
           PlanBlockerReason::DynamicBoundary});
    if (r > 0)
      plan.blockers.push_back({std::nullopt,
                               format2("Symbol '{}' still has {} reference(s) in fact shards.", bare, std::to_string(r)),
                               PlanBlockerReason::ReferencesExist});
  }
  if (const auto module = imports_.find_exporting_module(bare))
    plan.blockers.push_back({std::nullopt, format2("Symbol '{}' is listed in the export set of module '{}'.", bare, *module),
                             PlanBlockerReason::ExportedSymbol});
  if (entity->anchor) {
    if (const auto a = shards_.find_anchor(*entity->anchor);
        a && imports_.is_imported_by_other_file(bare, a->shard->file_id))
      plan.blockers.push_back(
          {std::nullopt, format1("Symbol '{}' is imported by another file.", bare), PlanBlockerReason::ImportedSymbol});
  }
  // Occurrences resolve only within their own file: the name-keyed sites of
  // other files are what keeps a sub called only from elsewhere alive.
  if (name_sites_) {
    std::string home_key;
    for (const auto& [key, shard] : shards_.by_key())
      if (shard.get() == home) home_key = key;
    if (const std::size_t n = name_sites_(entity->name, home_key); n > 0)
      plan.blockers.push_back(
          {std::nullopt, format2("Symbol '{}' is referenced by name at {} site(s) in other files.", bare, std::to_string(n)),
           PlanBlockerReason::ReferencesExist});
  }
  if (plan.blockers.empty())
    plan.warnings.push_back({std::nullopt, format1("Symbol '{}' appears safe to delete.", bare)});
  return plan;
}

} // namespace vandrel::workspace::queries
