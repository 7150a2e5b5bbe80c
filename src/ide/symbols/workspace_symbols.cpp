/*
 * Searches the symbols of open documents and fills in the details of a single symbol. A document
 * with a tree gives the symbols of its table, filtered by a subsequence match and sorted together
 * with those of the other parsed documents. A document without one gives line-scan hits, filtered
 * by substring and appended after the sorted part. Resolving works on one table alone but shares
 * the range and container helpers with the search.
 */
#include "ide/symbols/workspace_symbols.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/line_index.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/utf16.hpp"
#include "base/white_space.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "ide/symbols/text_matches.hpp"
#include "parser/syntax/node.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

namespace vandrel::ide::symbols {

namespace {

using semantic::Symbol;
using semantic::SymbolKind;

// The package part of a qualified name, the old `'` separator read as "::".
std::optional<std::string> container_of(std::string_view qualified) {
  std::string name(qualified);
  // A quote at either end of the name is left as it is. After a replacement the loop goes on
  // inside the inserted colons, which are no quotes, so it still ends. `Foo'bar` becomes
  // "Foo::bar" and yields "Foo".
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == '\'' && i > 0 && i + 1 < name.size()) name.replace(i, 1, "::");
  const std::size_t cut = name.rfind("::");
  // A plain name, or one whose only separator leads it ("::x"), has no container.
  if (cut == std::string::npos || cut == 0) return std::nullopt;
  return name.substr(0, cut);
}

// The offsets must belong to the text the index was built from.
base::WireRange symbol_wire_range(const base::LineIndex& lines, std::size_t start, std::size_t end) {
  const auto a = lines.offset_to_position(start);
  const auto b = lines.offset_to_position(end);
  return {{a.line, a.column}, {b.line, b.column}};
}

// The table groups its symbols by name, so they are put in source order here. The later sort by
// query is stable, so symbols of the same name keep this order in the answer. The pointers lead
// into the table, which must outlive them unchanged.
std::vector<const Symbol*> symbols_in_order(const semantic::SymbolTable& table) {
  std::vector<const Symbol*> out;
  for (const auto& [name, list] : table.symbols)
    for (const Symbol& s : list) out.push_back(&s);
  std::stable_sort(out.begin(), out.end(), [](const Symbol* a, const Symbol* b) {
    if (a->location.start != b->location.start) return a->location.start < b->location.start;
    if (a->location.end != b->location.end) return a->location.end < b->location.end;
    return a->name < b->name;
  });
  return out;
}

std::uint32_t text_match_kind(TextMatchKind kind) {
  switch (kind) {
  case TextMatchKind::Package: return 4;
  case TextMatchKind::Subroutine: return 12;
  case TextMatchKind::Variable: return 13;
  case TextMatchKind::Constant: return 14;
  }
  // Reached only by a value outside the enumeration.
  return 13;
}

} // namespace

std::string normalize_query(std::string_view query) { return base::unicode_lower(base::trim(query, base::unicode_white_space)); }

bool matches_query(std::string_view name, std::string_view query) {
  const std::string q = normalize_query(query);
  if (q.empty()) return true;
  const std::string n = base::unicode_lower(name);
  // A shortcut for the common case: the walk below would accept a substring too.
  if (n.find(q) != std::string::npos) return true;
  // A subsequence of characters: compare whole scalars, so step by them.
  std::size_t qi = 0;
  // Each character of the name is used at most once, and the query moves on only when one agrees.
  // Query "fb" matches "foo_bar": `f` at once, `b` after the underscore. "bf" fails, as no `f`
  // follows the `b`.
  for (std::size_t at = 0; at < n.size() && qi < q.size();) {
    const auto a = base::decode_utf8(n, at);
    const auto b = base::decode_utf8(q, qi);
    if (a.cp == b.cp) qi += b.len == 0 ? 1 : b.len;
    // A decoded length of zero still moves one byte on, so the loop must end.
    at += a.len == 0 ? 1 : a.len;
  }
  return qi >= q.size();
}

// Only the name is lower-cased here, so `q` must already be normalised. Class 3 covers both a
// scattered match and no match at all, so callers filter with matches_query first.
int match_class(std::string_view name, std::string_view q) {
  const std::string n = base::unicode_lower(name);
  if (n == q) return 0;
  if (n.starts_with(q)) return 1;
  if (n.find(q) != std::string::npos) return 2;
  return 3;
}

int compare_names_by_query(std::string_view a, std::string_view b, std::string_view query) {
  const std::string q = normalize_query(query);
  // With the query "foo", "foobar" (class 1) comes before the shorter "afoo" (class 2). "Foo" and
  // "foo" tie on class and length, and the byte comparison puts "Foo" first. Zero is left for
  // identical names only.
  const int ca = match_class(a, q), cb = match_class(b, q);
  if (ca != cb) return ca < cb ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::uint32_t workspace_symbol_kind(const Symbol& symbol) {
  // `has` declares an attribute (a property) and its accessors (methods),
  // as the outline lists them.
  if (symbol.declaration && *symbol.declaration == "has")
    return symbol.kind == SymbolKind::ScalarVariable ? 7 : symbol.kind == SymbolKind::Subroutine ? 6 : symbol_kind_code(symbol.kind);
  // The three sigils share one number here, whatever symbol_kind_code gives for them.
  switch (symbol.kind) {
  case SymbolKind::ScalarVariable:
  case SymbolKind::ArrayVariable:
  case SymbolKind::HashVariable: return 13;
  default: return symbol_kind_code(symbol.kind);
  }
}

std::vector<workspace::LspWorkspaceSymbol> search_open_documents(const std::vector<OpenDocument>& documents,
                                                                 std::string_view query) {
  // The trimmed query keeps its case for matches_query and the name comparison, which normalise it
  // themselves; the lower-cased `q` serves the line-scan filter.
  const std::string trimmed(base::trim(query, base::unicode_white_space));
  const std::string q = base::unicode_lower(trimmed);
  struct Found {
    const OpenDocument* doc;
    const Symbol* symbol;
    const base::LineIndex* lines;
  };
  // `own` and `lines` keep the tables and line indexes made here alive until the results are
  // converted, because Found holds plain pointers into them. Both are sized before the loop, so no
  // element moves while it is pointed to.
  std::vector<std::optional<semantic::SymbolTable>> own(documents.size());
  std::vector<std::unique_ptr<base::LineIndex>> lines(documents.size());
  std::vector<Found> all;
  std::vector<workspace::LspWorkspaceSymbol> text_results;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const OpenDocument& doc = documents[i];
    if (!doc.tree) {
      std::vector<std::string_view> doc_lines;
      std::size_t at = 0;
      // The lines must be numbered as collect_text_matches numbers them, since a match's line is
      // used as an index into this list. A final line feed opens no further line: "a\nb\n" gives
      // two.
      while (at < doc.text.size()) {
        std::size_t end = doc.text.find('\n', at);
        const std::size_t next = end == std::string::npos ? doc.text.size() : end + 1;
        if (end == std::string::npos) end = doc.text.size();
        std::string_view line = std::string_view(doc.text).substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        doc_lines.push_back(line);
        at = next;
      }
      for (const TextMatch& m : collect_text_matches(doc.text)) {
        // Stricter than for parsed documents: "fb" finds foo_bar through a table but not through
        // the line scan.
        if (!q.empty() && base::unicode_lower(m.name).find(q) == std::string::npos) continue;
        if (m.line >= doc_lines.size()) continue;
        const std::string_view line = doc_lines[m.line];
        const auto l = static_cast<std::uint32_t>(m.line);
        workspace::LspWorkspaceSymbol s;
        s.name = m.name;
        s.kind = text_match_kind(m.kind);
        s.location.uri = doc.uri;
        // Matches carry byte offsets while the protocol counts UTF-16 units, so a two-byte
        // character before an offset counts once.
        s.location.range = {{l, static_cast<std::uint32_t>(base::utf16_units_between(line, 0, m.start))},
                            {l, static_cast<std::uint32_t>(base::utf16_units_between(line, 0, m.end))}};
        text_results.push_back(std::move(s));
      }
      continue;
    }
    const semantic::SymbolTable* table = doc.table;
    if (!table) {
      own[i] = semantic::SymbolExtractor::new_with_source(doc.text).extract(*doc.tree);
      table = &*own[i];
    }
    lines[i] = std::make_unique<base::LineIndex>(doc.text);
    for (const Symbol* s : symbols_in_order(*table)) all.push_back({&doc, s, lines[i].get()});
  }
  auto convert = [](const Found& f) {
    workspace::LspWorkspaceSymbol s;
    s.name = f.symbol->name;
    s.kind = workspace_symbol_kind(*f.symbol);
    s.location.uri = f.doc->uri;
    s.location.range = symbol_wire_range(*f.lines, f.symbol->location.start, f.symbol->location.end);
    s.container_name = container_of(f.symbol->qualified_name);
    return s;
  };
  // Symbols are converted after sorting, so the sort moves only small pointer records. Equal names
  // stay in document order, then in source order.
  auto sorted = [&](std::vector<Found> found) {
    std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
      return compare_names_by_query(a.symbol->name, b.symbol->name, trimmed) < 0;
    });
    std::vector<workspace::LspWorkspaceSymbol> out;
    out.reserve(found.size());
    for (const Found& f : found) out.push_back(convert(f));
    return out;
  };
  // Every parsed symbol is tested: a case-sensitive shortlist of names
  // would hide `Foo` from the query "foo".
  std::vector<Found> picked;
  for (const Found& f : all)
    if (matches_query(f.symbol->name, trimmed)) picked.push_back(f);
  std::vector<workspace::LspWorkspaceSymbol> results = sorted(std::move(picked));
  // Line-scan hits come last however well they match.
  for (auto& t : text_results) results.push_back(std::move(t));
  return results;
}

std::optional<ResolvedSymbol> resolve_workspace_symbol(const semantic::SymbolTable& table, std::string_view text,
                                                       std::string_view name) {
  // The name is looked up as the table's key; the folding and subsequence rules of the search do
  // not apply.
  const auto it = table.symbols.find(name);
  if (it == table.symbols.end() || it->second.empty()) return std::nullopt;
  // A `has` attribute shares its name and statement with its accessor: the
  // accessor is what a symbol search lists (a method), the attribute no
  // variable of perl's.
  const auto attribute = [](const Symbol& s) {
    return s.declaration && *s.declaration == "has" && s.kind == SymbolKind::ScalarVariable;
  };
  const Symbol* best = nullptr;
  // The strict comparison keeps the earlier list entry when two symbols start at the same offset.
  for (const Symbol& s : it->second)
    if (!attribute(s) && (!best || s.location.start < best->location.start)) best = &s;
  // Only attributes carry this name, so the first of them answers.
  if (!best) best = &it->second.front();
  const Symbol& s = *best;
  ResolvedSymbol out;
  const bool accessor = s.declaration && *s.declaration == "has" && s.kind == SymbolKind::Subroutine;
  // An accessor made by `has` is recorded as a subroutine but shown as a method: `has size` gives
  // "method size", not "sub size".
  switch (accessor ? SymbolKind::Method : s.kind) {
  case SymbolKind::ScalarVariable: out.detail = "$" + s.name; break;
  case SymbolKind::ArrayVariable: out.detail = "@" + s.name; break;
  case SymbolKind::HashVariable: out.detail = "%" + s.name; break;
  case SymbolKind::Package: out.detail = "package " + s.name; break;
  case SymbolKind::Subroutine: out.detail = "sub " + s.name; break;
  case SymbolKind::Method: out.detail = "method " + s.name; break;
  case SymbolKind::Constant: out.detail = "constant " + s.name; break;
  default: out.detail = s.name; break;
  }
  out.documentation = s.documentation;
  const base::LineIndex lines{std::string(text)};
  out.range = symbol_wire_range(lines, s.location.start, s.location.end);
  out.container_name = container_of(s.qualified_name);
  return out;
}

} // namespace vandrel::ide::symbols
