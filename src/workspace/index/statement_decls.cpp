/*
 * Keeps what was walked out of each top-level statement, so that after an edit only the statements
 * it touched are walked again. `update` comes first: it matches the new statements with the old
 * ones from both ends, carries the matching records over and notes how far they moved. `visit`,
 * `walk_relations` and `kept_walks` then replay those records in statement order, or walk a
 * statement whose record no longer holds. They share the `updates_` counter: visits and relations
 * are reused only when stamped by this update or the one before, because their pending move covers
 * a single update.
 */
#include "workspace/index/statement_decls.hpp"

#include "base/common_ends.hpp"
#include "parser/syntax/node.hpp"
#include "workspace/extract/imports.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace vandrel::workspace::detail {
namespace {

using namespace parser::kinds;

// Whether the walk of `statement` may leave state behind for the statements
// after it other than a plain `package NAME;` line's package.
bool carries_other_state(const parser::Node& statement) {
  // `update` reads the package in effect from the top-level `package` nodes alone, so one inside a
  // label or an expression would go unnoticed and give the statements after it the wrong package.
  if (statement.kind.get_if<LabeledStatement>()) return true;
  if (const auto* expression = statement.kind.get_if<ExpressionStatement>()) {
    const parser::Node* inner = expression->expression.get();
    return inner && (inner->kind.get_if<Package>() || inner->kind.get_if<LabeledStatement>());
  }
  return false;
}


} // namespace

// Returns false, with everything kept dropped, when the file cannot be taken statement by
// statement. Otherwise the records describe `text`, and the other methods must be given that same
// text and its tree.
bool StatementDecls::update(const parser::Node& root, std::string_view text,
                            const std::optional<perl::StatementReuse>& kept) {
  walked_ = 0;
  const auto* program = root.kind.get_if<Program>();
  // The walk's wrapper flags hold from their import to the end of the file.
  const bool split = program && text.find("Const::Fast") == std::string_view::npos &&
                     text.find("Readonly") == std::string_view::npos &&
                     std::none_of(program->statements.begin(), program->statements.end(), carries_other_state);
  kept_all_ = false;
  kept_ = Kept{};
  replaced_names_.reset();
  if (!split) {
    // The word tally goes together with `text_`: the next edit is counted as a change from that
    // text, so the two must be empty at the same time.
    text_hash.reset();
    text_.clear();
    packages_.clear();
    statements_.clear();
    words_.clear();
    return false;
  }

  // Where the new statements are, with the package in effect before each.
  struct Place {
    std::size_t start = 0, end = 0, package = 0;
    bool leading = true;
  };
  // For `package A; sub f {} package B;` the list becomes main, A, B. The first statement has
  // package 0, the other two have 1, as a package line itself belongs to the package before it.
  // `leading` holds up to and including the first such line, which tells an unnamed start from a
  // written `package main;`.
  std::vector<std::string> packages{"main"};
  std::vector<Place> places(program->statements.size());
  bool leading = true;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const parser::Node& statement = program->statements[i];
    places[i] = Place{statement.location.start, std::max(statement.location.start, statement.location.end),
                      packages.size() - 1, leading};
    if (const auto* package = statement.kind.get_if<Package>(); package && !package->block) {
      leading = false;
      if (package->name != packages.back()) packages.push_back(package->name);
    }
  }

  // Statements the parser kept at the head stay in place; those it kept at
  // the tail move by the change in length. Either way the text and the
  // package before them must be the same.
  const std::size_t prefix = base::common_prefix(text_, text, std::min(text_.size(), text.size()));
  // The suffix may use only what the prefix left of the shorter text, so the two never overlap.
  // From `aa` to `aaa` the prefix is 2, the suffix 0 and the change in length 1.
  const std::size_t suffix = base::common_suffix(text_, text, std::min(text_.size(), text.size()) - prefix);
  const auto delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(text_.size());
  // The parser's report counts only if it speaks of exactly these two lists. Without it nothing is
  // kept and every statement is walked. The tail also needs the parser's shift to equal the change
  // in length found here.
  const bool reported = kept && kept->old_statements == statements_.size() && kept->statements == places.size() &&
                        kept->head + kept->tail <= std::min(statements_.size(), places.size());
  const std::size_t head_kept = reported ? kept->head : 0;
  const std::size_t tail_kept = reported && kept->byte_shift == delta ? kept->tail : 0;
  const auto same_package = [&](const Statement& old, const Place& now) {
    return packages_[old.package] == packages[now.package] && old.leading == now.leading;
  };
  std::size_t head = 0;
  // Stops at the first statement that differs, since the head must be one unbroken run. A
  // statement ending past the common prefix has changed bytes even if its place is the same.
  while (head < head_kept) {
    const Statement& old = statements_[head];
    const Place& now = places[head];
    if (old.start != now.start || old.end != now.end || now.end > prefix || !same_package(old, now)) break;
    ++head;
  }
  std::size_t tail = 0;
  // Counts back from the last statement. Leaving out the head in both lists keeps one statement
  // from being taken from both ends when statements were added or removed.
  while (tail < tail_kept && tail < statements_.size() - head && tail < places.size() - head) {
    const Statement& old = statements_[statements_.size() - 1 - tail];
    const Place& now = places[places.size() - 1 - tail];
    if (old.start < text_.size() - suffix || static_cast<std::ptrdiff_t>(old.start) + delta != static_cast<std::ptrdiff_t>(now.start) ||
        static_cast<std::ptrdiff_t>(old.end) + delta != static_cast<std::ptrdiff_t>(now.end) || !same_package(old, now))
      break;
    ++tail;
  }
  // A declaration of the old text stays where it was before the first
  // statement not kept at the head, and moves with the text from the first
  // kept at the tail on; those between are gone.
  const std::size_t old_prefix =
      std::min(prefix, head < statements_.size() ? statements_[head].start : text_.size());
  // Take three lines `my $a;`, `my $b;`, `my $c;` starting at 0, 7 and 14, with `$b` made `$bb`
  // and the outer two kept. The common prefix is 12 and the old suffix starts at 12, but the
  // bounds become min(12, 7) = 7 and max(12, 14) = 14, so whatever was declared from 7 up to 14
  // counts as gone.
  const std::size_t old_tail =
      std::max(text_.size() - suffix, tail > 0 ? statements_[statements_.size() - tail].start : text_.size());

  const bool same_count = places.size() == statements_.size();
  // Asks only the statements about to be replaced, and does so here because their records are
  // moved away or reset further down.
  bool old_contained = true, old_refs_contained = true;
  for (std::size_t i = head; i + tail < statements_.size(); ++i) {
    old_contained = old_contained && statements_[i].contained;
    old_refs_contained = old_refs_contained && statements_[i].facts_walked && statements_[i].refs_contained;
  }
  kept_ = Kept{head, tail, old_prefix, old_tail, delta, old_contained, old_refs_contained};
  // An empty list means the replaced statements named nothing; no list means it is not known,
  // because one of them was not visited after the last update. `updates_` still has its old value
  // here, so the stamp is compared with the update that made these records.
  replaced_names_.emplace();
  for (std::size_t i = head; replaced_names_ && i + tail < statements_.size(); ++i) {
    const Statement& old = statements_[i];
    if (old.visited_at == 0 || old.visited_at != updates_) {
      replaced_names_.reset();
      break;
    }
    std::size_t name_start = 0;
    for (const auto& r : old.references) {
      // The names lie joined in one string, each reference holding the end of its own: `foo` and
      // `bar` are stored as `foobar` with ends 3 and 6.
      replaced_names_->emplace_back(std::string_view(old.names).substr(name_start, r.name_end - name_start));
      name_start = r.name_end;
    }
  }
  if (replaced_names_) {
    std::sort(replaced_names_->begin(), replaced_names_->end());
    replaced_names_->erase(std::unique(replaced_names_->begin(), replaced_names_->end()), replaced_names_->end());
  }

  // A kept statement brings everything it holds; only its place changes.
  // An edit that keeps the number of statements (typing inside one) leaves
  // the list where it is; otherwise the kept ones move into a new list.
  std::vector<Statement> next;
  if (places.size() != statements_.size()) {
    next.reserve(places.size());
    for (std::size_t i = 0; i < head; ++i) next.push_back(std::move(statements_[i]));
    // From 5 statements to 6 with a head of 2 and a tail of 2, the list gets old 0 and 1, is
    // padded with blank records to 4, then takes old 3 and 4.
    next.resize(places.size() - tail);
    for (std::size_t t = tail; t > 0; --t) next.push_back(std::move(statements_[statements_.size() - t]));
  } else {
    next = std::move(statements_);
    for (std::size_t i = head; i < next.size() - tail; ++i) next[i] = Statement{};
  }
  const auto place = [&](std::size_t i, std::ptrdiff_t moved) {
    Statement& now = next[i];
    now.start = places[i].start;
    now.end = places[i].end;
    now.package = places[i].package;
    now.leading = places[i].leading;
    // A replaced statement is walked where it now stands and has nothing to move. For a kept one
    // the shifts add up, since its declarations and symbol references stay as first extracted,
    // while the moves for visits and relations are overwritten. After edits of 3 and then 2 bytes
    // the shift has grown by 5 and the pending move is 2.
    if (i >= head && i < next.size() - tail) return;
    now.shift += moved;
    now.refs_shift += moved;
    now.visit_moved = moved;
    now.related_moved = moved;
  };
  for (std::size_t i = 0; i < next.size(); ++i) place(i, i < head ? 0 : delta);
  for (std::size_t i = head; i < next.size() - tail; ++i) {
    const parser::Node& statement = program->statements[i];
    next[i].decls = extract_symbol_decls(statement, packages[next[i].package]);
    // Before any package line the declarations are also taken with no package given; `kept_walks`
    // hands out this second set for such statements.
    if (next[i].leading) next[i].bare_decls = extract_symbol_decls(statement, std::nullopt);
    ++walked_;
  }
  statements_ = std::move(next);
  packages_ = std::move(packages);
  kept_all_ = same_count && walked_ == 0;
  // The changed window is what lies between prefix and suffix in each text. From `a\nb` to
  // `a\n\nb` it is empty in the old text and one byte in the new, so the breaks are 0 and 1. A
  // carriage return just before the window is flagged too, as the edit may add or take away the
  // newline that completes it.
  change_ = Change{prefix, text_.size() - suffix, text.size() - suffix, 0, 0, false};
  const std::string_view old_window = std::string_view(text_).substr(prefix, change_.old_end - prefix);
  const std::string_view new_window = text.substr(prefix, change_.new_end - prefix);
  change_.old_breaks = static_cast<std::size_t>(std::count(old_window.begin(), old_window.end(), '\n'));
  change_.new_breaks = static_cast<std::size_t>(std::count(new_window.begin(), new_window.end(), '\n'));
  change_.crs = old_window.find('\r') != std::string_view::npos || new_window.find('\r') != std::string_view::npos ||
                (prefix > 0 && text[prefix - 1] == '\r');
  // Raised once the stamps above have been compared: records made after the previous update are
  // now exactly one behind, which is what the reuse tests accept.
  ++updates_;
  prefix_ = old_prefix;
  tail_ = old_tail;
  delta_ = delta;
  // The tally needs the old text to count out the words that went, so this has to run before
  // `text_` is overwritten.
  words_.edit(text_, text, prefix, suffix);
  text_.assign(text);
  return true;
}

namespace {

// The records of one statement's walk, kept as they pass on.
class StatementRecorder final : public IndexRecords {
public:
  StatementRecorder(StatementDecls::Statement& statement, IndexRecords& out) : statement_(statement), out_(out) {}
  void reference(std::string_view name, ReferenceKind kind, const IndexRange& range, std::uint32_t binding) override {
    // The name is appended first, so that the size of the joined string is this reference's end.
    statement_.names.append(name);
    statement_.references.push_back({statement_.names.size(), kind, range.start.byte, range.end.byte, binding,
                                     range.start.line, range.start.column, range.end.line, range.end.column});
    out_.reference(name, kind, range, binding);
  }
  void dependency(std::string module) override {
    // Kept as a copy before the string is moved on to the other records.
    statement_.dependencies.push_back(module);
    out_.dependency(std::move(module));
  }
  void lexical_declaration(std::uint32_t binding) override {
    statement_.lexicals.push_back(binding);
    out_.lexical_declaration(binding);
  }

private:
  StatementDecls::Statement& statement_;
  IndexRecords& out_;
};

// Whether the statement's declarations and references lie in its bytes.
bool contained(const StatementDecls::Statement& statement) {
  const auto inside = [&](std::size_t start, std::size_t end) {
    return start >= statement.start && end <= statement.end && start <= end;
  };
  // Declarations keep the positions of their extraction and need the shift added. References are
  // compared as they are, since this runs right after a walk has recorded them in place.
  const auto moved = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + statement.shift);
  };
  for (const auto& decl : statement.decls) {
    if (!inside(moved(decl.span.start), moved(decl.span.end))) return false;
    if (decl.name_span && !inside(moved(decl.name_span->start), moved(decl.name_span->end))) return false;
  }
  for (const auto& r : statement.references)
    if (!inside(r.start, r.end)) return false;
  return true;
}

} // namespace

// Gives each statement a state of its own, started with the package in effect, and appends the
// results in order, so the sum reads like one walk over the program. The package a statement
// leaves behind is passed to the next; if it changes, later statements fail the `related_from`
// test and are walked again.
void StatementDecls::walk_relations(const parser::kinds::Program& program, semantic::classes::ExtractorState& state) {
  relations_walked_ = 0;
  const auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    Statement& kept = statements_[i];
    const bool current = kept.related_at == updates_;
    const bool reuse = kept.related_at != 0 && (current || kept.related_at + 1 == updates_) &&
                       kept.related_from == state.current_package;
    semantic::classes::ExtractorState& related = kept.related;
    if (!reuse) {
      related = semantic::classes::ExtractorState{};
      related.current_package = state.current_package;
      kept.related_from = state.current_package;
      related.walk_nodes(program.statements[i]);
      ++relations_walked_;
    } else if (!current && kept.related_moved != 0) {
      const auto moved = [&](std::uint64_t at) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + kept.related_moved);
      };
      // Only the anchors are places in the text, so they are all that moves. An edge without one
      // stays without.
      for (auto& edge : related.edges)
        if (edge.anchor) edge.anchor = moved(*edge.anchor);
      for (auto& used : related.framework_bases) used.anchor = static_cast<std::size_t>(moved(used.anchor));
    }
    kept.related_at = updates_;
    // The anchors are now current; clearing the move keeps a second call in the same update from
    // applying it again.
    kept.related_moved = 0;
    append(state.edges, related.edges);
    append(state.base_lists, related.base_lists);
    append(state.mro_choices, related.mro_choices);
    append(state.framework_bases, related.framework_bases);
    append(state.role_packages, related.role_packages);
    state.names_isa = state.names_isa || related.names_isa;
    state.current_package = related.current_package;
  }
}

namespace {

// Sets the statement's `plain_references`, `max_binding` and
// `bindings_traced`.
void note_references(StatementDecls::Statement& statement) {
  // Notes what lets a later visit move the references by arithmetic alone: all lie in the
  // statement, with no position or binding at the 32-bit limit, and each binding is one of the
  // statement's lexicals or one it read from outside. The search uses a sorted copy, because the
  // lexicals must stay in the order they are recorded.
  statement.plain_references = true;
  statement.max_binding = 0;
  for (const auto& r : statement.references) {
    statement.plain_references = statement.plain_references && r.start >= statement.start && r.end <= statement.end &&
                                 r.start_line != UINT32_MAX && r.start_column != UINT32_MAX &&
                                 r.end_line != UINT32_MAX && r.end_column != UINT32_MAX && r.binding != UINT32_MAX;
    statement.max_binding = std::max(statement.max_binding, r.binding);
  }
  statement.bindings_traced = true;
  if (statement.max_binding == kNoBinding) return;
  std::vector<std::uint32_t> known = statement.lexicals;
  for (const auto& outer : statement.trace.outer) known.push_back(outer.second);
  std::sort(known.begin(), known.end());
  statement.bindings_traced = std::all_of(statement.references.begin(), statement.references.end(), [&](const auto& r) {
    return r.binding == kNoBinding || std::binary_search(known.begin(), known.end(), r.binding);
  });
}

} // namespace

// Applies the moves that earlier visits put off. The references still hold their values from when
// the wait began, and `stale_own` and `stale_outer` hold the bindings of that same moment.
void StatementDecls::settle(Statement& statement) {
  if (!statement.refs_stale) return;
  const auto clamped = [](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX)); };
  const auto moved = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + statement.stale_moved); };
  for (auto& r : statement.references) {
    r.start = moved(r.start);
    r.end = moved(r.end);
    if (r.start_line == statement.stale_origin_line) r.start_column = clamped(r.start_column + statement.stale_columns);
    if (r.end_line == statement.stale_origin_line) r.end_column = clamped(r.end_column + statement.stale_columns);
    r.start_line = clamped(r.start_line + statement.stale_lines);
    r.end_line = clamped(r.end_line + statement.stale_lines);
    if (r.binding == kNoBinding) continue;
    if (std::binary_search(statement.stale_own.begin(), statement.stale_own.end(), r.binding)) {
      r.binding = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(r.binding) + statement.stale_moved);
      continue;
    }
    // The outer bindings keep their order, so the place of the old binding in `stale_outer` is the
    // place of its present value in the trace.
    const auto at = static_cast<std::size_t>(
        std::find(statement.stale_outer.begin(), statement.stale_outer.end(), r.binding) - statement.stale_outer.begin());
    r.binding = at < statement.trace.outer.size() ? statement.trace.outer[at].second : kNoBinding;
  }
  statement.refs_stale = false;
  statement.stale_own.clear();
  statement.stale_outer.clear();
  note_references(statement);
}


// Passes each statement's records on, replayed where the kept ones still hold and walked where
// they do not. Returns false before recording anything if the tree or the text is not that of the
// last `update`. With `references` false, kept references that stay as they are or can wait to be
// moved are not sent to `records`.
bool StatementDecls::visit(const parser::Node& root, std::string_view text, IndexVisitor& visitor,
                           IndexRecords& records, bool references) {
  visits_walked_ = 0;
  // When nothing is walked the first stays above the last, which marks an empty range.
  visit_first_walked_ = SIZE_MAX;
  visit_last_walked_ = 0;
  all_contained_ = false;
  const auto* program = root.kind.get_if<Program>();
  if (!program || program->statements.size() != statements_.size() || text != text_) return false;
  bool all_contained = true;
  // A binding of the text before the last update in this one: a
  // declaration's start plus one, moved as the text around it moved.
  const auto carried = [&](std::uint32_t binding, bool current) -> std::optional<std::uint32_t> {
    if (binding == kNoBinding || current) return binding;
    if (binding == UINT32_MAX) return std::nullopt;
    const std::size_t at = binding - 1;
    // With bounds 7 and 14 and a change of 1, binding 4 (declared at 3) stays, 15 (declared at 14)
    // becomes 16, and 8 to 14 have no counterpart any more.
    if (at < prefix_) return binding;
    if (at < tail_) return std::nullopt;
    const auto moved = static_cast<std::ptrdiff_t>(binding) + delta_;
    if (moved <= 0 || moved >= static_cast<std::ptrdiff_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(moved);
  };
  // Every statement so far was taken over where it was, before the change:
  // the walk meets the next one as it did last time, each variable bound
  // as it was.
  bool as_before = true;
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    Statement& kept = statements_[i];
    const bool current = kept.visited_at == updates_;
    bool reuse = kept.visited_at != 0 && (current || kept.visited_at + 1 == updates_) &&
                 kept.trace.package_before == visitor.current_package();
    as_before = as_before && reuse && (current || kept.visit_moved == 0) && kept.end <= prefix_;
    // The bytes of a statement can be the same while a name in it now means another variable, as
    // after a new `my $x` above it. Each variable it read from outside must therefore still
    // resolve to the old declaration, moved with the text.
    for (std::size_t o = 0; reuse && !as_before && o < kept.trace.outer.size(); ++o) {
      auto& [key, binding] = kept.trace.outer[o];
      const auto now = carried(binding, current);
      reuse = now && *now == visitor.binding_of(key);
    }
    if (!reuse) {
      // The recorder only appends, so the old records and any waiting move have to be dropped
      // before the walk.
      kept.refs_stale = false;
      kept.stale_own.clear();
      kept.stale_outer.clear();
      kept.names.clear();
      kept.references.clear();
      kept.dependencies.clear();
      kept.lexicals.clear();
      // Line and column of the statement's start are kept with its references; the next visit
      // finds how far these moved by comparing against them.
      const base::Position origin = visitor.range({kept.start, kept.start}).start;
      kept.origin_line = origin.line;
      kept.origin_column = origin.column;
      StatementRecorder recorder(kept, records);
      visitor.visit_statement(program->statements[i], recorder, kept.trace);
      kept.visited_at = updates_;
      ++visits_walked_;
      visit_first_walked_ = std::min(visit_first_walked_, i);
      visit_last_walked_ = i;
      kept.contained = contained(kept);
      note_references(kept);
      all_contained = all_contained && kept.contained;
      continue;
    }
    // Its own declarations moved with it; the others' bindings are those
    // just checked.
    const std::ptrdiff_t moved = current ? 0 : kept.visit_moved;
    const auto shifted = [moved](std::uint32_t binding) {
      return binding == kNoBinding ? binding : static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(binding) + moved);
    };
    // Its own declarations, sorted when a reference needs them.
    std::vector<std::uint32_t> own;
    bool own_sorted = false;
    // The statement's bytes are as they were: its references' lines move
    // with its start's, and the columns on its first line with its start's
    // column. Positions too large for 32 bits, outside the statement, or in
    // a statement ending in a carriage return (whose line break may end in
    // the next byte, changed) are converted again.
    const base::Position origin = visitor.range({kept.start, kept.start}).start;
    const bool follow = kept.origin_line != UINT32_MAX && kept.origin_column != UINT32_MAX &&
                        origin.line != UINT32_MAX && origin.column != UINT32_MAX &&
                        (kept.end == kept.start || text[kept.end - 1] != '\r');
    // A blank line added above gives a line move of 1 and a column move of 0. Two bytes typed
    // before the statement on its own line give 0 and 2, and then only the references on its first
    // line change column.
    const std::int64_t line_moved = static_cast<std::int64_t>(origin.line) - kept.origin_line;
    const std::int64_t column_moved = static_cast<std::int64_t>(origin.column) - kept.origin_column;
    const auto clamped = [](std::int64_t v) {
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
    };
    const auto moved_line = [&](std::uint32_t line) { return clamped(line + line_moved); };
    const auto moved_column = [&](std::uint32_t line, std::uint32_t column) {
      return line == kept.origin_line ? clamped(column + column_moved) : column;
    };
    // A statement where it was, on the same line and column, keeps its
    // references as they are unless one binds to a declaration the change
    // may have moved (none does that binds before the change).
    const bool in_place = follow && moved == 0 && line_moved == 0 && column_moved == 0;
    // Where every reference would be recorded as it is, and none is taken.
    const auto unchanged = [&] {
      return !references && in_place && kept.plain_references &&
             (current || kept.max_binding == kNoBinding || kept.max_binding - 1 < prefix_);
    };
    // Where none is recorded, the references wait to be moved (as many
    // moves as come before they are read, as one) when every one moves
    // with the statement: their bindings its own lexicals or those it reads
    // from outside.
    const bool wait = !references && follow && kept.plain_references && kept.bindings_traced &&
                      (kept.refs_stale || !unchanged());
    if (wait && !kept.refs_stale) {
      kept.refs_stale = true;
      kept.stale_moved = 0;
      kept.stale_lines = kept.stale_columns = 0;
      kept.stale_origin_line = kept.origin_line;
      // The bindings are saved before the trace and the lexicals are moved below, as `settle` has
      // to recognise the old values. A later visit that also waits only adds to the moves: 3 and
      // then -1 are settled as one move of 2.
      kept.stale_own = kept.lexicals;
      std::sort(kept.stale_own.begin(), kept.stale_own.end());
      kept.stale_outer.clear();
      for (const auto& outer : kept.trace.outer) kept.stale_outer.push_back(outer.second);
    }
    if (wait) {
      kept.stale_moved += moved;
      kept.stale_lines += line_moved;
      kept.stale_columns += column_moved;
    } else {
      // Has to come before the outer bindings are carried: it brings the references up to the last
      // visit, whose bindings the trace still holds. This visit's own move is then applied in the
      // loop below.
      settle(kept);
    }
    for (auto& [key, binding] : kept.trace.outer) binding = *carried(binding, current);
    for (auto& [key, binding] : kept.trace.declared) binding = shifted(binding);
    const bool as_they_are = wait || unchanged();
    std::size_t name_start = 0;
    for (auto& r : as_they_are ? std::span<Statement::Reference>() : std::span<Statement::Reference>(kept.references)) {
      const std::string_view name = std::string_view(kept.names).substr(name_start, r.name_end - name_start);
      name_start = r.name_end;
      if (in_place && r.start >= kept.start && r.end <= kept.end && r.start_line != UINT32_MAX &&
          r.start_column != UINT32_MAX && r.end_line != UINT32_MAX && r.end_column != UINT32_MAX &&
          (r.binding == kNoBinding || (r.binding != UINT32_MAX && (current || r.binding - 1 < prefix_)))) {
        records.reference(name, r.kind,
                          IndexRange{base::Position{r.start, r.start_line, r.start_column},
                                     base::Position{r.end, r.end_line, r.end_column}},
                          r.binding);
        continue;
      }
      // Sorted at most once, and only for a statement with a reference that moves. The copy is
      // taken before the lexicals are shifted, so it still holds the values the references were
      // bound to.
      if (!own_sorted) {
        own = kept.lexicals;
        std::sort(own.begin(), own.end());
        own_sorted = true;
      }
      r.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.start) + moved);
      r.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.end) + moved);
      // The statement's own declarations move with it, while an outer one may lie on the other
      // side of the change and is carried by its own place.
      if (std::binary_search(own.begin(), own.end(), r.binding)) r.binding = shifted(r.binding);
      else r.binding = carried(r.binding, current).value_or(kNoBinding);
      IndexRange range;
      if (follow && r.start >= kept.start && r.end <= kept.end && r.start_line != UINT32_MAX && r.start_column != UINT32_MAX && r.end_line != UINT32_MAX &&
          r.end_column != UINT32_MAX) {
        // Lines and columns are both worked out from the old line, which is overwritten only after
        // the range is complete.
        range.start = base::Position{r.start, moved_line(r.start_line), moved_column(r.start_line, r.start_column)};
        range.end = base::Position{r.end, moved_line(r.end_line), moved_column(r.end_line, r.end_column)};
      } else {
        range = visitor.range({r.start, r.end});
      }
      r.start_line = range.start.line;
      r.start_column = range.start.column;
      r.end_line = range.end.line;
      r.end_column = range.end.column;
      records.reference(name, r.kind, range, r.binding);
    }
    // Set only now, because the loop compares each line with the old first line.
    kept.origin_line = origin.line;
    kept.origin_column = origin.column;
    for (const auto& module : kept.dependencies) records.dependency(module);
    for (auto& binding : kept.lexicals) {
      binding = shifted(binding);
      records.lexical_declaration(binding);
    }
    // Read against the lexicals where they now are.
    if (!as_they_are) note_references(kept);
    // Stands in for the walk: the visitor gets the trace with its bindings already moved, before
    // the next statement asks it for the package and the bindings in effect.
    visitor.pass_statement(kept.trace);
    kept.visited_at = updates_;
    kept.visit_moved = 0;
    all_contained = all_contained && kept.contained;
  }
  all_contained_ = all_contained;
  return true;
}

// Whether the facts of the statements in [from, to) can be made without walking the whole file.
// Any doubt answers false: facts not yet walked, references reaching outside their statement,
// imports, library paths or evals in the range, or a word that may bear on packages or exports.
bool StatementDecls::facts_alone(std::size_t from, std::size_t to) const {
  if (!kept_.old_refs_contained || from > to || to > statements_.size()) return false;
  for (const auto& statement : statements_)
    if (!statement.facts_walked || !statement.refs_contained) return false;
  // Made alone for a few statements; more are walked whole, at no greater cost.
  std::size_t refs = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (!statements_[i].imports.empty() || !statements_[i].use_lib.empty() || !statements_[i].evals.empty()) return false;
    refs += statements_[i].refs.size();
  }
  if (refs > 1024) return false;
  // An empty range has no last statement, so it must leave before `to - 1` is used.
  if (from == to) return true;
  const std::string_view walked =
      std::string_view(text_).substr(statements_[from].start, statements_[to - 1].end - statements_[from].start);
  static constexpr std::string_view kWords[] = {"use",     "ISA",  "isa",   "parent", "base",    "extends",
                                                "with",    "mro",  "class", "role",   "package", "EXPORT",
                                                "require", "eval", "has",   "BEGIN",  "__END__", "__DATA__"};
  // A plain substring search, so `use` is also found in `because`; such a hit costs a full walk
  // and nothing else.
  return std::none_of(std::begin(kWords), std::end(kWords),
                      [&](std::string_view word) { return walked.find(word) != std::string_view::npos; });
}

// Collects the facts of every statement, walking only what is not kept. No stamps are needed here,
// unlike in `visit`: the shifts add up over any number of updates. The result points at the kept
// ids and its `relations` call uses this object and the tree, so it must be used while both live
// and before the next `update`.
std::optional<facts::KeptWalks> StatementDecls::kept_walks(const parser::Node& root, std::string_view text,
                                                           facts::FileId file) {
  facts_walked_ = 0;
  const auto* program = root.kind.get_if<Program>();
  if (!program || program->statements.size() != statements_.size() || text != text_) return std::nullopt;
  facts::KeptWalks out;
  relations_walked_ = 0;
  out.relations = [this, program](semantic::classes::ExtractorState& state) { walk_relations(*program, state); };
  out.may_export = text.find("EXPORT") != std::string_view::npos;
  // The whole walk lists the file's own `require`s first, then each
  // statement's imports in turn.
  extract::walk_requires(program->statements, file, text, out.imports);
  out.statements.reserve(statements_.size());
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    Statement& kept = statements_[i];
    const parser::Node& statement = program->statements[i];
    if (!kept.facts_walked) {
      walk_symbol_refs(statement, kept.refs);
      // The references are at their present places, so the shift starts from zero. Whether they
      // lie inside the statement is settled once, as both move together afterwards.
      kept.refs_shift = 0;
      kept.refs_contained = std::all_of(kept.refs.begin(), kept.refs.end(), [&](const SymbolRef& r) {
        const auto inside = [&](base::ByteSpan at) { return at.start >= kept.start && at.end <= kept.end && at.start <= at.end; };
        return inside(r.span) && (!r.name_span || inside(*r.name_span));
      });
    }
    // Imports, `use lib` lines and eval subs name their places: walked
    // again where the statement moved and has any.
    if (!kept.facts_walked || kept.walked_file != file || kept.walked_start != kept.start) {
      // A moved statement that had none of these still has none, its bytes being the same, so it
      // is not walked for them again.
      const bool any = !kept.imports.empty() || !kept.use_lib.empty() || !kept.evals.empty();
      if (!kept.facts_walked || any) {
        kept.imports.clear();
        kept.use_lib.clear();
        kept.evals.clear();
        extract::walk_imports(statement, file, text, kept.imports);
        extract::walk_use_lib(statement, file, kept.use_lib);
        extract::walk_eval_subs(statement, file, kept.evals);
      }
      kept.walked_file = file;
      kept.walked_start = kept.start;
    }
    // Counted before the flag is set, which would hide that this statement was new.
    if (!kept.facts_walked) ++facts_walked_;
    kept.facts_walked = true;
    out.imports.insert(out.imports.end(), kept.imports.begin(), kept.imports.end());
    out.use_lib.insert(out.use_lib.end(), kept.use_lib.begin(), kept.use_lib.end());
    out.evals.insert(out.evals.end(), kept.evals.begin(), kept.evals.end());
    out.statements.push_back(
        {kept.leading ? kept.bare_decls : kept.decls, kept.shift, kept.refs, kept.refs_shift, &kept.ids});
  }
  return out;
}

} // namespace vandrel::workspace::detail
