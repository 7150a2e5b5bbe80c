/*
 * Builds a Perl document's outline: a tree of entries from the symbol table when there is a parse
 * tree, else a flat list from a text scan, with the POD headings added behind and the whole cut to
 * a cap. On the table path the builder first groups symbols by scope, sorts them and lifts subs
 * out of inner blocks, and then builds entries recursively from the file's scope. It links symbols
 * to their scopes by equal byte spans, so both must come from the same text. Positions come out as
 * lines and UTF-16 columns.
 */
#include "ide/symbols/document_symbols.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/offset_positions.hpp"
#include "base/text.hpp"
#include "base/utf16.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/symbols/text_matches.hpp"
#include "parser/syntax/node.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

namespace vandrel::ide::symbols {

namespace {

using semantic::Symbol;
using semantic::SymbolKind;

bool is_has(const Symbol& s) { return s.declaration && *s.declaration == "has"; }

// Orders one container's children: attributes, nested packages, generated
// accessors, subs, the rest.
int child_group(const Symbol& s) {
  // `has` yields two sorts of symbol: the attribute as a scalar, listed first, and the accessors
  // made for it, listed after nested packages but before the handwritten subs.
  if (is_has(s)) return s.kind == SymbolKind::ScalarVariable ? 0 : 2;
  switch (s.kind) {
  case SymbolKind::Package:
  case SymbolKind::Class:
  case SymbolKind::Role: return 1;
  case SymbolKind::Subroutine:
  case SymbolKind::Method: return 3;
  default: return 4;
  }
}

using Positions = base::OffsetPositions;

// Holds references and pointers into the symbol table and the positions, so both must outlive it.
// Call index() once before build(), which relies on the sorted lists; a second call would add
// every symbol again.
struct Builder {
  const semantic::SymbolTable& table;
  const Positions& lines;
  std::size_t text_size;
  std::unordered_map<semantic::ScopeId, std::vector<const Symbol*>> by_scope{};
  // Scopes by their start, and by their parent, each in the table's order
  // among equals: the containers' look-ups, without a list per scope.
  std::vector<std::pair<std::size_t, const semantic::Scope*>> scopes_at{};
  std::vector<std::pair<semantic::ScopeId, const semantic::Scope*>> child_scopes{};
  // The spans of named subs, sorted: the sub scopes that have an entry.
  std::vector<std::pair<std::size_t, std::size_t>> named_sub_spans{};

  // The order of steps matters: the symbol lists must be sorted before hoist_block_subs inserts
  // into them by binary search.
  void index() {
    // A symbol whose span is reversed or runs past the text is dropped here, so the positions are
    // not asked for offsets the text does not have.
    for (const auto& [name, list] : table.symbols)
      for (const Symbol& s : list)
        if (s.location.start <= s.location.end && s.location.end <= text_size) by_scope[s.scope_id].push_back(&s);
    // The lists were filled name by name, so they are put back into source order; for equal starts
    // the shorter span goes first.
    for (auto& [id, list] : by_scope)
      std::stable_sort(list.begin(), list.end(), [](const Symbol* a, const Symbol* b) {
        return a->location.start != b->location.start ? a->location.start < b->location.start
                                                      : a->location.end < b->location.end;
      });
    scopes_at.reserve(table.scopes.size());
    for (const auto& [id, scope] : table.scopes) {
      scopes_at.emplace_back(scope.location.start, &scope);
      // The file's scope has no parent and so gets no entry among the child scopes.
      if (scope.parent) child_scopes.emplace_back(*scope.parent, &scope);
    }
    const auto by_first = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Both lists are searched with equal_range on their first member, which needs them sorted by
    // it; the stable sort keeps the table's order among equals.
    std::stable_sort(scopes_at.begin(), scopes_at.end(), by_first);
    std::stable_sort(child_scopes.begin(), child_scopes.end(), by_first);
    hoist_block_subs();
  }

  // A named sub inside a bare, BEGIN or other block is still a sub of its
  // package (JSON::PP and B::Deparse keep their private state that way):
  // it is listed where the block stands, at the top or in its package block.
  // One inside another named sub's body is a package sub too (perl installs
  // it when the file compiles): it is a child of that sub, beside the
  // signature, while the body's variables stay out.
  void hoist_block_subs() {
    // The spans are gathered from all scopes before any target is worked out, because
    // outline_scope_of searches them to tell a named sub's scope from an anonymous one's.
    for (const auto& [id, list] : by_scope)
      for (const Symbol* s : list)
        if (s->kind == SymbolKind::Subroutine) named_sub_spans.emplace_back(s->location.start, s->location.end);
    std::sort(named_sub_spans.begin(), named_sub_spans.end());
    // Moves are collected first and applied afterwards: adding to `by_scope` during the loop could
    // rehash the map under its iterator, or visit a moved sub a second time.
    std::vector<std::pair<semantic::ScopeId, const Symbol*>> moved;
    for (const auto& [id, list] : by_scope) {
      // Scope 0 is the file itself, whose symbols are at the top already.
      if (id == 0) continue;
      for (const Symbol* s : list) {
        if (s->kind != SymbolKind::Subroutine && s->kind != SymbolKind::Method) continue;
        // A target equal to the sub's own scope means it is listed where it stands. For a sub in a
        // BEGIN block directly in the file, the target is the file's scope and the sub is moved
        // there.
        if (const auto target = outline_scope_of(id); target && *target != id) moved.emplace_back(*target, s);
      }
    }
    for (const auto& [target, s] : moved) {
      auto& list = by_scope[target];
      // Inserting at the upper bound keeps the list in the order index() gave it; a sub with the
      // same span as an entry goes behind it.
      const auto at = std::upper_bound(list.begin(), list.end(), s, [](const Symbol* a, const Symbol* b) {
        return a->location.start != b->location.start ? a->location.start < b->location.start
                                                      : a->location.end < b->location.end;
      });
      list.insert(at, s);
    }
  }

  // The nearest scope whose symbols the outline lists: the file, a package
  // or class block (its own scope or its body block), or a named sub's own
  // scope. An anonymous sub or a method lists no children: what it holds
  // goes to the scope around it.
  std::optional<semantic::ScopeId> outline_scope_of(semantic::ScopeId id) const {
    // Climbs from parent to parent. The limit of 256 steps ends the climb if the parent links form
    // a loop; then, as for an unknown scope, there is no target and the sub stays where it is.
    for (int guard = 0; guard < 256; ++guard) {
      const auto it = table.scopes.find(id);
      if (it == table.scopes.end()) return std::nullopt;
      const semantic::Scope& scope = it->second;
      if (!scope.parent) return id;
      // The scope carries no name, so a named sub is recognised by having exactly the span of a
      // Subroutine symbol.
      if (scope.kind == semantic::ScopeKind::Subroutine &&
          std::binary_search(named_sub_spans.begin(), named_sub_spans.end(),
                             std::pair{scope.location.start, scope.location.end}))
        return id;
      if (scope.kind == semantic::ScopeKind::Package) return id;
      // A block directly under a package scope counts as the package's body, which candidates()
      // lists too. Other blocks are climbed through.
      if (const auto parent = table.scopes.find(*scope.parent);
          scope.kind == semantic::ScopeKind::Block && parent != table.scopes.end() &&
          parent->second.kind == semantic::ScopeKind::Package)
        return id;
      id = *scope.parent;
    }
    return std::nullopt;
  }

  // The range of entries whose first member equals `key`, empty when there is none. The comparison
  // looks at the first members only, so the null pointer in the probe is not touched. The list
  // must be sorted already.
  template <class Key, class List> static auto equal_first(const List& list, const Key& key) {
    return std::equal_range(list.begin(), list.end(), std::pair<Key, const semantic::Scope*>{key, nullptr},
                            [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // Finds the scope a symbol opens by kind and identical start and end, as symbols hold no link to
  // it. Null means that no such scope exists, and the symbol then gets no children.
  const semantic::Scope* container_scope(const Symbol& s, semantic::ScopeKind kind) const {
    const auto [first, last] = equal_first(scopes_at, s.location.start);
    for (auto it = first; it != last; ++it)
      if (it->second->kind == kind && it->second->location.end == s.location.end) return it->second;
    return nullptr;
  }

  void append_scope(semantic::ScopeId id, std::vector<const Symbol*>& out) const {
    if (const auto it = by_scope.find(id); it != by_scope.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }

  // The symbols that may become children of `s`, not yet ordered and possibly including `s`
  // itself; build() sees to both. Kinds not named in the switch have none.
  std::vector<const Symbol*> candidates(const Symbol& s) const {
    std::vector<const Symbol*> out;
    switch (s.kind) {
    case SymbolKind::Subroutine:
      // The sub's own scope holds its signature; its body is a block below.
      if (const auto* scope = container_scope(s, semantic::ScopeKind::Subroutine)) append_scope(scope->id, out);
      break;
    case SymbolKind::Package:
    case SymbolKind::Class:
    case SymbolKind::Role:
      // A block package or class: what its body declares at its top.
      if (const auto* scope = container_scope(s, semantic::ScopeKind::Package)) {
        append_scope(scope->id, out);
        // Only blocks directly under the package are read. Subs in deeper blocks have already been
        // moved up by hoist_block_subs; the variables there stay out of the outline.
        const auto [first, last] = equal_first(child_scopes, scope->id);
        for (auto it = first; it != last; ++it)
          if (it->second->kind == semantic::ScopeKind::Block) append_scope(it->second->id, out);
      }
      break;
    default: break;
    }
    return out;
  }

  DocumentSymbol build(const Symbol& s, int depth) const {
    DocumentSymbol entry;
    entry.name = document_symbol_name(s);
    entry.detail = document_symbol_detail(s);
    entry.kind = document_symbol_kind(s);
    entry.range = lines.range(s.location.start, s.location.end);
    entry.selection_range = entry.range;
    // Bounds the recursion: an entry at depth 33 is still returned, but without children.
    if (depth > 32) return entry;
    std::vector<const Symbol*> kids;
    for (const Symbol* c : candidates(s)) {
      // A container's own symbol can be in the list of the scope it opens. Without this test it
      // would become its own child, again and again down to the depth limit.
      const bool self = c->location == s.location && c->kind == s.kind && c->name == s.name;
      if (!self) kids.push_back(c);
    }
    // The group comes before the position: an attribute at byte 90 is listed ahead of a sub at
    // byte 10, and source order decides only within a group.
    std::stable_sort(kids.begin(), kids.end(), [](const Symbol* a, const Symbol* b) {
      const int ga = child_group(*a), gb = child_group(*b);
      if (ga != gb) return ga < gb;
      if (a->location.start != b->location.start) return a->location.start < b->location.start;
      return a->location.end < b->location.end;
    });
    entry.children.reserve(kids.size());
    for (const Symbol* c : kids) entry.children.push_back(build(*c, depth + 1));
    return entry;
  }
};

template <class Fn> void for_each_outline_line(std::string_view text, Fn&& fn) {
  base::for_each_line(text, [&](const base::TextLine& line) { return fn(line.number, line.text); });
}

// Columns count UTF-16 units, not bytes: `é` is two bytes but one unit, and a character outside
// the basic plane is four bytes and two units.
std::uint32_t utf16_units(std::string_view text) { return static_cast<std::uint32_t>(base::utf16_length(text)); }

} // namespace

// Several kinds share a code, Package with Import and Subroutine with Export, so a code cannot be
// turned back into a kind. The return after the switch covers values outside the listed kinds.
std::uint32_t symbol_kind_code(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::ScalarVariable: return 13;
  case SymbolKind::ArrayVariable: return 18;
  case SymbolKind::HashVariable: return 19;
  case SymbolKind::Package: return 2;
  case SymbolKind::Class: return 5;
  case SymbolKind::Role: return 8;
  case SymbolKind::Subroutine: return 12;
  case SymbolKind::Method: return 6;
  case SymbolKind::Constant: return 14;
  case SymbolKind::Import: return 2;
  case SymbolKind::Export: return 12;
  case SymbolKind::Label: return 20;
  case SymbolKind::Format: return 23;
  }
  return 13;
}

// The two special cases for `has` must come before the general table, which would show them as a
// plain variable and a plain sub.
std::uint32_t document_symbol_kind(const Symbol& s) {
  if (is_has(s) && s.kind == SymbolKind::ScalarVariable) return 7;
  // perl installs `has`'s accessors in the class: methods of that package.
  if (is_has(s) && s.kind == SymbolKind::Subroutine) return 6;
  return symbol_kind_code(s.kind);
}

// What `has` declares is named without a sigil, since the attribute is not a variable in the
// source although its symbol kind is a scalar.
std::string document_symbol_name(const Symbol& s) {
  if (is_has(s)) return s.name;
  return std::string(semantic::sigil(s.kind)) + s.name;
}

// An attribute shows its options joined with commas, so `a` and `b` give `a, b`. Other `has`
// symbols, and attributes without options, fall back to their documentation; the remaining symbols
// show the word that declared them. The result is empty when there is nothing to show.
std::string document_symbol_detail(const Symbol& s) {
  if (is_has(s)) {
    if (s.kind == SymbolKind::ScalarVariable && !s.attributes.empty()) {
      std::string out;
      for (const auto& a : s.attributes) {
        if (!out.empty()) out += ", ";
        out += a;
      }
      return out;
    }
    return s.documentation.value_or("");
  }
  return s.declaration.value_or("");
}

std::vector<DocumentSymbol> outline_from_table(const semantic::SymbolTable& table, std::string_view text,
                                               const base::LineStartsCache* line_starts, std::size_t limit,
                                               std::size_t* total) {
  const Positions lines(text, line_starts);
  Builder builder{table, lines, text.size()};
  builder.index();
  std::vector<DocumentSymbol> out;
  const auto it = builder.by_scope.find(0);
  // `total` counts the top-level symbols before the limit and leaves their children out. With 5
  // symbols and a limit of 2 it is 5 while two entries are built, so a caller can tell that some
  // are left out.
  if (total) *total = it == builder.by_scope.end() ? 0 : it->second.size();
  if (it == builder.by_scope.end()) return out;
  const std::size_t n = std::min(limit, it->second.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(builder.build(*it->second[i], 0));
  return out;
}

// The outline for a document without a parse tree. Its entries are flat: a sub is not placed under
// its package.
std::vector<DocumentSymbol> outline_from_text(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_outline_line(text, [&](std::size_t, std::string_view line) {
    lines.push_back(line);
    return true;
  });
  std::vector<DocumentSymbol> out;
  for (const TextMatch& m : collect_text_matches(text)) {
    if (m.kind != TextMatchKind::Subroutine && m.kind != TextMatchKind::Package) continue;
    // Guards the index below, since the matches are collected separately from this list of lines.
    if (m.line >= lines.size()) continue;
    const std::string_view line = lines[m.line];
    const auto line_no = static_cast<std::uint32_t>(m.line);
    DocumentSymbol entry;
    entry.name = m.name;
    entry.kind = m.kind == TextMatchKind::Subroutine ? 12 : 4;
    entry.range = {{line_no, 0}, {line_no, utf16_units(line)}};
    // The match's byte columns become UTF-16 columns by measuring the text before them: in `sub é
    // {` bytes 4 to 6 become units 4 to 5.
    entry.selection_range = {{line_no, utf16_units(line.substr(0, m.start))}, {line_no, utf16_units(line.substr(0, m.end))}};
    entry.shape = OutlineShape::TextScan;
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<DocumentSymbol> pod_section_symbols(std::string_view text) {
  std::vector<DocumentSymbol> out;
  for_each_outline_line(text, [&](std::size_t number, std::string_view line) {
    if (line == "__END__" || line == "__DATA__") return false;
    // Seven bytes are the least a heading can have: `=head`, a digit from 1 to 4 and one byte
    // more. The length is tested first so that reading the digit stays in range.
    if (line.size() < 7 || line.substr(0, 5) != "=head" || line[5] < '1' || line[5] > '4') return true;
    const std::string_view rest = line.substr(6);
    const auto first = base::decode_utf8(rest, 0);
    // White space must follow the digit: `=head1 NAME` is taken, while `=head12 X` leaves `2 X` as
    // the rest and is skipped. The character is decoded because it may be longer than one byte.
    if (!base::is_unicode_white_space(first.cp)) return true;
    const std::string_view title = base::trim(rest, base::unicode_white_space);
    if (title.empty()) return true;
    const auto line_no = static_cast<std::uint32_t>(number);
    DocumentSymbol entry;
    entry.name = std::string(title);
    entry.kind = 26;
    entry.range = {{line_no, 0}, {line_no, utf16_units(line)}};
    entry.selection_range = entry.range;
    entry.shape = OutlineShape::PodHeading;
    out.push_back(std::move(entry));
    return true;
  });
  return out;
}

namespace {

// The tree decides the path: without one the text is scanned, even if a table was passed.
Outline outline_of(std::string_view text, const parser::Node* tree, const semantic::SymbolTable* table,
                   const base::LineStartsCache* lines, std::size_t cap) {
  Outline outline;
  std::size_t listed = 0;
  if (tree) {
    // Declared outside the inner `if` because `table` points into it until the entries are built.
    std::optional<semantic::SymbolTable> own;
    if (!table) {
      own = semantic::SymbolExtractor::new_with_source(text).extract(*tree);
      table = &*own;
    }
    // Entries past the cap are counted, never built.
    outline.entries = outline_from_table(*table, text, lines, cap, &listed);
  } else {
    // This scan builds all its entries whatever the cap, so its size is the full count; the resize
    // below trims it.
    outline.entries = outline_from_text(text);
    listed = outline.entries.size();
  }
  auto headings = pod_section_symbols(text);
  // The count is taken before anything is cut. With 90 entries, 20 headings and a cap of 100,
  // `uncapped` is 110, and the outline holds the 90 entries and the first 10 headings.
  outline.uncapped = listed + headings.size();
  for (auto& heading : headings) {
    if (outline.entries.size() >= cap) break;
    outline.entries.push_back(std::move(heading));
  }
  if (outline.entries.size() > cap) outline.entries.resize(cap);
  return outline;
}

} // namespace

// For callers without a cache of line starts; the null pointer is handed on to the positions.
Outline document_outline(std::string_view text, const parser::Node* tree, const semantic::SymbolTable* table,
                         std::size_t cap) {
  return outline_of(text, tree, table, nullptr, cap);
}

Outline document_outline(std::string_view text, const parser::Node* tree, const semantic::SymbolTable* table,
                         const base::LineStartsCache& lines, std::size_t cap) {
  return outline_of(text, tree, table, &lines, cap);
}

} // namespace vandrel::ide::symbols
