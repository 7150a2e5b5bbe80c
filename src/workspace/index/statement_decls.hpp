// The declarations of an open document kept by top-level statement between
// its indexings, so that a keystroke walks the statements it changed and not
// the whole file. A statement is taken over only when the parser kept it
// (its tree is the one walked last time, in place or moved as a whole), its
// text and place in the text's unchanged head or tail are as they were, and
// the package in effect before it is too: the declaration walk reads
// nothing else of it. Equal text alone is not enough: what came before a
// statement may change how it parses. Files
// whose walk carries other state from one statement to the next (a
// `Const::Fast` or `Readonly` import, a labelled package line) are walked
// whole every time. The same statements keep what the fact extraction's
// walks found in them (declarations with no package before the first
// package line, references, imports, `use lib` lines, eval subs), none of
// which reads another statement. Not thread-safe: one indexing uses a memo
// at a time.
#pragma once

#include "perl/incremental/incremental_reparse.hpp"
#include "semantic/classes/package_graph.hpp"
#include "workspace/index/package_words.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/facts/stored_shard.hpp"
#include "workspace/walk/index_visitor.hpp"
#include "workspace/walk/symbol_decls.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace::detail {

class StatementDecls {
 public:
  // One statement's declarations: their spans plus `shift` are where they
  // are in the text last given to `update`.
  struct Statement {
    std::size_t start = 0, end = 0;
    std::size_t package = 0; // into `packages_`: the package in effect before it
    // No package line comes before it: the facts' walk, which starts in no
    // package rather than "main", names its declarations otherwise.
    bool leading = true;
    std::ptrdiff_t shift = 0;
    std::vector<SymbolDecl> decls;
    std::vector<SymbolDecl> bare_decls; // a leading statement's, as the facts' walk lists them
    // Filled by `kept_walks`. The references are `refs_shift` bytes from
    // where they now are; the other lists are at the places they had when
    // walked from `walked_start` for `walked_file` (each is empty wherever
    // the statement stands, or not).
    bool facts_walked = false;
    bool refs_contained = false; // every one of `refs` lies in the statement's bytes
    std::ptrdiff_t refs_shift = 0;
    std::vector<SymbolRef> refs;
    std::size_t walked_start = 0;
    facts::FileId walked_file = 0;
    std::vector<facts::ImportSpec> imports;
    std::vector<facts::UseLibFact> use_lib;
    std::vector<extract::EvalSubFact> evals;
    // The fact ids hashed for the declarations and references above.
    facts::KeptIds ids;
    // Filled by `visit`: the index visitor's records of the statement and
    // its trace, at their places in the text of update `visited_at` (0:
    // never walked), `visit_moved` bytes from where they are in the next.
    std::uint64_t visited_at = 0;
    std::ptrdiff_t visit_moved = 0;
    // Every declaration and reference the walks found in it lies within its
    // own bytes (a heredoc's body, for one, may not): then the records of a
    // file's entry tell by their place which statement they came from.
    bool contained = false;
    IndexVisitor::StatementTrace trace;
    struct Reference {
      std::size_t name_end = 0; // in `names`, where the one before it ends
      ReferenceKind kind{};
      std::size_t start = 0, end = 0;
      std::uint32_t binding = kNoBinding;
      std::uint32_t start_line = 0, start_column = 0, end_line = 0, end_column = 0;
    };
    // Where the statement's start was (line and column) when its references
    // above were placed: every byte from there to its end is the statement's
    // own, so a moved statement's references move by the change at its start.
    std::uint32_t origin_line = 0, origin_column = 0;
    std::string names;
    std::vector<Reference> references;
    // Every reference lies in the statement with its lines and columns
    // known, and binds (if at all) before byte `max_binding` - 1.
    bool plain_references = false;
    std::uint32_t max_binding = 0;
    // Every reference's binding is none, one of its own lexicals or one of
    // those it reads from outside (`trace.outer`).
    bool bindings_traced = false;
    // References not yet moved to where the statement now is (visits that
    // recorded none): by `stale_moved` bytes and `stale_lines` lines, the
    // columns on line `stale_origin_line` (its first) by `stale_columns`;
    // a binding to one of `stale_own` (its lexicals then, sorted) moved as
    // it moved, one to `stale_outer`'s (its outer bindings then, in the
    // order of `trace.outer`) to what that one is now. See `settle`.
    bool refs_stale = false;
    std::ptrdiff_t stale_moved = 0;
    std::int64_t stale_lines = 0, stale_columns = 0;
    std::uint32_t stale_origin_line = 0;
    std::vector<std::uint32_t> stale_own, stale_outer;
    std::vector<std::string> dependencies;
    std::vector<std::uint32_t> lexicals;
    // Filled by the package-relations walk `kept_walks` hands out: what the
    // walk of the statement from package `related_from` added and the
    // package it left, at their places in the text of update `related_at`
    // (0: never walked), `related_moved` bytes from where they are in the
    // next.
    std::uint64_t related_at = 0;
    std::ptrdiff_t related_moved = 0;
    std::string related_from;
    semantic::classes::ExtractorState related;
  };

  // Brings the declarations up to `root`, the tree of `text`, as
  // `extract_symbol_decls(root, "main")` lists them; false (the memo then
  // empty) for a tree it does not split by statement, which the caller
  // walks whole. `kept` is what the parser kept of the tree last given to
  // a successful `update` in making `root`; none: every statement is new.
  bool update(const parser::Node& root, std::string_view text, const std::optional<perl::StatementReuse>& kept);

  // The document and generation whose tree was last given to `update`, set
  // by the caller; an empty `document`: none known.
  std::weak_ptr<const void> document;
  std::uint32_t generation = 0;
  // The content hash of the text last given to `update`, set by the caller
  // once the file's entry is built from it; none: not known.
  std::optional<std::uint64_t> text_hash;
  // The facts committed for that text, set with it: an edit that keeps
  // every statement moves them instead of extracting them again.
  std::optional<facts::CompactFileFacts> committed_facts;

  // How the last successful `update` changed the text: the bytes before
  // `prefix` stayed, those from `old_end` on moved to `new_end` on; the
  // line breaks between are counted (`crs`: some carriage return there or
  // just before, whose breaks are not counted).
  struct Change {
    std::size_t prefix = 0, old_end = 0, new_end = 0;
    std::size_t old_breaks = 0, new_breaks = 0;
    bool crs = false;
  };
  const Change& last_change() const { return change_; }
  // Whether the last successful `update` took over every statement, none
  // put in or taken out: everything the walks find only moved.
  bool kept_every_statement() const { return kept_all_; }

  // Which statements the last successful `update` took over: the first
  // `head` where they were, the last `tail` moved by `delta`; the old
  // text's bytes before `old_lo` stayed, those from `old_hi` on moved, and
  // the statements between were walked again. `old_contained`: every
  // statement between was `contained` in the old text.
  struct Kept {
    std::size_t head = 0, tail = 0;
    std::size_t old_lo = 0, old_hi = 0;
    std::ptrdiff_t delta = 0;
    bool old_contained = false;
    bool old_refs_contained = false; // likewise their facts' references
  };
  const Kept& kept() const { return kept_; }
  // The names the statements the last `update` replaced referred to (see
  // `Statement::references`), each once, in no order; none when some of
  // those statements was not walked by the `visit` before it.
  const std::optional<std::vector<std::string>>& replaced_names() const { return replaced_names_; }
  // After `kept_walks`: whether the facts of the statements [`from`, `to`)
  // can be made alone, the others' kept: every statement's references lie
  // in its own bytes (as they did in the old text between `old_lo` and
  // `old_hi`), and the statements between import nothing, add no `use
  // lib` path or eval sub, spell no word that declares package relations,
  // exports or loads a module, and hold few references.
  bool facts_alone(std::size_t from, std::size_t to) const;
  // After `visit`: whether it walked again only statements of
  // [`from`, `to`) and every statement is `contained`.
  // After `visit`: whether every statement is `contained`.
  bool visit_all_contained() const { return all_contained_; }
  bool visit_walked_only(std::size_t from, std::size_t to) const {
    return all_contained_ && (visit_first_walked_ == SIZE_MAX || (visit_first_walked_ >= from && visit_last_walked_ < to));
  }

  // The fact extraction's walks of the tree and text last given to a
  // successful `update`, the statements it took over reused: what
  // `facts::extract_file_facts(uri, file, generation, root, text)` would
  // walk; none for a tree other than that one. The lists point into the
  // memo until its next `update`.
  std::optional<facts::KeptWalks> kept_walks(const parser::Node& root, std::string_view text, facts::FileId file);

  // The index visitor's walk of the tree and text last given to a
  // successful `update`, recorded into `records` by `visitor` (made for
  // that text, not used yet): what `visitor.visit_node(root, records)`
  // records. A statement is walked again unless it is the one walked last
  // time and the walk meets, before it, the package and the bindings of the
  // variables it reads from outside that it met then. False, and nothing
  // recorded, for a tree other than that one.
  // With `references` false, `records` takes no references: a statement
  // left where it was, whose references bind before the change, is not
  // replayed.
  bool visit(const parser::Node& root, std::string_view text, IndexVisitor& visitor, IndexRecords& records,
             bool references = true);

  const std::vector<Statement>& statements() const { return statements_; }
  // Moves the references of the statement at `i` to where it now is; read
  // them after it.
  void settle_references(std::size_t i) { settle(statements_[i]); }
  // The package words of the text last given to a successful `update`.
  PackageWords package_words() const { return words_.words(); }
  // The declarations walked afresh by the last `update`, for tests.
  std::size_t statements_walked() const { return walked_; }
  // The statements whose references the last `kept_walks` walked, for tests.
  std::size_t facts_walked() const { return facts_walked_; }
  // The statements the last `visit` walked, for tests.
  std::size_t visits_walked() const { return visits_walked_; }
  // The statements the last relations walk walked, for tests.
  std::size_t relations_walked() const { return relations_walked_; }

 private:
  // The walk of the nodes of `program` (the tree of the last update) into
  // `state`, a statement at a time.
  void walk_relations(const parser::kinds::Program& program, semantic::classes::ExtractorState& state);
  static void settle(Statement& statement);

  std::string text_;
  std::vector<std::string> packages_;
  std::vector<Statement> statements_;
  PackageWords::Tally words_;
  std::size_t walked_ = 0;
  std::size_t facts_walked_ = 0;
  std::size_t visits_walked_ = 0;
  std::size_t relations_walked_ = 0;
  // The successful updates so far, and how the last one moved an offset of
  // the text before it: kept before `prefix_`, moved by `delta_` from
  // `tail_` on, gone in between.
  std::uint64_t updates_ = 0;
  std::size_t prefix_ = 0, tail_ = 0;
  std::ptrdiff_t delta_ = 0;
  Change change_;
  bool kept_all_ = false;
  Kept kept_;
  std::optional<std::vector<std::string>> replaced_names_;
  std::size_t visit_first_walked_ = SIZE_MAX, visit_last_walked_ = 0;
  bool all_contained_ = false;
};

} // namespace vandrel::workspace::detail
