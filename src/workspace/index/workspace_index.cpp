// Indexing one file and removing one. Parsing and the tree walks run
// before any lock of the index is taken; only the commit holds `files` (and,
// inside it, the two global maps).
//
// The global definition lists stay sorted (subroutines and methods first,
// then constants, then the rest; each by URI and position) and free of
// neighbouring duplicates after every change. A commit merges its own new
// candidates into the lists it touched; the others are already in order.
#include "workspace/extract/generated_members.hpp"
#include "workspace/index/package_directory.hpp"
#include "workspace/index/word_directory.hpp"
#include "workspace/index/statement_decls.hpp"
#include "workspace/index/stored_entry.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <span>
#include <utility>

namespace vandrel::workspace {
using namespace detail;

std::uint64_t hash_uri_to_file_id(std::string_view uri_text) { return base::content_hash(uri_text); }

namespace {

// A URI's last path segment; of its decoded path when it holds a %-escape.
std::string uri_file_name(std::string_view uri) {
  std::string path;
  if (uri.find('%') != std::string_view::npos) {
    if (const auto decoded = base::uri_to_fs_path(uri)) path = decoded->generic_string();
  }
  const std::string_view whole = path.empty() ? uri : std::string_view(path);
  const std::size_t slash = whole.rfind('/');
  return std::string(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
}

// Takes a walk's records nowhere: the walk is made for the memo's sake.
class NoRecords final : public IndexRecords {
public:
  void reference(std::string_view, ReferenceKind, const IndexRange&, std::uint32_t) override {}
  void dependency(std::string) override {}
};

// Moves the positions an entry holds of a text to where a change that kept
// every statement put them: those before the change stay, those after it
// move with the text. A position inside the change, or one whose side is
// not known (an empty range where text was only put in), fails the move.
class EntryMove {
public:
  EntryMove(const StatementDecls::Change& change, const base::LineIndex& lines)
      : change_(change), cursor_(lines),
        delta_(static_cast<std::int64_t>(change.new_end) - static_cast<std::int64_t>(change.old_end)),
        breaks_(static_cast<std::int64_t>(change.new_breaks) - static_cast<std::int64_t>(change.old_breaks)) {
    // The change's end is as many breaks past the prefix's last line in
    // either text.
    const std::int64_t new_end_line = lines.offset_to_position(change.new_end).line;
    old_end_line_ = new_end_line - breaks_;
  }

  bool range(PackedRange& r) {
    if (r.start_byte == UINT32_MAX || r.end_byte == UINT32_MAX) return false;
    const bool empty_at_prefix = r.start_byte == change_.prefix && r.end_byte == change_.prefix;
    if (r.start_byte >= change_.old_end && !empty_at_prefix)
      return position(r.start_byte, r.start_line, r.start_column) && position(r.end_byte, r.end_line, r.end_column);
    return r.end_byte <= change_.prefix && !(empty_at_prefix && change_.prefix == change_.old_end);
  }

  // A lexical binding: its declaration's start plus one.
  bool binding(std::uint32_t& b) const {
    if (b == kNoBinding) return true;
    if (b == UINT32_MAX) return false;
    const std::size_t at = b - 1;
    if (at < change_.prefix) return true;
    if (at < change_.old_end) return false;
    const std::int64_t moved = static_cast<std::int64_t>(b) + delta_;
    if (moved <= 0 || moved >= static_cast<std::int64_t>(UINT32_MAX)) return false;
    b = static_cast<std::uint32_t>(moved);
    return true;
  }

  // Whether a byte sits at either end of the change: a range ending there
  // may meet one starting there, so the order of ranges by place may differ.
  bool at_edge(std::uint32_t byte) const { return byte == change_.prefix || byte == change_.old_end; }
  std::size_t prefix() const { return change_.prefix; }

private:
  bool position(std::uint32_t& byte, std::uint32_t& line, std::uint32_t& column) {
    if (line == UINT32_MAX || column == UINT32_MAX) return false;
    const std::int64_t moved = static_cast<std::int64_t>(byte) + delta_;
    if (moved < 0 || moved >= static_cast<std::int64_t>(UINT32_MAX)) return false;
    if (static_cast<std::int64_t>(line) == old_end_line_) {
      // The change's last line: its columns after the change moved too.
      const base::Position now = cursor_.at(static_cast<std::size_t>(moved));
      line = now.line;
      column = now.column;
    } else {
      const std::int64_t moved_line = static_cast<std::int64_t>(line) + breaks_;
      if (moved_line < 0 || moved_line >= static_cast<std::int64_t>(UINT32_MAX)) return false;
      line = static_cast<std::uint32_t>(moved_line);
    }
    byte = static_cast<std::uint32_t>(moved);
    return true;
  }

  const StatementDecls::Change& change_;
  PositionCursor cursor_;
  std::int64_t delta_, breaks_, old_end_line_ = 0;
};

// The records of `from` a moved or spliced entry starts from. A move keeps
// the records made from the whole file too (`whole_file`: dependencies,
// containers, free qualified names); a splice makes those again.
void copy_records(const StoredFile& from, StoredFile& to, bool whole_file) {
  to.texts = from.texts;
  to.symbols = from.symbols;
  to.names = from.names;
  to.declarations = from.declarations;
  to.sites = from.sites;
  to.site_shifts = from.site_shifts;
  to.lexicals = from.lexicals;
  to.search_text = from.search_text;
  to.search_starts = from.search_starts;
  if (!whole_file) return;
  to.dependencies = from.dependencies;
  to.containers = from.containers;
  to.free_qualified = from.free_qualified;
}

// The symbols and lexical bindings of `entry` moved; false when some
// position cannot be. `reordered`: whether a symbol stood at the change's
// edge, so the symbols' order by place may have changed.
bool move_symbols_and_lexicals(StoredFile& entry, EntryMove& move, bool& reordered) {
  reordered = false;
  for (auto& symbol : entry.symbols) {
    if (move.at_edge(symbol.range.start_byte) || move.at_edge(symbol.range.end_byte)) reordered = true;
    if (!move.range(symbol.range)) return false;
  }
  for (auto& binding : entry.lexicals)
    if (!move.binding(binding)) return false;
  return true;
}

// `entry` (a copy of the file's entry of the text before the change) moved
// to the text after it; false when some position cannot be. `reordered`:
// whether the symbols' order by place may have changed.
bool move_entry(StoredFile& entry, EntryMove& move, bool& reordered) {
  if (!move_symbols_and_lexicals(entry, move, reordered)) return false;
  // A record's bytes code it relative to the record before it: where both
  // moved alike (or both stayed), its bytes stay as they are and are copied
  // in runs; the others are coded again.
  std::vector<std::uint8_t> sites;
  sites.reserve(entry.sites.size() + entry.sites.size() / 8);
  PackedRange range, moved_range, previous, moved_previous;
  ReferenceKind kind{};
  std::uint32_t binding = kNoBinding;
  const auto relative = [](const PackedRange& r, const PackedRange& before, std::uint32_t b) {
    return std::array<std::int64_t, 7>{
        static_cast<std::int64_t>(r.start_byte) - before.start_byte, static_cast<std::int64_t>(r.start_line) - before.start_line,
        r.start_column, static_cast<std::int64_t>(r.end_byte) - r.start_byte,
        static_cast<std::int64_t>(r.end_line) - r.start_line, static_cast<std::int64_t>(r.end_column) - r.start_column,
        b == kNoBinding ? INT64_MIN : static_cast<std::int64_t>(r.start_byte) + 1 - b};
  };
  // The shifts the sites are read through are coded into them.
  for (std::size_t at = 0; at < entry.names.size(); ++at) {
    const std::size_t end = at + 1 == entry.names.size() ? entry.sites.size() : entry.names[at + 1].first_site;
    const std::size_t begin = entry.names[at].first_site;
    const NameEntry was = entry.names[at];
    const bool shifted = was.first_shift < entry.site_shifts.size() || was.tail_site != SIZE_MAX;
    entry.names[at].first_site = sites.size();
    entry.names[at].first_shift = 0;
    entry.names[at].tail_site = SIZE_MAX;
    SiteWriter writer(sites);
    previous = moved_previous = PackedRange{};
    const std::uint8_t* run = nullptr; // the first of the records to copy as they are
    const std::uint8_t* record = entry.sites.data() + begin;
    PackedRange run_last;
    for (SiteReader reader(record, entry.sites.data() + end); !reader.done(); record = reader.at()) {
      const std::span<const SiteShift> shifts =
          std::span(entry.site_shifts).subspan(was.shift_at(static_cast<std::size_t>(record - entry.sites.data())));
      reader.next(range, kind, binding);
      if (!shifted && range.end_byte < move.prefix() && (binding == kNoBinding || binding - 1 < move.prefix()) &&
          moved_previous == previous) {
        // Before the change and bound before it: where it was, as is the
        // one before it.
        if (!run) run = record;
        run_last = range;
        previous = moved_previous = range;
        continue;
      }
      moved_range = range;
      std::uint32_t moved_binding = binding;
      for (const SiteShift& shift : shifts) shift.apply(moved_range, moved_binding);
      if (!move.range(moved_range) || !move.binding(moved_binding)) return false;
      const bool same = relative(range, previous, binding) == relative(moved_range, moved_previous, moved_binding);
      if (same) {
        if (!run) run = record;
        run_last = moved_range;
      } else {
        if (run) writer.add_coded(run, record, run_last);
        run = nullptr;
        writer.add(moved_range, kind, moved_binding);
      }
      previous = range;
      moved_previous = moved_range;
    }
    if (run) writer.add_coded(run, entry.sites.data() + end, run_last);
  }
  sites.shrink_to_fit();
  entry.sites = std::move(sites);
  entry.site_shifts.clear();
  return true;
}

// The `SiteShift` of the last change.
SiteShift shift_of(const StatementDecls::Change& change) {
  return SiteShift{static_cast<std::uint32_t>(change.old_end),
                   static_cast<std::int64_t>(change.new_end) - static_cast<std::int64_t>(change.old_end),
                   static_cast<std::int64_t>(change.new_breaks) - static_cast<std::int64_t>(change.old_breaks)};
}

// Adds `shift` to those `entry`'s sites are read through; made one with the
// last when every name reads that one too.
void add_shift(StoredFile& entry, const SiteShift& shift) {
  auto& shifts = entry.site_shifts;
  const auto last = static_cast<std::uint32_t>(shifts.size());
  if (last != 0 && std::none_of(entry.names.begin(), entry.names.end(), [last](const NameEntry& n) {
        return n.first_shift == last || (n.tail_site != SIZE_MAX && n.tail_shift == last);
      })) {
    SiteShift both = shifts.back();
    if (compose_shifts(both, shift)) {
      if (both.delta == 0 && both.breaks == 0) {
        shifts.pop_back(); // a name that read only it now reads none
        for (auto& name : entry.names) {
          name.first_shift = std::min(name.first_shift, last - 1);
          name.tail_shift = std::min(name.tail_shift, last - 1);
        }
      } else {
        shifts.back() = both;
      }
      return;
    }
  }
  if (shift.delta == 0 && shift.breaks == 0) return;
  shifts.push_back(shift);
}

// `entry` moved as `move_entry` moves it, its sites left as they are coded
// and shifted as they are read (`SiteShift`): for a change that no site
// lies in or after on the change's last line (the caller has made sure).
bool shift_entry(StoredFile& entry, EntryMove& move, const StatementDecls::Change& change, bool& reordered) {
  if (!move_symbols_and_lexicals(entry, move, reordered)) return false;
  add_shift(entry, shift_of(change));
  return true;
}

// Whether a change that kept every statement leaves each of the file's
// sites where a `SiteShift` puts it: every site lies in its statement's
// bytes (so none in the change), none after the change on its last line
// (whose columns moved), and no empty one sits where text was only put in
// (which side of it the site is on is not known).
// `after`: the first statement the change moved (the statements before it
// stayed where they were).
bool sites_shift_over(StatementDecls& memo, const base::LineIndex& lines, std::size_t text_size, std::size_t after) {
  const StatementDecls::Change& change = memo.last_change();
  if (!memo.visit_all_contained() || text_size >= (std::size_t{1} << 31) || change.crs) return false;
  const auto& statements = memo.statements();
  if (after < statements.size() &&
      lines.offset_to_position(statements[after].start).line == lines.offset_to_position(change.new_end).line)
    return false;
  if (change.prefix != change.old_end) return true;
  if (after < statements.size()) memo.settle_references(after);
  if (after > 0 && after <= statements.size()) memo.settle_references(after - 1);
  const auto empty_at = [](const StatementDecls::Statement& s, std::size_t at) {
    return std::any_of(s.references.begin(), s.references.end(),
                       [at](const auto& r) { return r.start == at && r.end == at; });
  };
  if (after < statements.size() && statements[after].start == change.new_end && empty_at(statements[after], change.new_end))
    return false;
  return after == 0 || after > statements.size() || statements[after - 1].end != change.prefix ||
         !empty_at(statements[after - 1], change.prefix);
}

// Lists the declarations the walks found as an entry's symbols.
class DeclaredSymbols {
public:
  // `decl`'s spans are `shift` bytes from where it now is.
  void add(EntryBuilder& builder, PositionCursor& positions, const SymbolDecl& decl, std::ptrdiff_t shift) {
    const auto moved = [shift](base::ByteSpan at) {
      return base::ByteSpan{static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.start) + shift),
                            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at.end) + shift)};
    };
    const bool variable = is_variable_kind(decl.kind);
    const base::ByteSpan span = variable && decl.name_span ? moved(*decl.name_span) : moved(decl.span);
    if (variable) {
      name_ = sigil_of(decl.kind);
      name_ += decl.name;
    } else {
      name_ = decl.name;
    }
    const bool lexical = decl.declarator && (*decl.declarator == "my" || *decl.declarator == "state");
    qualified_.reset();
    container_.reset();
    if (!lexical && !decl.qualified_name.empty()) qualified_ = decl.qualified_name;
    if (decl.kind != semantic::to_byte(semantic::SymbolKind::Package)) container_ = decl.container;
    builder.symbol(name_, qualified_, container_, PackedRange::pack(positions.range(span)), decl.kind);
  }

private:
  std::string name_;
  std::optional<std::string> qualified_, container_;
};

// Fills `entry` from the walks of `tree` (the parse of `text`): those
// `memo` keeps by statement (brought up to the tree already), or, without
// one, the declarations `whole` lists and a walk of the tree.
void build_entry(StoredFile& entry, const parser::Node& tree, std::string_view text, const base::LineIndex& lines,
                 PositionCursor& positions, StatementDecls* memo, const std::vector<SymbolDecl>& whole) {
  EntryBuilder builder(entry);
  const bool by_statement = memo != nullptr;
  // The accessors `has` makes are methods of their package as much as a
  // `sub` is: found by the symbol search and holding the calls of their
  // default subs. Each is listed at its statement, among the declarations
  // in source order; one name a statement makes once.
  std::vector<extract::GeneratedMemberFact> members;
  extract::walk_generated_members(tree, 0, members);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.statement.start < b.statement.start; });
  std::size_t declared = whole.size();
  if (by_statement)
    for (const auto& statement : memo->statements()) declared += statement.decls.size();
  entry.symbols.reserve(declared + members.size());
  std::size_t next_member = 0;
  std::set<std::pair<std::size_t, std::string>> listed;
  const auto add_members_before = [&](std::size_t offset) {
    for (; next_member < members.size() && members[next_member].statement.start < offset; ++next_member) {
      const auto& m = members[next_member];
      const std::string& qualified_member = m.entity.name;
      const std::size_t cut = qualified_member.rfind("::");
      if (cut == std::string::npos || cut == 0) continue;
      const std::string package = qualified_member.substr(0, cut);
      const std::string_view bare_member = std::string_view(qualified_member).substr(cut + 2);
      if (!listed.insert({m.statement.start, qualified_member}).second) continue;
      builder.symbol(bare_member, qualified_member, package, PackedRange::pack(positions.range(m.statement)),
                     semantic::to_byte(semantic::SymbolKind::Method), true);
    }
  };
  DeclaredSymbols declared_symbols;
  // A kept declaration's spans are `shift` bytes from where it now is.
  const auto add_decl = [&](const SymbolDecl& decl, std::ptrdiff_t shift) {
    add_members_before(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(decl.span.start) + shift));
    declared_symbols.add(builder, positions, decl, shift);
  };
  if (by_statement) {
    for (const auto& statement : memo->statements())
      for (const auto& decl : statement.decls) add_decl(decl, statement.shift);
  } else {
    for (const auto& decl : whole) add_decl(decl, 0);
  }
  add_members_before(SIZE_MAX);
  IndexVisitor visitor(lines);
  if (!by_statement || !memo->visit(tree, text, visitor, builder)) visitor.visit_node(tree, builder);
  std::move(builder).finish();
}

bool same_qualified(const StoredFile& a, const StoredSymbol& sa, const StoredFile& b, const StoredSymbol& sb);
template <class Point>
bool same_order(const std::vector<StoredSymbol>& a, const std::vector<StoredSymbol>& b, const Point& point);

// What a splice found of the file's records in the global lists.
struct Spliced {
  bool same_definitions = false; // the same symbols by name, kind and order
  bool same_names = false;       // the same names referred to, in the same order
  // The names that gained their first use (a site not a declaration) or
  // lost their last.
  std::vector<std::string> changed_uses;
  // The symbols numbered [head, tail) were replaced by [head, new_end).
  std::size_t head = 0, tail = 0, new_end = 0;
};

// `entry` made of `from` (the file's entry of the text before an edit, a
// copy) and `middle` (the entry of the statements the edit changed, walked
// in the new text): `from`'s records before byte `lo` where they are, those
// from `hi` on moved as `move` moves them, `middle`'s in between; `modules`:
// every module the file now loads. A record's place tells which statement
// it came from only while each statement's records lie in its own bytes,
// which the caller has made sure of. None when some record of `from` is
// not where that says, or the text pool holds too many texts no record
// uses any more (the file is then built afresh, which packs the pool).
//
// With `shift` (the change's `SiteShift`, for a change no kept site lies on
// the last line of, nor binds into) and `replaced` (the names the replaced
// statements referred to), a name none of the changed statements declares
// or refers to, before or after the edit, keeps its sites' bytes as they
// are, read through `shift` too; the others' are coded again.
std::optional<Spliced> splice_entry(StoredFile& entry, StoredFile& from, const StoredFile& middle, EntryMove& move,
                                    std::size_t lo, std::size_t hi, const std::vector<std::string_view>& modules,
                                    const std::optional<SiteShift>& shift, const std::vector<std::string>* replaced) {
  const std::vector<StoredSymbol>& old = from.symbols;
  const std::size_t n = old.size();
  std::size_t head = 0;
  while (head < n && old[head].range.start_byte < lo) ++head;
  std::size_t tail = head;
  while (tail < n && old[tail].range.start_byte < hi) ++tail;
  for (std::size_t i = 0; i < n; ++i) {
    const PackedRange& r = old[i].range;
    if (old[i].generated) return std::nullopt;
    const bool placed = i < head ? r.end_byte <= lo : i < tail ? r.start_byte >= lo && r.end_byte <= hi : r.start_byte >= hi;
    if (!placed) return std::nullopt;
  }
  const std::size_t m = middle.symbols.size();

  // The pool keeps its numbers: only texts it lacks are added.
  entry.texts = std::move(from.texts);
  const std::size_t pooled = entry.texts.size();
  const auto number = [&](std::string_view text) -> std::uint32_t {
    const auto it = std::lower_bound(from.names.begin(), from.names.end(), text,
                                     [&](const NameEntry& e, std::string_view t) { return entry.texts[e.text] < t; });
    if (it != from.names.end() && entry.texts[it->text] == text) return it->text;
    for (std::uint32_t t = 0; t < entry.texts.size(); ++t)
      if (entry.texts[t] == text) return t;
    return entry.texts.add(text);
  };
  std::vector<std::uint32_t> mapped(middle.texts.size());
  for (std::uint32_t t = 0; t < middle.texts.size(); ++t) mapped[t] = number(middle.texts[t]);
  const auto pooled_number = [&](std::uint32_t t) { return t >= kQualifiedIsJoined ? t : mapped[t]; };

  entry.symbols.reserve(head + m + (n - tail));
  entry.symbols.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(head));
  for (auto& symbol : entry.symbols)
    if (!move.range(symbol.range)) return std::nullopt;
  for (StoredSymbol symbol : middle.symbols) {
    symbol.name = mapped[symbol.name];
    symbol.container = pooled_number(symbol.container);
    symbol.qualified = pooled_number(symbol.qualified);
    entry.symbols.push_back(symbol);
  }
  for (std::size_t i = tail; i < n; ++i) {
    entry.symbols.push_back(old[i]);
    if (!move.range(entry.symbols.back().range)) return std::nullopt;
  }

  // Symbols after the change keep their names: the same lists hold them
  // when the changed statements declare the same names, kinds and order.
  Spliced out;
  out.head = head;
  out.tail = tail;
  out.new_end = head + m;
  out.same_definitions = m == tail - head;
  for (std::size_t k = head; out.same_definitions && k < head + m; ++k) {
    const StoredSymbol& a = old[k];
    const StoredSymbol& b = entry.symbols[k];
    out.same_definitions = a.kind == b.kind && entry.texts[a.name] == entry.texts[b.name] && same_qualified(entry, a, entry, b);
  }
  if (out.same_definitions) {
    // Only symbols at the change's ends may meet those in it; the others
    // keep their places before or after all of them.
    std::vector<StoredSymbol> was, now;
    for (std::size_t k = 0; k < n; ++k) {
      const bool near = (k < head && old[k].range.end_byte >= lo) || (k >= head && k < tail) ||
                        (k >= tail && old[k].range.start_byte <= hi);
      if (!near) continue;
      was.push_back(old[k]);
      now.push_back(entry.symbols[k]);
    }
    const auto start = [](const StoredSymbol& s) { return std::pair(s.range.start_line, s.range.start_column); };
    const auto end = [](const StoredSymbol& s) { return std::pair(s.range.end_line, s.range.end_column); };
    out.same_definitions = same_order(was, now, start) && same_order(was, now, end);
  }

  const auto search_start = [](const StoredFile& f, std::size_t i) {
    return i < f.search_starts.size() ? f.search_starts[i] : static_cast<std::uint32_t>(f.search_text.size());
  };
  const std::uint32_t head_search = search_start(from, head), tail_search = search_start(from, tail);
  entry.search_text.reserve(from.search_text.size() + middle.search_text.size());
  entry.search_text.assign(from.search_text, 0, head_search);
  entry.search_starts.reserve(entry.symbols.size());
  entry.search_starts.assign(from.search_starts.begin(), from.search_starts.begin() + static_cast<std::ptrdiff_t>(head));
  for (const auto at : middle.search_starts) entry.search_starts.push_back(static_cast<std::uint32_t>(head_search + at));
  entry.search_text += middle.search_text;
  const auto tail_base = static_cast<std::uint32_t>(entry.search_text.size());
  for (std::size_t i = tail; i < n; ++i) entry.search_starts.push_back(from.search_starts[i] - tail_search + tail_base);
  entry.search_text.append(from.search_text, tail_search);

  // A lexical's binding is its declaration's start plus one.
  entry.lexicals.reserve(from.lexicals.size() + middle.lexicals.size());
  std::size_t l = 0;
  for (; l < from.lexicals.size() && from.lexicals[l] - 1 < lo; ++l) {
    std::uint32_t binding = from.lexicals[l];
    if (!move.binding(binding)) return std::nullopt;
    entry.lexicals.push_back(binding);
  }
  while (l < from.lexicals.size() && from.lexicals[l] - 1 < hi) ++l;
  entry.lexicals.insert(entry.lexicals.end(), middle.lexicals.begin(), middle.lexicals.end());
  for (; l < from.lexicals.size(); ++l) {
    std::uint32_t binding = from.lexicals[l];
    if (!move.binding(binding)) return std::nullopt;
    entry.lexicals.push_back(binding);
  }
  if (!std::is_sorted(entry.lexicals.begin(), entry.lexicals.end())) std::sort(entry.lexicals.begin(), entry.lexicals.end());
  entry.lexicals.erase(std::unique(entry.lexicals.begin(), entry.lexicals.end()), entry.lexicals.end());

  // Each name's declarations and sites: those before the change, the
  // changed statements', those after it, as a fresh walk records them. A
  // site's bytes code it relative to the one before it: where both moved
  // alike, they are copied as they are.
  const auto relative = [](const PackedRange& r, const PackedRange& before, std::uint32_t b) {
    return std::array<std::int64_t, 7>{
        static_cast<std::int64_t>(r.start_byte) - before.start_byte, static_cast<std::int64_t>(r.start_line) - before.start_line,
        r.start_column, static_cast<std::int64_t>(r.end_byte) - r.start_byte,
        static_cast<std::int64_t>(r.end_line) - r.start_line, static_cast<std::int64_t>(r.end_column) - r.start_column,
        b == kNoBinding ? INT64_MIN : static_cast<std::int64_t>(r.start_byte) + 1 - b};
  };
  const auto moved_symbol = static_cast<std::int64_t>(head + m) - static_cast<std::int64_t>(tail);
  // The texts of `from` whose names the changed statements declared or
  // referred to: their sites are coded again.
  bool shifting = shift.has_value() && replaced != nullptr;
  std::vector<bool> changed_name(shifting ? entry.texts.size() : 0, false);
  if (shifting) {
    for (std::size_t k = head; k < tail; ++k) changed_name[old[k].name] = true;
    // `from`'s pool is `entry`'s now.
    for (const std::string& name : *replaced) {
      const auto at = std::lower_bound(from.names.begin(), from.names.end(), name,
                                       [&](const NameEntry& e, std::string_view t) { return entry.texts[e.text] < t; });
      if (at != from.names.end() && entry.texts[at->text] == name) changed_name[at->text] = true;
    }
  }
  constexpr std::uint32_t kCodedAgain = UINT32_MAX;
  entry.names.reserve(from.names.size() + middle.names.size());
  entry.declarations.reserve(entry.symbols.size());
  entry.sites.reserve(from.sites.size() + middle.sites.size() + 16);
  out.same_names = true;
  std::size_t i = 0, j = 0;
  PackedRange range, moved_range;
  ReferenceKind kind{};
  std::uint32_t binding = kNoBinding;
  while (i < from.names.size() || j < middle.names.size()) {
    const int order = i == from.names.size()     ? 1
                      : j == middle.names.size() ? -1
                                                 : entry.texts[from.names[i].text].compare(middle.texts[middle.names[j].text]);
    const std::size_t a = order <= 0 ? i++ : SIZE_MAX;
    const std::size_t b = order >= 0 ? j++ : SIZE_MAX;
    const bool in_from = a != SIZE_MAX, in_middle = b != SIZE_MAX;
    NameEntry name{in_from ? from.names[a].text : mapped[middle.names[b].text],
                   static_cast<std::uint32_t>(entry.declarations.size()), entry.sites.size()};
    const auto bounds = [](const StoredFile& f, std::size_t at) {
      const bool last = at + 1 == f.names.size();
      return std::array<std::size_t, 4>{f.names[at].first_declaration,
                                        last ? f.declarations.size() : f.names[at + 1].first_declaration,
                                        f.names[at].first_site, last ? f.sites.size() : f.names[at + 1].first_site};
    };
    const auto a_bounds = in_from ? bounds(from, a) : std::array<std::size_t, 4>{};
    const auto b_bounds = in_middle ? bounds(middle, b) : std::array<std::size_t, 4>{};
    if (in_from)
      for (std::size_t d = a_bounds[0]; d < a_bounds[1]; ++d)
        if (from.declarations[d] < head) entry.declarations.push_back(from.declarations[d]);
    if (in_middle)
      for (std::size_t d = b_bounds[0]; d < b_bounds[1]; ++d)
        entry.declarations.push_back(static_cast<std::uint32_t>(middle.declarations[d] + head));
    if (in_from)
      for (std::size_t d = a_bounds[0]; d < a_bounds[1]; ++d)
        if (from.declarations[d] >= tail)
          entry.declarations.push_back(static_cast<std::uint32_t>(from.declarations[d] + moved_symbol));

    SiteWriter writer(entry.sites);
    PackedRange previous{}, moved_previous{};
    const std::uint8_t* run = nullptr; // the first of the records to copy as they are
    PackedRange run_last;
    const auto flush = [&](const std::uint8_t* to) {
      if (run) writer.add_coded(run, to, run_last);
      run = nullptr;
    };
    bool middle_put = !in_middle;
    const auto put_middle = [&] {
      middle_put = true;
      PackedRange put;
      ReferenceKind put_kind{};
      std::uint32_t put_binding = kNoBinding;
      for (SiteReader reader(middle.sites.data() + b_bounds[2], middle.sites.data() + b_bounds[3]); !reader.done();) {
        reader.next(put, put_kind, put_binding);
        writer.add(put, put_kind, put_binding);
        moved_previous = put;
      }
    };
    name.first_shift = kCodedAgain;
    // Whether some site of the name lay in the changed statements, before
    // or after the edit: only then may it have gained or lost its uses.
    bool touched = in_middle;
    if (shifting && in_from && !in_middle && !changed_name[from.names[a].text]) {
      // Every site before the changed statements or after them.
      const NameEntry& was = from.names[a];
      if (was.tail_site != SIZE_MAX) {
        name.tail_site = entry.sites.size() + (was.tail_site - was.first_site);
        name.tail_shift = was.tail_shift;
      }
      entry.sites.insert(entry.sites.end(), from.sites.data() + a_bounds[2], from.sites.data() + a_bounds[3]);
      name.first_shift = was.first_shift;
      middle_put = true;
    } else if (in_from) {
      const NameEntry& was = from.names[a];
      const std::uint8_t* const end = from.sites.data() + a_bounds[3];
      const std::uint8_t* record = from.sites.data() + a_bounds[2];
      int phase = 0; // before the change, in it, after it
      bool tail_kept = false;
      // The sites up to the tail, read through the same shifts; when none
      // of those moves a place before `lo`, the sites wholly before it are
      // as coded, and are skipped over without being decoded in full.
      const std::uint8_t* const head_end =
          was.tail_site == SIZE_MAX ? end : from.sites.data() + std::max(was.tail_site, a_bounds[2]);
      const bool head_unshifted =
          std::all_of(from.site_shifts.begin() + std::min<std::size_t>(was.first_shift, from.site_shifts.size()),
                      from.site_shifts.end(), [lo](const SiteShift& s) { return s.from >= lo; });
      for (SiteReader reader(record, end); !reader.done(); record = reader.at()) {
        if (phase == 0 && head_unshifted && record < head_end && moved_previous == previous) {
          PackedRange last = previous;
          if (reader.skip_before(static_cast<std::uint32_t>(std::min<std::size_t>(lo, UINT32_MAX)), head_end, last) > 0) {
            if (!run) run = record;
            run_last = last;
            previous = moved_previous = last;
            record = reader.at();
            if (reader.done()) break;
          }
        }
        const std::uint32_t first = was.shift_at(static_cast<std::size_t>(record - from.sites.data()));
        const std::span<const SiteShift> shifts = std::span(from.site_shifts).subspan(first);
        reader.next(range, kind, binding);
        // Where the record is in the text before the edit: as coded, moved
        // by the shifts it is read through.
        PackedRange place = range;
        std::uint32_t place_binding = binding;
        for (const SiteShift& earlier : shifts) earlier.apply(place, place_binding);
        const int where = place.start_byte < lo ? 0 : place.start_byte >= hi ? 2 : 1;
        if (where < phase) return std::nullopt;
        phase = where;
        // Before the change, bound (if at all) before it too: it stays, and
        // so does the one before it, so its bytes do too.
        if (where == 0 && place.end_byte <= lo && (place_binding == kNoBinding || place_binding - 1 < lo) &&
            moved_previous == previous && place == range && place_binding == binding) {
          if (!run) run = record;
          run_last = range;
          previous = moved_previous = range;
          continue;
        }
        if (where > 0 && !middle_put) {
          flush(record);
          put_middle();
        }
        if (where == 1) {
          touched = true;
          flush(record);
          previous = range;
          continue;
        }
        // The sites after the changed statements, when all are read through
        // the same shifts: kept as coded (the first coded again after those
        // before it), read through those and the change's.
        if (where == 2 && shifting && (was.tail_site == SIZE_MAX || first == was.tail_shift)) {
          flush(record);
          name.tail_site = entry.sites.size();
          name.tail_shift = first;
          writer.add(range, kind, binding);
          entry.sites.insert(entry.sites.end(), reader.at(), end);
          tail_kept = true;
          break;
        }
        moved_range = place;
        std::uint32_t moved_binding = place_binding;
        if (!move.range(moved_range) || !move.binding(moved_binding)) return std::nullopt;
        if (relative(range, previous, binding) == relative(moved_range, moved_previous, moved_binding)) {
          if (!run) run = record;
          run_last = moved_range;
        } else {
          flush(record);
          writer.add(moved_range, kind, moved_binding);
        }
        previous = range;
        moved_previous = moved_range;
      }
      if (!tail_kept) flush(end);
    }
    if (!middle_put) put_middle();
    const bool had_use = touched && in_from && from.has_use_site(a);
    if (entry.declarations.size() == name.first_declaration && entry.sites.size() == name.first_site) {
      if (in_from) out.same_names = false;
      if (had_use) out.changed_uses.emplace_back(entry.texts[name.text]);
      continue;
    }
    if (!in_from) out.same_names = false;
    entry.names.push_back(name);
    if (touched && had_use != entry.has_use_site(entry.names.size() - 1))
      out.changed_uses.emplace_back(entry.texts[name.text]);
  }
  entry.sites.shrink_to_fit();
  // The names coded again read no shift; the others read theirs and the
  // change's.
  if (shifting) {
    entry.site_shifts = from.site_shifts;
    add_shift(entry, *shift);
    const auto shifts = static_cast<std::uint32_t>(entry.site_shifts.size());
    for (auto& name : entry.names) {
      name.first_shift = std::min(name.first_shift, shifts);
      name.tail_shift = std::min(name.tail_shift, shifts);
    }
  } else {
    for (auto& name : entry.names) name.first_shift = 0;
  }

  for (const std::string_view module : modules) entry.dependencies.push_back(number(module));
  const auto by_text = [&](std::uint32_t x, std::uint32_t y) { return entry.texts[x] < entry.texts[y]; };
  std::sort(entry.dependencies.begin(), entry.dependencies.end(), by_text);
  entry.dependencies.erase(std::unique(entry.dependencies.begin(), entry.dependencies.end()), entry.dependencies.end());
  for (std::uint32_t k = 0; k < entry.symbols.size(); ++k) {
    const StoredSymbol& s = entry.symbols[k];
    if (s.container != kNoText && (entry.containers.empty() || entry.containers.back() != s.container))
      entry.containers.push_back(s.container);
    if (s.qualified != kNoText && s.qualified != kQualifiedIsJoined) entry.free_qualified.push_back(k);
  }
  std::sort(entry.containers.begin(), entry.containers.end());
  entry.containers.erase(std::unique(entry.containers.begin(), entry.containers.end()), entry.containers.end());
  // Texts no record uses any more stay in the pool until the file is built
  // afresh: no more of them than it uses.
  const std::size_t used = entry.names.size() + entry.containers.size() + entry.dependencies.size() + entry.free_qualified.size();
  if (entry.texts.size() > 2 * used + 64) return std::nullopt;
  if (entry.texts.size() != pooled) entry.texts.shrink();
  return out;
}

} // namespace

std::vector<std::string> WorkspaceIndex::uris_with_file_name(std::string_view file_name) const {
  std::vector<std::string> out;
  std::shared_lock lock(files_mutex_);
  for (auto [at, end] = file_names_.equal_range(file_name); at != end; ++at) out.push_back(at->second->uri);
  return out;
}

PackedRange PackedRange::pack(const IndexRange& range) {
  return PackedRange{saturated_u32(range.start.byte), range.start.line, range.start.column,
                     saturated_u32(range.end.byte),   range.end.line,   range.end.column};
}

IndexRange PackedRange::unpack() const {
  return IndexRange{base::Position{start_byte, start_line, start_column}, base::Position{end_byte, end_line, end_column}};
}

WorkspaceIndex::WorkspaceIndex()
    : packages_(std::make_unique<PackageDirectory>()), words_(std::make_unique<detail::WordDirectory>()), global_definitions_(std::make_unique<DefinitionMap>()),
      global_references_(std::make_unique<ReferenceMap>()) {}
WorkspaceIndex::~WorkspaceIndex() = default;

void WorkspaceIndex::set_workspace_folders(std::vector<std::string> folder_uris) {
  std::vector<std::shared_ptr<const std::string>> folders;
  folders.reserve(folder_uris.size());
  for (auto& f : folder_uris) folders.push_back(std::make_shared<const std::string>(std::move(f)));
  std::unique_lock lock(folders_mutex_);
  folders_ = std::move(folders);
}

std::vector<std::string> WorkspaceIndex::workspace_folders() const {
  std::vector<std::string> out;
  std::shared_lock lock(folders_mutex_);
  out.reserve(folders_.size());
  for (const auto& f : folders_) out.push_back(*f);
  return out;
}

std::shared_ptr<const std::string> WorkspaceIndex::folder_for(std::string_view uri) const {
  std::shared_lock lock(folders_mutex_);
  const std::shared_ptr<const std::string>* best = nullptr;
  for (const auto& f : folders_) {
    if (uri_is_under_folder(*f, uri) && (!best || f->size() > (*best)->size())) best = &f;
  }
  return best ? *best : nullptr;
}

void WorkspaceIndex::reserve_files(std::size_t files) {
  std::unique_lock lock(files_mutex_);
  if (files <= search_slots_.size()) return;
  files_.reserve(files);
  search_slots_.reserve(files);
}

void WorkspaceIndex::store_document(const std::string& key, const std::string& uri_text, std::string_view text) {
  // Built before the store's write lock is taken, and the one it replaces
  // freed after it is released: a large file's text and lines take a while.
  // A document indexed again after an edit shares most of its lines with
  // the text it had: those are taken over rather than found again.
  const auto earlier = documents_.lines_by_key(key);
  auto lines = earlier ? std::make_shared<const base::LineIndex>(std::string(text), *earlier)
                       : std::make_shared<const base::LineIndex>(std::string(text));
  std::shared_ptr<const base::LineIndex> replaced;
  documents_.modify([&](DocumentStore::Map& documents) {
    auto it = documents.find(key);
    if (it != documents.end()) {
      // A text the editor sent (version 2 and up) is newer than the disk's.
      if (it->second.version > 1) return;
      it->second.version = 1;
      replaced = std::exchange(it->second.line_index, std::move(lines));
      return;
    }
    documents[key] = Document{uri_text, 1, std::move(lines)};
  });
}

base::Result<std::monostate, std::string> WorkspaceIndex::index_file_with_generation(std::string_view uri,
                                                                                     std::string_view text,
                                                                                     std::uint32_t generation,
                                                                                     const parser::Node* tree,
                                                                                     const TreeHistory* history) {
  const std::string uri_text = serialized_uri(uri);
  const std::string key = base::uri_key(uri_text);
  if (key.empty()) return base::Err(std::string("empty file URI"));
  const std::uint64_t hash = base::content_hash(text);
  // The editor's tree of an open document: its declarations are kept by
  // statement for the next edit's indexing.
  const bool editor_tree = tree != nullptr;
  {
    std::unique_lock lock(files_mutex_);
    auto it = files_.find(key);
    if (it != files_.end() && it->second->content_hash == hash) {
      it->second->generation = std::max(it->second->generation, generation);
      return std::monostate{};
    }
  }

  store_document(key, uri_text, text);
  std::optional<parser::ParseOutcome> parsed;
  if (!tree) {
    parsed = parser::parse(text);
    if (parsed->fatal) return base::Err("Parse error: " + parsed->fatal->display());
    tree = &parsed->tree;
  }
  const auto document = documents_.get(uri_text);
  if (!document) return base::Err(std::string("Document not found"));
  // Positions come from the text that was parsed: the stored document may be
  // the editor's newer buffer, whose lines are not this text's.
  std::optional<base::LineIndex> own_lines;
  if (document->line_index->text() != text) own_lines.emplace(std::string(text));
  const base::LineIndex& lines = own_lines ? *own_lines : *document->line_index;
  PositionCursor positions(lines);

  auto entry = std::make_unique<StoredFile>();
  entry->uri = uri_text;
  entry->folder_uri = folder_for(uri_text);
  entry->content_hash = hash;
  entry->generation = generation;
  if (!own_lines) entry->lines = document->line_index;
  entry->uri_is_key = uri_text == key;

  std::unique_ptr<detail::StatementDecls> memo;
  if (editor_tree) {
    memo = take_statement_decls(key);
    if (!memo) memo = std::make_unique<detail::StatementDecls>();
  }
  // What the tree kept of the one the memo was brought up to: asked only
  // of the same document's history, for an older generation.
  std::optional<perl::StatementReuse> kept;
  if (memo && history && history->kept_since) {
    const bool same_document = !memo->document.owner_before(history->document) &&
                               !history->document.owner_before(memo->document) && !memo->document.expired();
    if (same_document && memo->generation < generation) kept = history->kept_since(memo->generation);
  }
  // The text the memo was last brought up to, if the file's entry is
  // still the one built from it.
  const bool memo_known = memo && memo->text_hash.has_value();
  const std::uint64_t memo_hash = memo_known ? memo->text_hash.value_or(0) : 0;
  std::vector<SymbolDecl> whole;
  const bool by_statement = memo && memo->update(*tree, text, kept);
  if (memo) {
    memo->document = history ? history->document : std::weak_ptr<const void>();
    memo->generation = generation;
  }
  entry->package_words = by_statement ? memo->package_words() : PackageWords::of(text);
  // A change that kept every statement (an edit in a comment or blank
  // lines between them) only moves what the entry holds: the entry of the
  // text before it is taken and moved, not built again. The memo still
  // walks its statements, for the edits to come.
  bool moved = false;
  bool reordered = true;
  std::uint64_t moved_from_hash = 0; // the content hash of the entry moved
  std::vector<std::pair<std::string, PackageRelations>> moved_relations;
  // The records of the entry of the text the memo last walked, copied
  // into `before` (see `copy_records`); false when the index holds another.
  const auto take_previous = [&](StoredFile& before, bool whole_file) {
    std::shared_lock lock(files_mutex_);
    const auto it = files_.find(key);
    if (it == files_.end() || it->second->content_hash != memo_hash) return false;
    const StoredFile& from = *it->second;
    copy_records(from, before, whole_file);
    moved_relations = from.relations;
    moved_from_hash = from.content_hash;
    return true;
  };
  if (by_statement && memo_known && memo->kept_every_statement() && !memo->last_change().crs) {
    NoRecords none;
    IndexVisitor walk(lines);
    if (memo->visit(*tree, text, walk, none, false)) {
      StoredFile before;
      moved = take_previous(before, true);
      EntryMove move(memo->last_change(), lines);
      const auto& statements = memo->statements();
      const auto after = std::lower_bound(statements.begin(), statements.end(), memo->last_change().new_end,
                                          [](const StatementDecls::Statement& s, std::size_t at) { return s.start < at; });
      if (moved && before.site_shifts.size() < kMaxSiteShifts &&
          sites_shift_over(*memo, lines, text.size(), static_cast<std::size_t>(after - statements.begin())))
        moved = shift_entry(before, move, memo->last_change(), reordered);
      else
        moved = moved && move_entry(before, move, reordered);
      if (moved) {
        entry->texts = std::move(before.texts);
        entry->symbols = std::move(before.symbols);
        entry->names = std::move(before.names);
        entry->declarations = std::move(before.declarations);
        entry->sites = std::move(before.sites);
        entry->site_shifts = std::move(before.site_shifts);
        entry->dependencies = std::move(before.dependencies);
        entry->lexicals = std::move(before.lexicals);
        entry->search_text = std::move(before.search_text);
        entry->search_starts = std::move(before.search_starts);
        entry->containers = std::move(before.containers);
        entry->free_qualified = std::move(before.free_qualified);
      }
    }
  }
  // An edit inside some statements (typing in a sub's body) changes only
  // what those statements hold, when the walks of the others are kept as
  // they were (moved with the text after the change) and each statement's
  // records lie in its own bytes: the entry of the text before it is taken,
  // its records of the changed statements replaced by theirs walked anew.
  // Not when some statement makes members (`has`): which ones it makes
  // depends on the statements before it.
  bool spliced = false;
  std::optional<Spliced> splice;
  if (!moved && by_statement && memo_known && !memo->last_change().crs) {
    const StatementDecls::Kept& kept = memo->kept();
    const auto& statements = memo->statements();
    const std::size_t changed_end = statements.size() - kept.tail;
    NoRecords none;
    IndexVisitor walk(lines);
    std::vector<extract::GeneratedMemberFact> members;
    if (kept.old_contained && kept.head <= changed_end && memo->visit(*tree, text, walk, none, false) &&
        memo->visit_walked_only(kept.head, changed_end) &&
        (extract::walk_generated_members(*tree, 0, members), members.empty())) {
      StoredFile before;
      spliced = take_previous(before, false);
      if (spliced) {
        StoredFile middle;
        {
          EntryBuilder builder(middle);
          DeclaredSymbols declared;
          for (std::size_t i = kept.head; i < changed_end; ++i)
            for (const auto& decl : statements[i].decls) declared.add(builder, positions, decl, statements[i].shift);
          for (std::size_t i = kept.head; i < changed_end; ++i) {
            memo->settle_references(i);
            const StatementDecls::Statement& statement = statements[i];
            std::size_t name_start = 0;
            for (const auto& r : statement.references) {
              builder.reference(std::string_view(statement.names).substr(name_start, r.name_end - name_start), r.kind,
                                IndexRange{base::Position{r.start, r.start_line, r.start_column},
                                           base::Position{r.end, r.end_line, r.end_column}},
                                r.binding);
              name_start = r.name_end;
            }
            for (const auto binding : statement.lexicals) builder.lexical_declaration(binding);
          }
          std::move(builder).finish();
        }
        std::vector<std::string_view> modules;
        for (const auto& statement : statements)
          for (const auto& module : statement.dependencies) modules.push_back(module);
        EntryMove move(memo->last_change(), lines);
        // The names the edit did not touch keep their sites as coded, read
        // through the change's shift, while that reads them as a move would.
        const StatementDecls::Change& change = memo->last_change();
        std::optional<SiteShift> shift;
        const auto bound_in_change = [&] {
          const auto at = std::upper_bound(before.lexicals.begin(), before.lexicals.end(), change.prefix);
          return at != before.lexicals.end() && *at - 1 < change.old_end;
        };
        if (memo->replaced_names() && before.site_shifts.size() < kMaxSiteShifts && kept.old_lo <= change.prefix &&
            kept.old_hi >= change.old_end && sites_shift_over(*memo, lines, text.size(), changed_end) && !bound_in_change())
          shift = shift_of(change);
        splice = splice_entry(*entry, before, middle, move, kept.old_lo, kept.old_hi, modules, shift,
                              shift ? &*memo->replaced_names() : nullptr);
        if (!splice) {
          // What a failed splice put in is built again.
          const auto fresh = std::make_unique<StoredFile>();
          fresh->uri = std::move(entry->uri);
          fresh->folder_uri = std::move(entry->folder_uri);
          fresh->content_hash = entry->content_hash;
          fresh->generation = entry->generation;
          fresh->lines = std::move(entry->lines);
          fresh->uri_is_key = entry->uri_is_key;
          fresh->package_words = std::move(entry->package_words);
          *entry = std::move(*fresh);
        }
        spliced = splice.has_value();
      }
    }
  }
  if (moved || spliced) {
    // Readers that hold the symbols of the text before (dead code) take
    // over those the edit kept.
    const StatementDecls::Change& change = memo->last_change();
    auto& edit = entry->symbol_edit;
    edit.known = change.prefix <= UINT32_MAX && change.old_end <= UINT32_MAX;
    edit.from_hash = moved_from_hash;
    if (spliced) {
      edit.head = static_cast<std::uint32_t>(splice->head);
      edit.old_tail = static_cast<std::uint32_t>(splice->tail);
      edit.new_end = static_cast<std::uint32_t>(splice->new_end);
    }
    edit.prefix = static_cast<std::uint32_t>(change.prefix);
    edit.old_end = static_cast<std::uint32_t>(change.old_end);
    edit.delta = static_cast<std::int64_t>(change.new_end) - static_cast<std::int64_t>(change.old_end);
  }
  if (!moved && !spliced) {
    if (!by_statement) whole = extract_symbol_decls(*tree, std::string("main"));
    build_entry(*entry, *tree, text, lines, positions, by_statement ? memo.get() : nullptr, whole);
  }
  // The facts move with the entry when every one of them lies clear of
  // the change; the memo's are those of the text the entry moved from.
  std::optional<IndexedFileFacts> moved_facts;
  if (moved && memo->committed_facts) {
    const auto& change = memo->last_change();
    if (auto shifted = facts::moved_file_facts(*memo->committed_facts, change.prefix, change.old_end, change.new_end,
                                               generation, own_lines ? nullptr : document->line_index))
      moved_facts = IndexedFileFacts{std::move(*shifted), std::move(moved_relations)};
  }
  // Facts spliced likewise: those of the statements before and after the
  // change kept (moved), the changed statements' made alone, while the
  // file declares the same names and kinds in the same order (every other
  // reference then resolves as it did) and nothing the change touched
  // imports, exports, declares package relations or makes members.
  if (spliced && memo->committed_facts && memo->committed_facts->declared != 0 && moved_relations.empty() &&
      memo->committed_facts->package_edges.empty() && memo->committed_facts->exports.empty()) {
    const facts::FileId file_id = hash_uri_to_file_id(uri_text);
    const StatementDecls::Kept& kept = memo->kept();
    const std::size_t changed_end = memo->statements().size() - kept.tail;
    auto walks = memo->kept_walks(*tree, text, file_id);
    if (walks && !walks->may_export && memo->facts_alone(kept.head, changed_end) &&
        facts::declared_names(*walks) == memo->committed_facts->declared) {
      const facts::StatementFacts middle = facts::statement_facts(*walks, kept.head, changed_end, file_id);
      if (auto made = facts::spliced_file_facts(*memo->committed_facts, kept.old_lo, kept.old_hi, kept.delta, middle,
                                                generation, own_lines ? nullptr : document->line_index))
        moved_facts = IndexedFileFacts{std::move(*made), {}};
    }
  }
  IndexedFileFacts facts = moved_facts ? std::move(*moved_facts)
                                       : build_file_facts(uri_text, *tree, text, generation, *entry,
                                                          own_lines ? nullptr : document->line_index,
                                                          by_statement ? memo.get() : nullptr);
  if (memo) {
    memo->text_hash = by_statement ? std::optional<std::uint64_t>(hash) : std::nullopt;
    if (by_statement) memo->committed_facts = facts.facts;
    else memo->committed_facts.reset();
    keep_statement_decls(key, std::move(memo));
  }
  entry->relations = std::move(facts.relations);

  // The names a re-indexed file searches by mostly stay as they were: their
  // filter is then the one its predecessor has.
  std::optional<SearchFilter> kept_filter;
  {
    std::shared_lock lock(files_mutex_);
    if (const auto it = files_.find(key); it != files_.end() && it->second->search_text == entry->search_text)
      kept_filter = search_slots_[it->second->search_slot].filter;
  }
  const SearchFilter search_filter = kept_filter ? *kept_filter : SearchFilter::of(entry->search_text);
  // What the entry this one replaces held: freed after the locks below are
  // released.
  std::unique_ptr<StoredFile> replaced;
  std::unique_lock files_lock(files_mutex_);
  if (auto previous = files_.find(key); previous != files_.end()) {
    // The new contents move into the old entry, which keeps its address: the
    // records of the global lists point at it, so a list whose records of
    // this file stay the same (an edit in a comment, a string, an
    // expression) is not touched at all. Lists whose records would change
    // are emptied of the file before the contents move and filled after.
    StoredFile& kept = *previous->second;
    // A moved entry keeps the names of the one it was moved from, and their
    // order by place unless a range met the change's ends.
    const bool moved_from = moved && kept.content_hash == moved_from_hash;
    const bool spliced_from = spliced && kept.content_hash == moved_from_hash;
    const bool same_definitions = (moved_from && !reordered) || (spliced_from && splice->same_definitions) ||
                                  same_definition_records(kept, *entry);
    const bool same_references =
        moved_from || (spliced_from ? splice->same_names : same_reference_names(kept, *entry));
    if (spliced_from) {
      if (!splice->changed_uses.empty()) uses_changed(std::move(splice->changed_uses));
    } else if (!moved_from && !same_use_sites(kept, *entry)) {
      uses_changed({});
    }
    forget_dependencies(key, kept);
    packages_->remove(kept);
    // A symbol's words are read off its name and qualified name: the same
    // records leave the file's words where they are.
    if (!same_definitions) words_->remove(kept);
    symbol_total_ -= kept.symbols.size();
    std::unique_lock definitions_lock(definitions_mutex_);
    std::unique_lock references_lock(references_mutex_);
    // The names both texts refer to keep their lists' records, renumbered;
    // only the names one of them lacks leave or enter a list.
    std::vector<std::pair<ReferringFile*, std::uint32_t>> renumbered;
    std::vector<std::uint32_t> entering;
    if (!same_references) regroup_file_global_refs(*global_references_, kept, *entry, renumbered, entering);
    if (!same_definitions) incremental_remove_symbols(files_, *global_definitions_, kept);
    entry->search_slot = kept.search_slot;
    std::swap(kept, *entry);
    for (const auto& [record, at] : renumbered) record->name = at;
    replaced = std::move(entry);
    search_slots_[kept.search_slot] = SearchSlot{&kept, kept.search_text.data(), kept.search_text.size(), search_filter};
    symbol_total_ += kept.symbols.size();
    packages_->add(kept);
    if (!same_definitions) words_->add(kept);
    for (const auto d : kept.dependencies) dependents_[std::string(kept.texts[d])].insert(key);
    if (!same_definitions) add_definitions(*global_definitions_, kept);
    for (const std::uint32_t at : entering) global_references_->add(ReferringFile{&kept, at}, kept.texts[kept.names[at].text]);
    references_lock.unlock();
    commit_file_facts(key, uri_text, std::move(facts));
    return std::monostate{};
  }
  uses_changed({});
  entry->search_slot = search_slots_.size();
  search_slots_.push_back(SearchSlot{entry.get(), entry->search_text.data(), entry->search_text.size(), search_filter});
  const StoredFile& stored = *files_.insert_or_assign(key, std::move(entry)).first->second;
  file_names_.emplace(uri_file_name(stored.uri), &stored);
  symbol_total_ += stored.symbols.size();
  packages_->add(stored);
  words_->add(stored);
  for (const auto d : stored.dependencies) dependents_[std::string(stored.texts[d])].insert(key);
  std::unique_lock definitions_lock(definitions_mutex_);
  add_definitions(*global_definitions_, stored);
  {
    std::unique_lock lock(references_mutex_);
    for (std::uint32_t at = 0; at < stored.names.size(); ++at)
      global_references_->add(ReferringFile{&stored, at}, stored.texts[stored.names[at].text]);
  }
  commit_file_facts(key, uri_text, std::move(facts));
  return std::monostate{};
}

namespace {

bool same_qualified(const StoredFile& a, const StoredSymbol& sa, const StoredFile& b, const StoredSymbol& sb) {
  if (sa.qualified == kNoText || sb.qualified == kNoText) return sa.qualified == sb.qualified;
  // The names are equal, so two bare forms are too.
  if (sa.qualified == kQualifiedIsBare && sb.qualified == kQualifiedIsBare) return true;
  if (sa.qualified == kQualifiedIsJoined && sb.qualified == kQualifiedIsJoined)
    return a.texts[sa.container] == b.texts[sb.container];
  const auto qualified = a.qualified(sa);
  return b.qualified_is(sb, *qualified);
}

// Whether ordering the symbols by `point` gives the same order, ties
// included, in both entries (whose symbols correspond by number).
template <class Point>
bool same_order(const std::vector<StoredSymbol>& a, const std::vector<StoredSymbol>& b, const Point& point) {
  std::vector<std::uint32_t> order(a.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto by_a = [&](std::uint32_t i, std::uint32_t j) { return point(a[i]) < point(a[j]); };
  if (!std::is_sorted(order.begin(), order.end(), by_a)) std::stable_sort(order.begin(), order.end(), by_a);
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::uint32_t i = order[k - 1], j = order[k];
    const bool tied = point(a[i]) == point(a[j]);
    if (tied ? point(b[i]) != point(b[j]) : !(point(b[i]) < point(b[j]))) return false;
  }
  return true;
}

} // namespace

bool WorkspaceIndex::same_definition_records(const StoredFile& old_entry, const StoredFile& new_entry) {
  // A file's records under a name are its symbols of that name (and of that
  // qualified name), ordered by kind class and place, equal places dropped.
  // The same names, qualified names and kinds at the same numbers, and the
  // same order of starts and of ends, give the same records.
  if (old_entry.uri != new_entry.uri || old_entry.symbols.size() != new_entry.symbols.size()) return false;
  for (std::size_t i = 0; i < old_entry.symbols.size(); ++i) {
    const StoredSymbol& a = old_entry.symbols[i];
    const StoredSymbol& b = new_entry.symbols[i];
    if (a.kind != b.kind || old_entry.name(a) != new_entry.name(b) || !same_qualified(old_entry, a, new_entry, b))
      return false;
  }
  const auto start = [](const StoredSymbol& s) { return std::pair(s.range.start_line, s.range.start_column); };
  const auto end = [](const StoredSymbol& s) { return std::pair(s.range.end_line, s.range.end_column); };
  return same_order(old_entry.symbols, new_entry.symbols, start) && same_order(old_entry.symbols, new_entry.symbols, end);
}

void WorkspaceIndex::uses_changed(std::vector<std::string> names) {
  // A few moves' names are kept: a reader further behind asks of every
  // name again.
  constexpr std::size_t kLogged = 256;
  std::lock_guard lock(usage_mutex_);
  ++usage_generation_;
  if (names.empty() || names.size() > kLogged) {
    usage_log_.clear();
    usage_known_since_ = usage_generation_;
    return;
  }
  if (usage_log_.size() + names.size() > kLogged) {
    // The oldest moves go whole.
    std::size_t drop = usage_log_.size() + names.size() - kLogged;
    while (drop < usage_log_.size() && usage_log_[drop].first == usage_log_[drop - 1].first) ++drop;
    usage_known_since_ = usage_log_[drop - 1].first;
    usage_log_.erase(usage_log_.begin(), usage_log_.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  for (auto& name : names) usage_log_.emplace_back(usage_generation_, std::move(name));
}

UsageChanges WorkspaceIndex::usage_changes_since(std::uint64_t since) const {
  UsageChanges out;
  std::lock_guard lock(usage_mutex_);
  out.generation = usage_generation_;
  if (since < usage_known_since_ || since > usage_generation_) return out;
  out.names.emplace();
  for (const auto& [generation, name] : usage_log_)
    if (generation > since) out.names->push_back(name);
  return out;
}

bool WorkspaceIndex::same_use_sites(const StoredFile& old_entry, const StoredFile& new_entry) {
  if (!same_reference_names(old_entry, new_entry)) return false;
  for (std::size_t at = 0; at < old_entry.names.size(); ++at)
    if (old_entry.has_use_site(at) != new_entry.has_use_site(at)) return false;
  return true;
}

bool WorkspaceIndex::same_reference_names(const StoredFile& old_entry, const StoredFile& new_entry) {
  // A file's reference records are one per name it refers to, by number.
  if (old_entry.names.size() != new_entry.names.size()) return false;
  for (std::size_t at = 0; at < old_entry.names.size(); ++at)
    if (old_entry.texts[old_entry.names[at].text] != new_entry.texts[new_entry.names[at].text]) return false;
  return true;
}

void WorkspaceIndex::add_definitions(DefinitionMap& definitions, const StoredFile& entry) {
  // Each touched list: its length before this file's candidates, so that
  // only the new tail is sorted and then merged into the sorted head.
  std::vector<std::pair<SmallList<StoredCandidate>*, std::size_t>> touched;
  const auto append = [&](std::string_view name, const StoredCandidate& candidate) {
    auto it = definitions.find(name);
    if (it == definitions.end()) {
      it = definitions.emplace(DefinitionList{SmallList<StoredCandidate>(candidate)}).first;
      touched.emplace_back(&it->records, 0);
      return;
    }
    auto& list = it->records;
    if (std::none_of(touched.begin(), touched.end(), [&](const auto& t) { return t.first == &list; }))
      touched.emplace_back(&list, list.size());
    list.push_back(candidate);
  };
  for (std::uint32_t i = 0; i < entry.symbols.size(); ++i) {
    const StoredSymbol& symbol = entry.symbols[i];
    if (const auto qualified = entry.qualified(symbol)) append(*qualified, StoredCandidate{&entry, i, symbol.kind, true});
    append(entry.name(symbol), StoredCandidate{&entry, i, symbol.kind, false});
  }
  for (auto& [list, head] : touched) {
    // A stable sort of head + tail equals sorting the tail alone and merging:
    // the head is sorted, and merging keeps head elements before equal tail
    // ones. Files mostly arrive in URI order, so the tail usually just
    // follows the head and no merge is needed.
    const auto middle = list->begin() + head;
    std::stable_sort(middle, list->end(), candidate_less);
    if (head == 0 || !candidate_less(*middle, *std::prev(middle))) {
      const auto from = head == 0 ? middle : std::prev(middle);
      list->erase_tail(std::unique(from, list->end(), candidate_same));
    } else {
      // Merged by a binary search per new record, the head copied across in
      // whole runs: a re-indexed file's records of a common name ("$self",
      // "new") cost a few comparisons each, not a comparison of every
      // record of the workspace. Head records come before equal new ones,
      // and a new record the same as the one before it is dropped, as
      // `std::inplace_merge` and `std::unique` would leave them.
      // Head records before the first new one's place stay where they are:
      // files committed a little out of order (the workers finish in any
      // order) rewrite the list's end, not all of a common name's list.
      auto* const records = list->begin();
      const std::size_t total = list->size();
      const auto keep =
          static_cast<std::size_t>(std::upper_bound(records, records + head, records[head], candidate_less) - records);
      std::vector<StoredCandidate> merged;
      merged.reserve(total - keep);
      std::size_t next_head = keep;
      for (std::size_t t = head; t < total; ++t) {
        const StoredCandidate& record = records[t];
        auto* const at = std::upper_bound(records + next_head, records + head, record, candidate_less);
        merged.insert(merged.end(), records + next_head, at);
        next_head = static_cast<std::size_t>(at - records);
        const StoredCandidate* before = !merged.empty() ? &merged.back() : keep != 0 ? &records[keep - 1] : nullptr;
        if (before && candidate_same(*before, record)) continue;
        merged.push_back(record);
      }
      merged.insert(merged.end(), records + next_head, records + head);
      std::copy(merged.begin(), merged.end(), records + keep);
      list->erase_tail(records + keep + merged.size());
    }
  }
}

void WorkspaceIndex::incremental_remove_symbols(const Files&, DefinitionMap& definitions, const StoredFile& removed) {
  // Every list stays sorted and free of neighbouring duplicates when records
  // leave it, and an emptied list leaves the map: building the map afresh
  // would give the same lists, so the cost stays that of the file's names.
  // The file's candidates sit exactly under its symbols' names and
  // qualified names, so nothing of it is left behind.
  const auto drop = [&](std::string_view name) {
    auto it = definitions.find(name);
    if (it == definitions.end()) return;
    drop_from(definitions, it, [&](const StoredCandidate& c) { return c.file == &removed; });
  };
  for (const auto& symbol : removed.symbols) {
    if (definitions.empty()) break;
    if (const auto qualified = removed.qualified(symbol)) drop(*qualified);
    drop(removed.name(symbol));
  }
}

void WorkspaceIndex::regroup_file_global_refs(ReferenceMap& references, const StoredFile& old_entry,
                                              const StoredFile& new_entry,
                                              std::vector<std::pair<ReferringFile*, std::uint32_t>>& renumbered,
                                              std::vector<std::uint32_t>& entering) {
  // Both entries list their names in the order of their texts.
  const auto text_of = [](const StoredFile& f, std::size_t at) { return std::string_view(f.texts[f.names[at].text]); };
  const auto mine = [&](const ReferringFile& r) { return r.file == &old_entry; };
  std::size_t i = 0, j = 0;
  while (i < old_entry.names.size() || j < new_entry.names.size()) {
    const int order = i == old_entry.names.size()   ? 1
                      : j == new_entry.names.size() ? -1
                                                    : text_of(old_entry, i).compare(text_of(new_entry, j));
    if (order > 0) {
      entering.push_back(static_cast<std::uint32_t>(j++));
      continue;
    }
    auto it = references.find(text_of(old_entry, i));
    if (order == 0) {
      // Renumbered once every lookup by name is done: a list whose first
      // record is the file's is named through it.
      ReferringFile* record = nullptr;
      if (it != references.end())
        for (auto& r : it->records)
          if (mine(r)) {
            record = &r;
            break;
          }
      if (record) renumbered.emplace_back(record, static_cast<std::uint32_t>(j));
      else entering.push_back(static_cast<std::uint32_t>(j));
      ++i;
      ++j;
      continue;
    }
    ++i;
    if (it == references.end()) continue;
    if (std::all_of(it->records.begin(), it->records.end(), mine)) references.forget(*it);
    drop_from(references, it, mine);
  }
}

void WorkspaceIndex::remove_file_global_refs(ReferenceMap& references, const StoredFile& removed) {
  for (const auto& n : removed.names) {
    if (references.empty()) break;
    auto it = references.find(removed.texts[n.text]);
    if (it == references.end()) continue;
    const auto mine = [&](const ReferringFile& r) { return r.file == &removed; };
    if (std::all_of(it->records.begin(), it->records.end(), mine)) references.forget(*it);
    drop_from(references, it, mine);
  }
}

void WorkspaceIndex::forget_dependencies(const std::string& key, const StoredFile& entry) {
  for (const auto d : entry.dependencies) {
    const auto it = dependents_.find(entry.texts[d]);
    if (it == dependents_.end()) continue;
    it->second.erase(key);
    if (it->second.empty()) dependents_.erase(it);
  }
}

void WorkspaceIndex::remove_file(std::string_view uri) {
  const std::string normalised = base::normalize_uri(uri);
  const std::string key = base::uri_key(normalised);
  documents_.remove(key);
  std::unique_ptr<detail::StatementDecls> memo = take_statement_decls(key); // freed outside the lock

  Files::node_type node; // the removed entry, freed after the locks are released
  std::unique_lock files_lock(files_mutex_);
  node = files_.extract(key);
  if (node.empty()) return;
  uses_changed({});
  const StoredFile& removed = *node.mapped();
  for (auto [at, end] = file_names_.equal_range(uri_file_name(removed.uri)); at != end; ++at)
    if (at->second == &removed) {
      file_names_.erase(at);
      break;
    }
  symbol_total_ -= removed.symbols.size();
  forget_dependencies(key, removed);
  packages_->remove(removed);
  words_->remove(removed);
  // The last search slot fills the removed one's place.
  if (removed.search_slot + 1 != search_slots_.size()) {
    search_slots_[removed.search_slot] = search_slots_.back();
    search_slots_[removed.search_slot].file->search_slot = removed.search_slot;
  }
  search_slots_.pop_back();
  remove_file_facts(key, normalised);

  // The global lists point into the entry about to go; its records sit
  // exactly under its own names, which the two calls visit.
  std::unique_lock definitions_lock(definitions_mutex_);
  incremental_remove_symbols(files_, *global_definitions_, removed);
  std::unique_lock references_lock(references_mutex_);
  remove_file_global_refs(*global_references_, removed);
}

std::unique_ptr<detail::StatementDecls> WorkspaceIndex::take_statement_decls(const std::string& key) {
  std::lock_guard lock(statement_decls_mutex_);
  const auto it = std::find_if(statement_decls_.begin(), statement_decls_.end(),
                               [&](const auto& kept) { return kept.first == key; });
  if (it == statement_decls_.end()) return nullptr;
  std::unique_ptr<detail::StatementDecls> memo = std::move(it->second);
  statement_decls_.erase(it);
  return memo;
}

void WorkspaceIndex::keep_statement_decls(const std::string& key, std::unique_ptr<detail::StatementDecls> memo) {
  // As many as the documents an editor keeps incremental state for.
  constexpr std::size_t kKept = 8;
  std::vector<std::unique_ptr<detail::StatementDecls>> dropped; // freed outside the lock
  std::lock_guard lock(statement_decls_mutex_);
  for (auto it = statement_decls_.begin(); it != statement_decls_.end();) {
    // Two indexings of one file at once: the later keeps its own.
    if (it->first == key || statement_decls_.size() >= kKept) {
      dropped.push_back(std::move(it->second));
      it = statement_decls_.erase(it);
    } else {
      ++it;
    }
  }
  statement_decls_.emplace_back(key, std::move(memo));
}

IndexedFileFacts WorkspaceIndex::build_file_facts(std::string_view uri_text, const parser::Node& tree,
                                                  std::string_view text, std::uint32_t generation,
                                                  const StoredFile& entry,
                                                  std::shared_ptr<const base::LineIndex> lines,
                                                  detail::StatementDecls* kept) {
  const facts::FileId file_id = hash_uri_to_file_id(uri_text);
  auto walks = kept ? kept->kept_walks(tree, text, file_id) : std::nullopt;
  facts::FileFacts built = walks ? facts::extract_file_facts(uri_text, file_id, generation, tree, false, std::move(*walks))
                                 : facts::extract_file_facts(uri_text, file_id, generation, tree, text, false);
  // A file that yields no facts at all is still known by its symbols.
  if (facts::is_empty_shard(built.shard)) {
    std::vector<std::pair<std::string, std::optional<std::string>>> symbols;
    symbols.reserve(entry.symbols.size());
    for (const auto& symbol : entry.symbols) symbols.emplace_back(std::string(entry.name(symbol)), entry.qualified(symbol));
    built.shard = facts::fallback_fact_shard(uri_text, file_id, generation, symbols);
    built.declared = 0; // the shard is not made of the declarations

  }
  // Parents, roles and the method order by package, for method lookups
  // that must not parse the class files again.
  std::vector<std::pair<std::string, PackageRelations>> relations;
  const auto of = [&](const std::string& package) -> PackageRelations& {
    for (auto& [name, r] : relations)
      if (name == package) return r;
    return relations.emplace_back(package, PackageRelations{}).second;
  };
  for (const auto& edge : built.package_edges)
    (edge.kind == facts::PackageEdgeKind::Inheritance ? of(edge.from).parents : of(edge.from).roles).push_back(edge.to);
  for (const auto& [package, c3] : built.mro_choices) of(package).uses_c3 = c3;
  return IndexedFileFacts{facts::compact_file_facts(std::move(built), std::move(lines)), std::move(relations)};
}

void WorkspaceIndex::commit_file_facts(const std::string& key, std::string_view, IndexedFileFacts facts) {
  semantic_facts_.commit(key, std::move(facts.facts));
}

void WorkspaceIndex::remove_file_facts(const std::string& key, std::string_view) { semantic_facts_.remove(key); }

} // namespace vandrel::workspace
