// The shard builder. Declarations become (anchor, entity) pairs, references
// (anchor, occurrence) pairs resolved to a file-local entity of the same
// name, each resolution a References edge; string-eval subroutines and
// generated members add their own facts.
#include "workspace/facts/file_fact_shard.hpp"

#include "parser/parse.hpp"
#include "semantic/classes/export_metadata.hpp"
#include "semantic/classes/package_graph.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/extract/eval_subs.hpp"
#include "workspace/extract/generated_members.hpp"
#include "workspace/extract/imports.hpp"
#include "workspace/extract/symbol_refs.hpp"
#include "workspace/facts/identity.hpp"
#include "workspace/walk/symbol_decls.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_map>

namespace vandrel::workspace::facts {
namespace {

using semantic::SymbolKind;

// The seeds of the identities hashed once per declaration or reference.
const std::uint64_t kAnchorSeed = identity_seed("anchor");
const std::uint64_t kEntitySeed = identity_seed("entity");
const std::uint64_t kRefAnchorSeed = identity_seed("ref-anchor");
const std::uint64_t kOccurrenceSeed = identity_seed("occurrence");

std::uint32_t clamp32(std::size_t v) { return static_cast<std::uint32_t>(std::min<std::size_t>(v, UINT32_MAX)); }

// The anchor of `name` written at `at`; `seed` (of "anchor" or
// "ref-anchor") keeps declaration and reference anchors apart.
AnchorFact anchor_at(std::uint64_t seed, std::string_view name, base::ByteSpan at, FileId file_id) {
  AnchorFact a;
  a.id = identity_hash_from(seed, name, at.start, at.end, file_id);
  a.file = file_id;
  a.start = clamp32(at.start);
  a.end = clamp32(at.end);
  return a;
}

std::optional<EntityKind> entity_kind_of(std::uint8_t symbol_kind) {
  switch (static_cast<SymbolKind>(symbol_kind)) {
  case SymbolKind::ScalarVariable:
  case SymbolKind::ArrayVariable:
  case SymbolKind::HashVariable: return EntityKind::Variable;
  case SymbolKind::Package: return EntityKind::Package;
  case SymbolKind::Class: return EntityKind::Class;
  case SymbolKind::Role: return EntityKind::Role;
  case SymbolKind::Subroutine: return EntityKind::Subroutine;
  case SymbolKind::Method: return EntityKind::Method;
  case SymbolKind::Constant: return EntityKind::Constant;
  case SymbolKind::Label: return EntityKind::Label;
  case SymbolKind::Format: return EntityKind::Format;
  default: return std::nullopt;
  }
}

std::string_view bare(std::string_view name) {
  const auto at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

struct Declared {
  std::size_t entity = 0;
  std::uint8_t symbol_kind = 0;
};

// Whether a reference of `kind` can name a declaration of `symbol_kind`.
bool compatible(SymbolRefKind kind, std::uint8_t symbol_kind) {
  const auto k = static_cast<SymbolKind>(symbol_kind);
  switch (kind) {
  case SymbolRefKind::Scalar: return k == SymbolKind::ScalarVariable;
  case SymbolRefKind::Array: return k == SymbolKind::ArrayVariable;
  case SymbolRefKind::Hash: return k == SymbolKind::HashVariable;
  case SymbolRefKind::FunctionCall:
  case SymbolRefKind::CodeReference:
    return k == SymbolKind::Subroutine || k == SymbolKind::Method || k == SymbolKind::Constant;
  case SymbolRefKind::MethodCall:
  case SymbolRefKind::ClassMethodCall: return k == SymbolKind::Subroutine || k == SymbolKind::Method;
  case SymbolRefKind::Typeglob: return true;
  }
  return false;
}

// How a reference of `kind` is labelled as an occurrence.
void label_occurrence(SymbolRefKind kind, OccurrenceKind& out, Confidence& confidence, Provenance& provenance) {
  switch (kind) {
  case SymbolRefKind::Scalar:
  case SymbolRefKind::Array:
  case SymbolRefKind::Hash: out = OccurrenceKind::Read; break;
  case SymbolRefKind::FunctionCall: out = OccurrenceKind::Call; break;
  case SymbolRefKind::MethodCall:
    out = OccurrenceKind::MethodCall;
    confidence = Confidence::Medium;
    break;
  case SymbolRefKind::ClassMethodCall: out = OccurrenceKind::StaticMethodCall; break;
  case SymbolRefKind::CodeReference: out = OccurrenceKind::CoderefReference; break;
  case SymbolRefKind::Typeglob:
    out = OccurrenceKind::TypeglobReference;
    confidence = Confidence::Low;
    provenance = Provenance::DynamicBoundary;
    break;
  }
}

// The names and kinds of a statement's declarations that make entities,
// hashed as `FactAssembler::declarations` sums them up.
std::uint64_t statement_names(std::span<const SymbolDecl> decls) {
  std::uint64_t names = fnv1a({});
  for (const SymbolDecl& d : decls) {
    if (!entity_kind_of(d.kind)) continue;
    const char tag[2] = {'\xFF', static_cast<char>(d.kind)};
    names = fnv1a(std::string_view(tag, 2), fnv1a(d.qualified_name, names));
  }
  return names;
}

// A word a step: the digest is recomputed over every id of the file at
// each re-index, and only compared.
std::uint64_t digest_ids(const auto& list) {
  std::uint64_t h = fnv1a({});
  for (const auto& r : list) h = (h ^ r.id) * 0x100000001b3ULL;
  return h;
}

} // namespace

namespace {

// The shard built in the order the walks meet things: declarations (and
// their Defines edges), then references resolved against them, then the
// eval subs, generated members and the file's import lists. The caller
// hands each part over with the shift that moves its spans to where they
// now are (zero for a part just walked).
class FactAssembler {
public:
  FactAssembler(std::string_view uri, FileId file_id, std::uint64_t generation, bool with_edges)
      : file_id_(file_id), with_edges_(with_edges) {
    out_.shard.source_uri = std::string(uri);
    out_.shard.file_id = file_id;
    out_.shard.generation = generation;
  }

  // Room for this many declarations and references, when known.
  void reserve(std::size_t decls, std::size_t refs) {
    out_.shard.anchors.reserve(decls + refs);
    out_.shard.entities.reserve(decls);
    out_.shard.occurrences.reserve(refs);
    out_.occurrence_sources.reserve(refs);
    out_.entity_spans.reserve(decls);
    if (with_edges_) defined_.reserve(decls);
  }

  // Declarations, named as written in their package (no "main" default);
  // their ids from `ids` when hashed there for the same place.
  void declarations(std::span<const SymbolDecl> decls, std::ptrdiff_t shift, KeptIds* ids = nullptr) {
    FileFactShard& shard = out_.shard;
    const bool reuse = ids && ids->decls_known && ids->decls_file == file_id_ && ids->decls_shift == shift;
    if (ids && !reuse) {
      ids->decls.clear();
      ids->decls_known = true;
      ids->decls_file = file_id_;
      ids->decls_shift = shift;
    }
    const bool prefixed = ids && !reuse && ids->decl_prefixes_known;
    if (ids && !reuse && !prefixed) ids->decl_prefixes.clear();
    // Hashed once while the statement is kept: its names stay with it.
    const bool names_known = ids && ids->decl_names_known;
    std::uint64_t names = names_known ? ids->decl_names : fnv1a({});
    std::size_t next_id = 0;
    for (const SymbolDecl& d : decls) {
      const auto kind = entity_kind_of(d.kind);
      if (!kind) continue;
      AnchorFact a;
      EntityFact e;
      if (reuse && next_id + 2 <= ids->decls.size()) {
        a = anchor_with(ids->decls[next_id], moved(d.name_span.value_or(d.span), shift));
        e.id = ids->decls[next_id + 1];
      } else {
        std::uint64_t anchor_prefix = 0, entity_prefix = 0;
        if (prefixed && next_id + 2 <= ids->decl_prefixes.size()) {
          anchor_prefix = ids->decl_prefixes[next_id];
          entity_prefix = ids->decl_prefixes[next_id + 1];
        } else {
          anchor_prefix = identity_prefix(kAnchorSeed, d.qualified_name);
          entity_prefix = identity_prefix(kEntitySeed, d.qualified_name);
          if (ids && !reuse && !prefixed) ids->decl_prefixes.insert(ids->decl_prefixes.end(), {anchor_prefix, entity_prefix});
        }
        const base::ByteSpan at = moved(d.name_span.value_or(d.span), shift);
        a = anchor_with(identity_hash_after(anchor_prefix, at.start, at.end, file_id_), at);
        const base::ByteSpan span = moved(d.span, shift);
        e.id = identity_hash_after(entity_prefix, span.start, span.end, file_id_);
        if (ids && !reuse) ids->decls.insert(ids->decls.end(), {a.id, e.id});
      }
      next_id += 2;
      const base::ByteSpan span = moved(d.span, shift);
      out_.entity_spans.emplace_back(span.start, span.end);
      e.anchor = a.id;
      e.name = d.qualified_name;
      e.kind = *kind;
      shard.anchors.push_back(a);
      if (with_edges_) defined_.emplace_back(shard.entities.size(), d.container);
      declared_kinds_.push_back(d.kind);
      if (*kind == EntityKind::Package || *kind == EntityKind::Class) packages_.emplace(e.name, shard.entities.size());
      if (!names_known) {
        const char tag[2] = {'\xFF', static_cast<char>(d.kind)};
        names = fnv1a(std::string_view(tag, 2), fnv1a(e.name, names));
      }
      shard.entities.push_back(std::move(e));
    }
    if (ids && !reuse && !prefixed) ids->decl_prefixes_known = true;
    if (ids && !names_known) {
      ids->decl_names = names;
      ids->decl_names_known = true;
    }
    declared_ = fnv1a_u64(names, declared_);
  }

  void end_declarations() {
    out_.hashed_entities = out_.shard.entities.size();
    if (!with_edges_) return;
    FileFactShard& shard = out_.shard;
    for (const auto& [entity, container] : defined_) {
      if (!container) continue;
      const auto it = packages_.find(*container);
      if (it == packages_.end() || it->second == entity) continue;
      const EntityFact& holder = shard.entities[it->second];
      const EntityFact& declared_entity = shard.entities[entity];
      EdgeFact edge;
      edge.id = identity_hash("defines", declared_entity.name, holder.id, declared_entity.id, file_id_);
      edge.from = holder.id;
      edge.to = declared_entity.id;
      edge.kind = EdgeKind::Defines;
      shard.edges.push_back(edge);
    }
  }

  // A statement's references, their ids from `ids` when hashed there for
  // the same place.
  void references(std::span<const SymbolRef> refs, std::ptrdiff_t shift, KeptIds* ids) {
    const bool reuse = ids && ids->refs_known && ids->refs_file == file_id_ && ids->refs_shift == shift &&
                       ids->refs.size() == 2 * refs.size();
    if (ids && !reuse) {
      ids->refs.clear();
      ids->refs.reserve(2 * refs.size());
      ids->refs_known = true;
      ids->refs_file = file_id_;
      ids->refs_shift = shift;
    }
    // Resolved as before while the file declares the same names, of the
    // same kinds, in the same order.
    const bool resolved = ids && ids->targets_known && ids->targets_of == declared_ &&
                          ids->targets.size() == refs.size();
    if (ids && !resolved) {
      ids->targets.clear();
      ids->targets.reserve(refs.size());
      ids->targets_known = true;
      ids->targets_of = declared_;
    }
    const bool prefixed = ids && !reuse && ids->ref_prefixes_known && ids->ref_prefixes.size() == 2 * refs.size();
    if (ids && !reuse && !prefixed) {
      ids->ref_prefixes.clear();
      ids->ref_prefixes.reserve(2 * refs.size());
    }
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const KeptIds::Target* target = resolved ? &ids->targets[i] : nullptr;
      std::pair<AnchorId, OccurrenceId> known;
      if (reuse) {
        known = {ids->refs[2 * i], ids->refs[2 * i + 1]};
      } else {
        const SymbolRef& r = refs[i];
        std::uint64_t anchor_prefix = 0, occurrence_prefix = 0;
        if (prefixed) {
          anchor_prefix = ids->ref_prefixes[2 * i];
          occurrence_prefix = ids->ref_prefixes[2 * i + 1];
        } else {
          anchor_prefix = identity_prefix(kRefAnchorSeed, r.qualified_name);
          occurrence_prefix = identity_prefix(kOccurrenceSeed, r.qualified_name);
          if (ids) ids->ref_prefixes.insert(ids->ref_prefixes.end(), {anchor_prefix, occurrence_prefix});
        }
        const base::ByteSpan at = moved(r.name_span.value_or(r.span), shift);
        const base::ByteSpan span = moved(r.span, shift);
        known = {identity_hash_after(anchor_prefix, at.start, at.end, file_id_),
                 identity_hash_after(occurrence_prefix, span.start, span.end, file_id_)};
        if (ids) ids->refs.insert(ids->refs.end(), {known.first, known.second});
      }
      const KeptIds::Target found = reference(refs[i], shift, known, target).second;
      if (ids && !resolved) ids->targets.push_back(found);
    }
    if (ids && !reuse && !prefixed) ids->ref_prefixes_known = true;
  }

  // One reference; its anchor and occurrence ids, hashed unless `known`,
  // and what it resolved to, looked up unless `target` says.
  std::pair<std::pair<AnchorId, OccurrenceId>, KeptIds::Target>
  reference(const SymbolRef& r, std::ptrdiff_t shift,
            std::optional<std::pair<AnchorId, OccurrenceId>> known = std::nullopt,
            const KeptIds::Target* target = nullptr) {
    FileFactShard& shard = out_.shard;
    const base::ByteSpan span = moved(r.span, shift);
    const base::ByteSpan anchor_span = moved(r.name_span.value_or(r.span), shift);
    AnchorFact a = known ? anchor_with(known->first, anchor_span)
                         : anchor_at(kRefAnchorSeed, r.qualified_name, anchor_span, file_id_);
    OccurrenceFact o;
    o.id = known ? known->second : identity_hash_from(kOccurrenceSeed, r.qualified_name, span.start, span.end, file_id_);
    o.anchor = a.id;
    label_occurrence(r.kind, o.kind, o.confidence, o.provenance);
    a.confidence = o.confidence;
    a.provenance = o.provenance;
    // The file-local entity of the same name: the written qualified name
    // first, else a declaration of a matching kind with the same bare name.
    using Text = FileFacts::OccurrenceSource::Text;
    Text text = Text::Other;
    KeptIds::Target found{UINT32_MAX, static_cast<std::uint8_t>(Text::Other)};
    if (target) {
      found = *target;
      if (found.entity != UINT32_MAX) o.entity = shard.entities[found.entity].id;
      text = static_cast<Text>(found.text);
    } else if (const auto it = declarations_by_bare().find(r.name); it != by_bare_.end()) {
      // The choice depends on the reference's kind, package and names only,
      // so it is made once per distinct reference: a lexical like `$self`,
      // declared in every sub and used many times in each, would otherwise
      // scan all its declarations at every use.
      // (The key is built in a buffer kept across references: most are
      // found, and a lookup then allocates nothing.)
      std::string& key = key_buffer_;
      key.assign(1, static_cast<char>(r.kind));
      key += r.package && r.kind != SymbolRefKind::ClassMethodCall ? 'q' : 'b';
      key += r.name;
      key += '\0';
      key += r.qualified_name;
      auto chosen = resolved_.find(key);
      if (chosen == resolved_.end()) {
        chosen = resolved_.emplace(key, nullptr).first;
        for (const Declared& d : it->second) {
          if (!compatible(r.kind, d.symbol_kind)) continue;
          if (shard.entities[d.entity].name == r.qualified_name) {
            chosen->second = &d;
            break;
          }
          if (!chosen->second && (!r.package || r.kind == SymbolRefKind::ClassMethodCall)) chosen->second = &d;
        }
      }
      if (const Declared* best = chosen->second) {
        const std::string& name = shard.entities[best->entity].name;
        o.entity = shard.entities[best->entity].id;
        if (r.qualified_name == name) text = Text::TargetName;
        else if (r.qualified_name == bare(name)) text = Text::TargetBareName;
        found.entity = static_cast<std::uint32_t>(best->entity);
      }
      found.text = static_cast<std::uint8_t>(text);
    }
    shard.anchors.push_back(a);
    if (o.entity && with_edges_) {
      const EntityId source = identity_hash("ref-source", r.qualified_name, 0, 0, 0);
      EdgeFact edge;
      edge.occurrence = o.id;
      edge.id = identity_hash("references", r.qualified_name, source, *o.entity, file_id_);
      edge.from = source;
      edge.to = *o.entity;
      edge.confidence = Confidence::Low;
      edge.provenance = Provenance::NameHeuristic;
      edge.kind = EdgeKind::References;
      shard.edges.push_back(edge);
    }
    shard.occurrences.push_back(o);
    out_.occurrence_sources.push_back({text, span.start, span.end});
    return {{a.id, o.id}, found};
  }

  FileFacts finish(const parser::Node& root, std::vector<extract::EvalSubFact> evals, std::vector<ImportSpec> imports,
                   std::vector<UseLibFact> use_lib, bool may_export,
                   const std::function<void(semantic::classes::ExtractorState&)>& kept_relations = {}) && {
    FileFactShard& shard = out_.shard;
    for (auto& f : evals) {
      shard.entities.push_back(std::move(f.entity));
      shard.anchors.push_back(f.anchor);
      shard.occurrences.push_back(f.occurrence);
      out_.occurrence_sources.emplace_back();
    }
    std::vector<extract::GeneratedMemberFact> members;
    extract::walk_generated_members(root, file_id_, members);
    for (auto& m : members) {
      shard.entities.push_back(std::move(m.entity));
      shard.anchors.push_back(m.anchor);
    }
    shard.anchors_digest = digest_ids(shard.anchors);
    shard.entities_digest = digest_ids(shard.entities);

    out_.imports = std::move(imports);
    out_.use_lib = std::move(use_lib);
    // Only `@EXPORT`, `@EXPORT_OK` and `%EXPORT_TAGS` make a package's
    // export set: a text without the word has none, and its tree need not
    // be walked for them.
    for (auto& package : may_export ? semantic::classes::build_file_export_metadata(root).packages
                                    : std::vector<semantic::classes::PackageExportMetadata>{}) {
      ExportSet set;
      const auto names = [](const std::vector<semantic::classes::ResolvedExport>& list) {
        std::vector<std::string> out;
        out.reserve(list.size());
        for (const auto& e : list) out.push_back(e.name);
        return out;
      };
      set.default_exports = names(package.export_);
      set.optional_exports = names(package.export_ok);
      for (const auto& [tag, members] : package.export_tags) set.tags.emplace_back(tag, names(members));
      std::sort(set.tags.begin(), set.tags.end());
      out_.exports.emplace_back(std::move(package.package), std::move(set));
    }
    semantic::classes::ExtractorState relations;
    if (kept_relations) kept_relations(relations);
    else relations.walk_nodes(root);
    relations.add_parent_choices(root);
    relations.add_framework_bases();
    out_.package_edges = std::move(relations.edges);
    out_.mro_choices = std::move(relations.mro_choices);
    out_.declared = declared_;
    return std::move(out_);
  }

private:
  // An anchor whose id is already known.
  AnchorFact anchor_with(AnchorId id, base::ByteSpan at) const {
    AnchorFact a;
    a.id = id;
    a.file = file_id_;
    a.start = clamp32(at.start);
    a.end = clamp32(at.end);
    return a;
  }

  static base::ByteSpan moved(base::ByteSpan at, std::ptrdiff_t shift) {
    return {static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.start) + shift),
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.end) + shift)};
  }

  FileId file_id_;
  bool with_edges_;
  FileFacts out_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using ByBare = std::unordered_map<std::string, std::vector<Declared>, TextHash, std::equal_to<>>;
  ByBare by_bare_;
  bool by_bare_made_ = false;
  std::vector<std::uint8_t> declared_kinds_; // the symbol kind of each declared entity

  // The declarations by bare name, made when a reference first needs them
  // (a re-index whose references all resolve as before never does).
  const ByBare& declarations_by_bare() {
    if (by_bare_made_) return by_bare_;
    by_bare_made_ = true;
    const auto& entities = out_.shard.entities;
    for (std::size_t i = 0; i < declared_kinds_.size(); ++i) {
      const std::string_view bare_name = bare(entities[i].name);
      auto named = by_bare_.find(bare_name);
      if (named == by_bare_.end()) named = by_bare_.emplace(std::string(bare_name), std::vector<Declared>{}).first;
      named->second.push_back({i, declared_kinds_[i]});
    }
    return by_bare_;
  }

  std::unordered_map<std::string, std::size_t> packages_; // package name -> entity index
  // For the Defines edges: each declared entity with the package it is declared in.
  std::vector<std::pair<std::size_t, std::optional<std::string>>> defined_;
  std::unordered_map<std::string, const Declared*> resolved_;
  // The names and kinds of the entities declared so far, in order, hashed
  // by the lists handed to `declarations`.
  std::uint64_t declared_ = fnv1a({});
  std::string key_buffer_;
};

} // namespace

FileFacts extract_file_facts(std::string_view uri, FileId file_id, std::uint64_t generation, const parser::Node& root,
                             std::string_view text, bool with_edges) {
  FactAssembler facts(uri, file_id, generation, with_edges);
  facts.declarations(extract_symbol_decls(root, std::nullopt), 0);
  facts.end_declarations();
  walk_symbol_refs(root, [&](SymbolRef&& r) { facts.reference(r, 0); });
  std::vector<extract::EvalSubFact> evals;
  extract::walk_eval_subs(root, file_id, evals);
  std::vector<ImportSpec> imports;
  extract::walk_imports(root, file_id, text, imports);
  std::vector<UseLibFact> use_lib;
  extract::walk_use_lib(root, file_id, use_lib);
  const bool may_export = text.find("EXPORT") != std::string_view::npos;
  return std::move(facts).finish(root, std::move(evals), std::move(imports), std::move(use_lib), may_export);
}

FileFacts extract_file_facts(std::string_view uri, FileId file_id, std::uint64_t generation, const parser::Node& root,
                             bool with_edges, KeptWalks kept) {
  FactAssembler facts(uri, file_id, generation, with_edges);
  std::size_t decls = 0, refs = 0;
  for (const auto& statement : kept.statements) {
    decls += statement.decls.size();
    refs += statement.refs.size();
  }
  facts.reserve(decls, refs);
  for (const auto& statement : kept.statements)
    facts.declarations(statement.decls, statement.decls_shift, statement.ids);
  facts.end_declarations();
  for (const auto& statement : kept.statements) facts.references(statement.refs, statement.refs_shift, statement.ids);
  return std::move(facts).finish(root, std::move(kept.evals), std::move(kept.imports), std::move(kept.use_lib),
                                 kept.may_export, kept.relations);
}

std::uint64_t declared_names(const KeptWalks& kept) {
  std::uint64_t declared = fnv1a({});
  for (const auto& statement : kept.statements) {
    KeptIds* ids = statement.ids;
    std::uint64_t names = 0;
    if (ids && ids->decl_names_known) {
      names = ids->decl_names;
    } else {
      names = statement_names(statement.decls);
      if (ids) {
        ids->decl_names = names;
        ids->decl_names_known = true;
      }
    }
    declared = fnv1a_u64(names, declared);
  }
  return declared;
}

StatementFacts statement_facts(const KeptWalks& kept, std::size_t from, std::size_t to, FileId file_id) {
  StatementFacts out;
  const auto moved = [](base::ByteSpan at, std::ptrdiff_t shift) {
    return base::ByteSpan{static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.start) + shift),
                          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.end) + shift)};
  };
  // The bare names the statements' references look up, and each
  // declaration of the file under one of them, in the file's order.
  std::vector<std::string_view> wanted;
  // A declaration's bare name is looked for only when one wanted ends in
  // its last byte and has its length (modulo 64): most are passed at once.
  std::array<std::uint64_t, 256> ends{};
  for (std::size_t i = from; i < to; ++i)
    for (const SymbolRef& r : kept.statements[i].refs)
      if (std::find(wanted.begin(), wanted.end(), r.name) == wanted.end()) {
        wanted.push_back(r.name);
        if (!r.name.empty()) ends[static_cast<unsigned char>(r.name.back())] |= std::uint64_t{1} << (r.name.size() % 64);
      }
  const auto may_want = [&](std::string_view name) {
    return !name.empty() && (ends[static_cast<unsigned char>(name.back())] >> (name.size() % 64) & 1) != 0;
  };
  struct Candidate {
    std::string_view name;
    std::uint32_t entity = 0;
    std::uint8_t symbol_kind = 0;
  };
  // As `FactAssembler::reference` chooses: the written qualified name
  // first, else a declaration of a matching kind with the same bare name;
  // chosen once per kind, qualifier and names. The file's declarations are
  // read in order for all the lookups at once, and no further than the
  // changed statements once each has found its written name.
  using Text = StatementFacts::Occurrence::Text;
  struct Resolved {
    SymbolRefKind kind;
    bool by_bare;
    std::string_view name, qualified;
    std::size_t wanted = 0; // the index of `name` in `wanted`
    std::optional<Candidate> chosen;
    bool settled = false; // chosen by its written name: no later one replaces it
  };
  std::vector<Resolved> resolved;
  for (std::size_t i = from; i < to; ++i)
    for (const SymbolRef& r : kept.statements[i].refs) {
      const bool by_bare = !r.package || r.kind == SymbolRefKind::ClassMethodCall;
      const auto same = [&](const Resolved& done) {
        return done.kind == r.kind && done.by_bare == by_bare && done.name == r.name && done.qualified == r.qualified_name;
      };
      if (std::find_if(resolved.begin(), resolved.end(), same) != resolved.end()) continue;
      const auto wanted_at = static_cast<std::size_t>(std::find(wanted.begin(), wanted.end(), r.name) - wanted.begin());
      resolved.push_back({r.kind, by_bare, r.name, r.qualified_name, wanted_at, std::nullopt, false});
    }
  // The lookups of each wanted name.
  std::vector<std::vector<std::size_t>> lookups(wanted.size());
  for (std::size_t q = 0; q < resolved.size(); ++q) lookups[resolved[q].wanted].push_back(q);
  std::size_t unsettled = resolved.size();
  std::uint32_t entity = 0;
  for (std::size_t i = 0; i < kept.statements.size() && (i <= from || i < to || unsettled != 0); ++i) {
    const auto& statement = kept.statements[i];
    if (i == from) out.first_entity = entity;
    for (const SymbolDecl& d : statement.decls) {
      if (!entity_kind_of(d.kind)) continue;
      const std::string_view bare_name = bare(d.qualified_name);
      if (unsettled != 0 && may_want(bare_name))
        if (const auto it = std::find(wanted.begin(), wanted.end(), bare_name); it != wanted.end())
          for (const std::size_t q : lookups[static_cast<std::size_t>(it - wanted.begin())]) {
            Resolved& lookup = resolved[q];
            if (lookup.settled || !compatible(lookup.kind, d.kind)) continue;
            if (d.qualified_name == lookup.qualified) {
              lookup.chosen = Candidate{d.qualified_name, entity, d.kind};
              lookup.settled = true;
              --unsettled;
            } else if (!lookup.chosen && lookup.by_bare) {
              lookup.chosen = Candidate{d.qualified_name, entity, d.kind};
            }
          }
      if (i >= from && i < to) {
        const base::ByteSpan at = moved(d.name_span.value_or(d.span), statement.decls_shift);
        const base::ByteSpan span = moved(d.span, statement.decls_shift);
        out.entities.push_back({d.qualified_name, identity_hash_from(kEntitySeed, d.qualified_name, span.start, span.end, file_id),
                                at.start, at.end, span.start, span.end});
      }
      ++entity;
    }
  }
  for (std::size_t i = from; i < to; ++i) {
    const auto& statement = kept.statements[i];
    for (const SymbolRef& r : statement.refs) {
      const bool by_bare = !r.package || r.kind == SymbolRefKind::ClassMethodCall;
      const auto same = [&](const Resolved& done) {
        return done.kind == r.kind && done.by_bare == by_bare && done.name == r.name && done.qualified == r.qualified_name;
      };
      const auto known = std::find_if(resolved.begin(), resolved.end(), same);
      if (!known->chosen) continue;
      const Candidate* chosen = &*known->chosen;
      StatementFacts::Occurrence o;
      const base::ByteSpan at = moved(r.name_span.value_or(r.span), statement.refs_shift);
      const base::ByteSpan span = moved(r.span, statement.refs_shift);
      o.start = at.start;
      o.end = at.end;
      o.span_start = span.start;
      o.span_end = span.end;
      o.target = chosen->entity;
      label_occurrence(r.kind, o.kind, o.confidence, o.provenance);
      if (r.qualified_name == chosen->name) o.text = Text::Name;
      else if (r.qualified_name == bare(chosen->name)) o.text = Text::BareName;
      o.id = identity_hash_from(kOccurrenceSeed, r.qualified_name, span.start, span.end, file_id);
      o.anchor = identity_hash_from(kRefAnchorSeed, r.qualified_name, at.start, at.end, file_id);
      out.occurrences.push_back(o);
    }
  }
  return out;
}

FileFactShard fallback_fact_shard(std::string_view uri, FileId file_id, std::uint64_t generation,
                                  const std::vector<std::pair<std::string, std::optional<std::string>>>& symbols) {
  FileFactShard shard;
  shard.source_uri = std::string(uri);
  shard.file_id = file_id;
  shard.generation = generation;
  std::uint64_t ordinal = 0;
  for (const auto& [name, qualified] : symbols) {
    ++ordinal;
    shard.anchors.push_back(AnchorFact{ordinal, file_id, 0, 0, Confidence::Low, Provenance::SearchFallback});
    EntityFact e;
    e.anchor = ordinal;
    e.name = qualified.value_or(name);
    e.id = ordinal;
    e.confidence = Confidence::Low;
    e.provenance = Provenance::SearchFallback;
    e.kind = EntityKind::Symbol;
    shard.entities.push_back(std::move(e));
  }
  shard.anchors_digest = digest_ids(shard.anchors);
  shard.entities_digest = digest_ids(shard.entities);
  return shard;
}

bool is_empty_shard(const FileFactShard& s) {
  return s.anchors.empty() && s.entities.empty() && s.occurrences.empty() && s.edges.empty();
}

} // namespace vandrel::workspace::facts
