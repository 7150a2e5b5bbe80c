// The facts of one file, replaced whole on every re-index, and the builder
// that makes them from the file's tree: declarations and references (the
// surface walks), string-eval subroutines and generated members.
#pragma once

#include "workspace/extract/eval_subs.hpp"
#include "workspace/extract/symbol_refs.hpp"
#include "workspace/facts/fact_records.hpp"
#include "workspace/walk/symbol_decls.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {
class Node;
}
namespace vandrel::semantic::classes {
struct ExtractorState;
}

namespace vandrel::workspace::facts {

struct FileFactShard {
  std::string source_uri;
  FileId file_id = 0;
  std::uint64_t generation = 0;
  std::vector<AnchorFact> anchors;
  std::vector<EntityFact> entities;
  std::vector<OccurrenceFact> occurrences;
  std::vector<EdgeFact> edges;
  std::uint64_t anchors_digest = 0;
  std::uint64_t entities_digest = 0;

  friend bool operator==(const FileFactShard&, const FileFactShard&) = default;
};

// Everything the indexer derives for one file in one pass over its tree.
struct FileFacts {
  FileFactShard shard;
  // What each occurrence's identifier hashes, beside `shard.occurrences`:
  // its reference text (the target's name, its bare name, or another) and
  // its full span. The stored form recomputes the identifiers from them
  // instead of keeping them.
  struct OccurrenceSource {
    enum class Text : std::uint8_t { TargetName, TargetBareName, Other };
    Text text = Text::Other;
    std::uint64_t start = 0, end = 0;
  };
  std::vector<OccurrenceSource> occurrence_sources;
  // The first this many entities are declarations whose anchor ids are the
  // "anchor" identity of their name and anchor span, and every occurrence
  // whose source names its text (not `Other`) has the "occurrence" and
  // "ref-anchor" identities of that text and its spans: the stored form
  // takes them as such instead of hashing them again to find out.
  std::size_t hashed_entities = 0;
  // The span each of those entities' "entity" identity hashes, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entity_spans;
  std::vector<ImportSpec> imports;
  std::vector<UseLibFact> use_lib;
  // The export sets of the modules the file defines (through Exporter), by
  // module name, and the package relations it declares.
  std::vector<std::pair<std::string, ExportSet>> exports;
  std::vector<PackageEdge> package_edges;
  // Each `use mro` / `no mro` that decides a package's method order, in
  // source order: the package and whether it asks for C3.
  std::vector<std::pair<std::string, bool>> mro_choices;
  // The names and kinds of the file's declarations, in order, hashed: the
  // same value, the same declarations for every reference to resolve to.
  std::uint64_t declared = 0;
};

// Runs every extractor on `root` (the parse of `text`) and builds the
// file's shard, imports, `use lib` entries, export sets and package edges.
// Pure; never fails.
// `with_edges` false leaves the shard's edges out (the stored form keeps
// none), sparing the indexer their memory on large files.
FileFacts extract_file_facts(std::string_view uri, FileId file_id, std::uint64_t generation, const parser::Node& root,
                             std::string_view text, bool with_edges = true);

// What the walks of `extract_file_facts` found, kept by a caller per
// top-level statement across edits: each statement's declarations (as
// `extract_symbol_decls(root, std::nullopt)` lists them) and references,
// each list with the shift that moves its spans to where they now are, and
// the file's eval subs, imports and `use lib` entries as those walks list
// them for the whole tree.
// The identifiers the assembler hashed for one statement's kept walks, by
// the shifts and file they were hashed for: a statement still there (the
// edit came after it) is not hashed again.
struct KeptIds {
  bool decls_known = false, refs_known = false;
  FileId decls_file = 0, refs_file = 0;
  std::ptrdiff_t decls_shift = 0, refs_shift = 0;
  std::vector<std::uint64_t> decls; // anchor and entity of each declaration that makes an entity
  std::vector<std::uint64_t> refs;  // anchor and occurrence of each reference
  // The same ids' hashes up to the name (`identity_prefix`), in the same
  // order: the names stay while the statement is kept, so a statement that
  // moved hashes only its new places.
  bool decl_prefixes_known = false, ref_prefixes_known = false;
  std::vector<std::uint64_t> decl_prefixes, ref_prefixes;
  // The names and kinds of the statement's declarations, hashed: the
  // file's sum of them is made of each statement's.
  bool decl_names_known = false;
  std::uint64_t decl_names = 0;
  // What each reference resolved to (the entity's number in the shard, or
  // none, and how its occurrence's text names it) among the file's
  // declarations as `targets_of` sums them up: the same declarations
  // resolve the same references alike.
  struct Target {
    std::uint32_t entity = UINT32_MAX;
    std::uint8_t text = 0;
  };
  bool targets_known = false;
  std::uint64_t targets_of = 0;
  std::vector<Target> targets;
};

struct KeptWalks {
  struct Statement {
    std::span<const SymbolDecl> decls;
    std::ptrdiff_t decls_shift = 0;
    std::span<const SymbolRef> refs;
    std::ptrdiff_t refs_shift = 0;
    // Kept with the walks, filled and read by the assembler; none: hashed.
    KeptIds* ids = nullptr;
  };
  std::vector<Statement> statements;
  std::vector<extract::EvalSubFact> evals;
  std::vector<ImportSpec> imports;
  std::vector<UseLibFact> use_lib;
  // Leaves in a fresh package-relations walk what its walk of the tree's
  // nodes (`ExtractorState::walk_nodes`) would; empty: they are walked.
  std::function<void(semantic::classes::ExtractorState&)> relations;
  // False when the text never spells "EXPORT": no package of it can export.
  bool may_export = true;
};

// `FileFacts::declared` of the file the kept walks make.
std::uint64_t declared_names(const KeptWalks& kept);

// The facts of the statements [`from`, `to`) of the kept walks of a whole
// file, as `extract_file_facts` makes them there: their declarations and
// their references, resolved against every declaration of the file, the
// resolved ones only (the others are not kept). Ids are hashed, none kept.
struct StatementFacts {
  struct Entity {
    std::string_view name; // as declared, package-qualified
    EntityId id = 0;
    std::uint64_t anchor_start = 0, anchor_end = 0, span_start = 0, span_end = 0;
  };
  struct Occurrence {
    std::uint64_t start = 0, end = 0;           // the anchor's span
    std::uint64_t span_start = 0, span_end = 0; // the full span
    std::uint32_t target = 0;                   // the entity's number in the file
    OccurrenceKind kind = OccurrenceKind::Reference;
    Confidence confidence = Confidence::High;
    Provenance provenance = Provenance::ExactAst;
    // How the reference names its target: its name, its bare name, or
    // otherwise (the ids are then `id` and `anchor`).
    enum class Text : std::uint8_t { Name, BareName, Other };
    Text text = Text::Other;
    OccurrenceId id = 0;
    AnchorId anchor = 0;
  };
  std::size_t first_entity = 0; // how many entities the statements before declare
  std::vector<Entity> entities;
  std::vector<Occurrence> occurrences;
};
StatementFacts statement_facts(const KeptWalks& kept, std::size_t from, std::size_t to, FileId file_id);

// The same facts as `extract_file_facts(uri, file_id, generation, root,
// text, with_edges)` from walks already made; `root` is still walked for
// what is not kept (generated members, export sets, package relations).
FileFacts extract_file_facts(std::string_view uri, FileId file_id, std::uint64_t generation, const parser::Node& root,
                             bool with_edges, KeptWalks kept);

// The shard of a file whose tree yielded no facts at all, made from its
// index symbols (name, package-qualified name when recorded): one anchor and
// one `Symbol` entity per symbol, with ordinal ids from 1, at span 0..0.
FileFactShard fallback_fact_shard(std::string_view uri, FileId file_id, std::uint64_t generation,
                                  const std::vector<std::pair<std::string, std::optional<std::string>>>& symbols);

// True when the shard holds no anchor, entity, occurrence or edge.
bool is_empty_shard(const FileFactShard& shard);

} // namespace vandrel::workspace::facts
