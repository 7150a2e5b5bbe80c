// Call and type hierarchies and monikers on the core: the engines
// (ide/hierarchy) walk the open documents' trees from snapshots, with no
// lock held; what the workspace index knows answers for the files that are
// not open, once a building index is waited for (bounded).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/uri_key.hpp"
#include "documents/document_store.hpp"
#include "ide/hierarchy/call_hierarchy.hpp"
#include "ide/hierarchy/monikers.hpp"
#include "ide/hierarchy/type_hierarchy.hpp"
#include "workspace/queries/package_graph.hpp"
#include "ide/navigation/definition.hpp"
#include "parser/parse.hpp"
#include "semantic/classes/package_graph.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "server/core.hpp"
#include "server/features/navigation.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace {

namespace hier = ide::hierarchy;

base::WireRange wire_range(const workspace::IndexRange& r) {
  return {{r.start.line, r.start.column}, {r.end.line, r.end.column}};
}

bool callable_kind(std::uint8_t kind) {
  return kind == semantic::to_byte(semantic::SymbolKind::Subroutine) ||
         kind == semantic::to_byte(semantic::SymbolKind::Method);
}

hier::CallItem item_of_symbol(const workspace::WorkspaceSymbol& s) {
  hier::CallItem item;
  item.name = s.name;
  item.kind = s.kind == semantic::to_byte(semantic::SymbolKind::Method) ? hier::CallableKind::Method
                                                                         : hier::CallableKind::Function;
  item.uri = s.uri;
  item.range = wire_range(s.range);
  item.selection_range = item.range;
  item.package_name = s.container_name;
  if (s.qualified_name) item.qualified_name = s.qualified_name;
  else if (s.container_name) item.qualified_name = *s.container_name + "::" + s.name;
  return item;
}

bool contains(const workspace::IndexRange& outer, const workspace::IndexRange& inner) {
  auto before = [](const base::Position& a, const base::Position& b) {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
  };
  return before(outer.start, inner.start) && before(inner.end, outer.end);
}

// The smallest sub or method symbol of the index around `location`; of
// several with one range (the accessors of one `has`), the one named
// `preferred`, else the first.
std::optional<workspace::WorkspaceSymbol> enclosing_symbol(const std::vector<workspace::WorkspaceSymbol>& symbols,
                                                           const workspace::Location& location,
                                                           std::string_view preferred = {}) {
  const workspace::WorkspaceSymbol* best = nullptr;
  for (const auto& s : symbols) {
    if (!callable_kind(s.kind) || !contains(s.range, location.range)) continue;
    const bool same = best && best->range == s.range;
    if (!best || (same ? s.name == preferred && best->name != preferred : contains(best->range, s.range))) best = &s;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<workspace::WorkspaceSymbol> enclosing_symbol(const workspace::WorkspaceIndex& index,
                                                           const workspace::Location& location,
                                                           std::string_view preferred = {}) {
  return enclosing_symbol(index.file_symbols(location.uri), location, preferred);
}

// The caller of an indexed reference in a file that is not open: the
// smallest sub around it; inside a `has` statement, the accessor whose
// default or builder sub holds the call, and outside every indexed sub, the
// method modifier whose sub holds it, as the parsed file tells (code of
// the statement outside those subs runs once, from no sub). Parses are
// kept per request, one per file.
class IndexedCallers {
public:
  explicit IndexedCallers(const workspace::WorkspaceIndex& index) : index_(index) {}

  std::optional<hier::IncomingCall> caller_of(const workspace::Location& location, std::string_view target) {
    const auto caller = enclosing_symbol(symbols_of(location.uri), location);
    const base::WireRange range = wire_range(location.range);
    // Outside every indexed sub, a method modifier's sub may still hold it
    // (`around NAME => sub { ... }`): the tree's walk tells.
    if (caller && !caller->generated) return hier::IncomingCall{item_of_symbol(*caller), {range}};
    for (const auto& call : parsed_calls(location.uri, target))
      for (const auto& r : call.from_ranges)
        if (holds(r, range)) return hier::IncomingCall{call.from, {range}};
    return std::nullopt;
  }

private:
  static bool holds(const base::WireRange& outer, const base::WireRange& inner) {
    auto before = [](const base::WirePosition& a, const base::WirePosition& b) {
      return a.line < b.line || (a.line == b.line && a.character <= b.character);
    };
    return before(outer.start, inner.start) && before(inner.end, outer.end);
  }

  // A file with many calls is read from the index once, not once a call.
  const std::vector<workspace::WorkspaceSymbol>& symbols_of(const std::string& uri) {
    auto [it, fresh] = symbols_.try_emplace(uri);
    if (fresh) it->second = index_.file_symbols(uri);
    return it->second;
  }

  const std::vector<hier::IncomingCall>& parsed_calls(const std::string& uri, std::string_view target) {
    auto [it, fresh] = parsed_.try_emplace(uri);
    if (!fresh) return it->second;
    const auto text = index_.document_store().get_text(uri);
    if (!text) return it->second;
    const auto parsed = parser::parse(*text);
    if (parsed.fatal) return it->second;
    it->second = hier::incoming_calls({uri, *text, &parsed.tree}, target);
    return it->second;
  }

  const workspace::WorkspaceIndex& index_;
  std::unordered_map<std::string, std::vector<hier::IncomingCall>> parsed_;
  std::unordered_map<std::string, std::vector<workspace::WorkspaceSymbol>> symbols_;
};

std::string_view bare(std::string_view name) {
  const std::size_t cut = name.rfind("::");
  return cut == std::string_view::npos ? name : name.substr(cut + 2);
}

struct OpenTree {
  std::string key;
  documents::SharedSnapshot snapshot;
  hier::CallDocument doc() const { return {key, snapshot->text, snapshot->ast.get(), &snapshot->line_starts.get()}; }
};

std::vector<OpenTree> open_trees(documents::DocumentStore& documents) {
  std::vector<OpenTree> out;
  for (auto& [key, snapshot] : documents.snapshots())
    if (snapshot && snapshot->ast) out.push_back({key, snapshot});
  std::sort(out.begin(), out.end(), [](const OpenTree& a, const OpenTree& b) { return a.key < b.key; });
  return out;
}

// Whether the item's selection starts on a declaration of its name in an
// open document: an item the editor got from preparing one, and so one
// the references request can start from.
bool declared_at_selection(const std::vector<OpenTree>& trees, const hier::CallItem& item) {
  const std::string key = base::uri_key(item.uri);
  for (const auto& t : trees)
    if (base::uri_key(t.key) == key && hier::declares_at(t.doc(), item.name, item.selection_range.start)) return true;
  return false;
}

// The package statements of the open trees, each tree walked at most once
// per request however many packages are looked up.
class OpenPackages {
public:
  explicit OpenPackages(const std::vector<OpenTree>& trees) : trees_(trees), declarations_(trees.size()) {}
  std::size_t size() const { return trees_.size(); }
  const OpenTree& tree(std::size_t t) const { return trees_[t]; }
  const std::vector<hier::PackageDeclaration>& declarations(std::size_t t) {
    if (!declarations_[t]) declarations_[t] = hier::package_declarations(trees_[t].doc());
    return *declarations_[t];
  }

private:
  const std::vector<OpenTree>& trees_;
  std::vector<std::optional<std::vector<hier::PackageDeclaration>>> declarations_;
};

// Where `name` is declared: an open document's statement first, else the
// index's definition; none when neither knows it.
std::optional<base::WireLocation> package_location(OpenPackages& open, const workspace::WorkspaceIndex* index,
                                                   const std::string& name) {
  for (std::size_t t = 0; t < open.size(); ++t) {
    if (!hier::may_name_package(open.tree(t).doc(), name)) continue;
    for (const auto& d : open.declarations(t))
      if (d.name == name) return base::WireLocation{open.tree(t).key, d.range};
  }
  if (!index) return std::nullopt;
  const auto location = index->find_definition(name);
  if (!location) return std::nullopt;
  return base::WireLocation{location->uri, wire_range(location->range)};
}

// The ancestors of `package` the server can see, nearest first: each
// class's parents as the open document declaring it reads them, else as
// the index recorded them; a bounded walk.
std::vector<std::string> known_ancestors(const std::vector<OpenTree>& trees, const workspace::WorkspaceIndex* index,
                                         std::string_view package) {
  std::vector<std::string> out;
  std::vector<std::string> pending{std::string(package)};
  std::unordered_map<std::string, std::vector<std::string>> open_parents;
  bool open_read = false;
  for (std::size_t i = 0; i < pending.size() && out.size() < 256; ++i) {
    if (!open_read) {
      for (const auto& t : trees)
        for (const auto& e : hier::package_edges(t.doc()))
          if (e.kind == semantic::PackageEdgeKind::Inheritance) open_parents[e.from].push_back(e.to);
      open_read = true;
    }
    std::vector<std::string> parents;
    if (const auto it = open_parents.find(pending[i]); it != open_parents.end()) parents = it->second;
    else if (index)
      if (const auto relations = index->package_relations(pending[i])) parents = relations->parents;
    for (auto& p : parents)
      if (p != package && std::find(out.begin(), out.end(), p) == out.end()) {
        out.push_back(p);
        pending.push_back(std::move(p));
      }
  }
  return out;
}

} // namespace

std::vector<hier::Moniker> Core::monikers(const PositionQuery& query) {
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc || !doc->ast) return {};
  const std::size_t offset =
      doc->line_starts.position_to_offset_rope(doc->rope, query.position.line, query.position.character);
  return hier::monikers_at(doc->text, *doc->ast, offset);
}

FeatureResult<std::optional<hier::TypeItem>> Core::prepare_type_hierarchy(const PositionQuery& query) {
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc) return std::optional<hier::TypeItem>{};
  const std::size_t offset =
      doc->line_starts.position_to_offset_rope(doc->rope, query.position.line, query.position.character);
  return hier::type_at({query.uri, doc->text, doc->ast.get()}, offset);
}

std::vector<hier::TypeItem> Core::type_relatives(const std::string& name, const std::string& uri, bool supertypes) {
  const auto trees = open_trees(*documents_);
  OpenPackages open(trees);
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();
  const workspace::WorkspaceIndex* index = nullptr;
  if (coordinator) {
    coordinator->wait_for_index_ready_if_building();
    index = &coordinator->index();
  }
  std::vector<std::pair<std::string, std::string>> related; // name, detail
  if (supertypes) {
    // The open document that declares the package speaks for it; else the
    // file the index defines it in.
    bool declared_open = false;
    std::vector<std::string> parents, roles;
    for (std::size_t t = 0; t < open.size(); ++t) {
      if (!hier::may_name_package(open.tree(t).doc(), name)) continue;
      const auto& decls = open.declarations(t);
      if (std::none_of(decls.begin(), decls.end(), [&](const auto& d) { return d.name == name; })) continue;
      declared_open = true;
      const auto read = hier::package_relations(open.tree(t).doc());
      for (const auto& e : read.edges)
        if (e.from == name) (e.kind == semantic::PackageEdgeKind::Inheritance ? parents : roles).push_back(e.to);
      // What `use base` leaves out, by the listed classes' ancestors.
      for (const auto& skipped : semantic::classes::base_skipped(read.base_lists, name, [&](std::string_view of) {
             return known_ancestors(trees, index, of);
           }))
        if (const auto it = std::find(parents.begin(), parents.end(), skipped); it != parents.end()) parents.erase(it);
      break;
    }
    if (!declared_open && index)
      if (const auto relations = index->package_relations(name)) {
        parents = relations->parents;
        roles = relations->roles;
      }
    std::unordered_set<std::string> seen;
    for (const auto& p : parents)
      if (seen.insert(p).second) related.emplace_back(p, "Parent Class");
    seen.clear();
    for (const auto& r : roles)
      if (seen.insert(r).second) related.emplace_back(r, "Role");
  } else {
    // Every package of the workspace that names it as a parent: the index's
    // relations, with the open documents' own in place of their files'.
    // A closed file's package counts by what the index recorded for it.
    workspace::queries::PackageGraphIndex graph;
    std::unordered_set<std::string> open_keys;
    for (const auto& t : trees) {
      open_keys.insert(base::uri_key(t.key));
      if (hier::may_name_package(t.doc(), name)) graph.add_edges(t.key, 0, hier::package_edges(t.doc()));
    }
    std::vector<std::string> children = graph.subtypes_of(name);
    if (index && coordinator->is_ready())
      for (auto& child : index->package_children(name))
        if (std::any_of(child.uris.begin(), child.uris.end(),
                        [&](const std::string& u) { return !open_keys.contains(base::uri_key(u)); }))
          children.push_back(std::move(child.name));
    std::sort(children.begin(), children.end());
    children.erase(std::unique(children.begin(), children.end()), children.end());
    for (auto& child : children) related.emplace_back(std::move(child), "Subclass");
  }
  std::vector<hier::TypeItem> out;
  for (auto& [related_name, detail] : related) {
    hier::TypeItem item;
    item.name = related_name;
    item.detail = detail;
    if (const auto location = package_location(open, index, related_name)) {
      item.uri = location->uri;
      item.range = location->range;
    } else {
      item.uri = uri; // declared nowhere the server can see
    }
    item.selection_range = item.range;
    out.push_back(std::move(item));
  }
  return out;
}

FeatureResult<std::optional<hier::CallItem>> Core::prepare_call_hierarchy(const PositionQuery& query) {
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc || !doc->ast) return std::optional<hier::CallItem>{};
  const std::size_t offset =
      doc->line_starts.position_to_offset_rope(doc->rope, query.position.line, query.position.character);
  return hier::callable_at({query.uri, doc->text, doc->ast.get(), &doc->line_starts.get()}, offset);
}

std::vector<hier::IncomingCall> Core::incoming_calls(const hier::CallItem& item, const base::CancelToken& cancel) {
  std::vector<hier::IncomingCall> out;
  // By caller: its name, URI and where it starts, so two `BEGIN` blocks, or
  // two packages' `new` in one file, stay two callers.
  std::unordered_map<std::string, std::size_t> record_of;
  auto merge = [&](hier::IncomingCall call) {
    const auto& at = call.from.range.start;
    const std::string key = call.from.name + '\0' + call.from.uri + '\0' + std::to_string(at.line) + ':' +
                            std::to_string(at.character);
    auto [it, fresh] = record_of.try_emplace(key, out.size());
    if (fresh) out.push_back(std::move(call));
    else
      for (const auto& r : call.from_ranges) out[it->second].from_ranges.push_back(r);
  };
  const std::string target(bare(item.name));
  const auto trees = open_trees(*documents_);
  std::unordered_set<std::string> open_keys;
  for (const auto& t : trees) open_keys.insert(base::uri_key(t.key));
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();

  // Declared in an open document: the callers are the subs that hold its
  // references, the same sites the references request lists, so a call of
  // another class's method of the same name is no call of this one. Calls
  // keep their whole range where the tree sees them; a reference the calls
  // of the tree do not hold (a code reference, a call perl resolves through
  // an object the tree walk cannot see) counts by its own range.
  if (declared_at_selection(trees, item)) {
    ReferencesQuery query;
    query.at.uri = item.uri;
    query.at.position = item.selection_range.start;
    query.include_declaration = false;
    auto refs = references(query, cancel);
    if (!refs) return out;
    std::vector<bool> used(refs->locations.size(), false);
    auto holds = [](const base::WireRange& outer, const base::WireRange& inner) {
      auto before = [](const base::WirePosition& a, const base::WirePosition& b) {
        return a.line < b.line || (a.line == b.line && a.character <= b.character);
      };
      return before(outer.start, inner.start) && before(inner.end, outer.end);
    };
    std::unordered_map<std::string, const OpenTree*> tree_of;
    for (const auto& t : trees) tree_of.emplace(base::uri_key(t.key), &t);
    // Each reference belongs to the innermost call around it: in
    // `A->new(map { $self->new($_) } @x)` only the inner call is a call of
    // this `new`.
    struct Found {
      hier::IncomingCall call;
      std::vector<bool> kept;
    };
    std::vector<Found> found;
    std::vector<std::size_t> first_of_tree;
    for (const auto& t : trees) {
      first_of_tree.push_back(found.size());
      for (auto& call : hier::incoming_calls(t.doc(), target)) {
        const std::size_t n = call.from_ranges.size();
        found.push_back({std::move(call), std::vector<bool>(n, false)});
      }
    }
    first_of_tree.push_back(found.size());
    for (std::size_t i = 0; i < refs->locations.size(); ++i) {
      const auto& location = refs->locations[i];
      const std::string key = base::uri_key(location.uri);
      std::pair<std::size_t, std::size_t> best{SIZE_MAX, 0};
      for (std::size_t t = 0; t < trees.size(); ++t) {
        if (base::uri_key(trees[t].key) != key) continue;
        for (std::size_t f = first_of_tree[t]; f < first_of_tree[t + 1]; ++f) {
          const auto& ranges = found[f].call.from_ranges;
          for (std::size_t r = 0; r < ranges.size(); ++r) {
            if (!holds(ranges[r], location.range)) continue;
            if (best.first == SIZE_MAX || holds(found[best.first].call.from_ranges[best.second], ranges[r]))
              best = {f, r};
          }
        }
      }
      if (best.first == SIZE_MAX) continue;
      found[best.first].kept[best.second] = true;
      used[i] = true;
    }
    for (auto& f : found) {
      std::vector<base::WireRange> kept;
      for (std::size_t r = 0; r < f.kept.size(); ++r)
        if (f.kept[r]) kept.push_back(f.call.from_ranges[r]);
      if (kept.empty()) continue;
      f.call.from_ranges = std::move(kept);
      merge(std::move(f.call));
    }
    const workspace::WorkspaceIndex* index =
        coordinator && coordinator->is_ready() ? &coordinator->index() : nullptr;
    std::optional<IndexedCallers> indexed_callers;
    if (index) indexed_callers.emplace(*index);
    for (std::size_t i = 0; i < refs->locations.size(); ++i) {
      if (used[i]) continue;
      const auto& location = refs->locations[i];
      if (const auto it = tree_of.find(base::uri_key(location.uri)); it != tree_of.end()) {
        // The smallest named sub of the open tree around the reference.
        std::optional<hier::CallItem> caller;
        for (auto& d : hier::declarations(it->second->doc()))
          if (holds(d.range, location.range) && (!caller || holds(caller->range, d.range))) caller = std::move(d);
        if (caller) merge(hier::IncomingCall{std::move(*caller), {location.range}});
      } else if (index) {
        const auto& r = location.range;
        workspace::Location indexed{location.uri, {}};
        indexed.range.start.line = r.start.line;
        indexed.range.start.column = r.start.character;
        indexed.range.end.line = r.end.line;
        indexed.range.end.column = r.end.character;
        if (auto call = indexed_callers->caller_of(indexed, target)) merge(std::move(*call));
      }
    }
    return out;
  }

  // Declared in a file that is not open: every open document's calls of
  // the name, then the index's references, each credited to the smallest
  // sub around it.
  for (const auto& t : trees)
    for (auto& call : hier::incoming_calls(t.doc(), target)) merge(std::move(call));
  const auto package = hier::item_package(item);
  if (!package || !coordinator) return out;
  coordinator->wait_for_index_ready_if_building();
  if (!coordinator->is_ready()) return out;
  const workspace::WorkspaceIndex& index = coordinator->index();
  IndexedCallers callers(index);
  for (const auto& location : index.find_refs(workspace::SymbolKey(*package, target))) {
    if (open_keys.contains(base::uri_key(location.uri))) continue;
    if (auto call = callers.caller_of(location, target)) merge(std::move(*call));
  }
  return out;
}

std::vector<hier::OutgoingCall> Core::outgoing_calls(const hier::CallItem& item) {
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();
  const workspace::WorkspaceIndex* index = coordinator ? &coordinator->index() : nullptr;
  std::vector<hier::OutgoingCall> calls;
  if (const documents::SharedSnapshot doc = documents_->snapshot(item.uri); doc && doc->ast) {
    const hier::CallDocument open{item.uri, doc->text, doc->ast.get(), &doc->line_starts.get()};
    calls = hier::outgoing_calls(open, item);
    for (auto& call : calls) hier::resolve_in_document(call, open);
  } else if (index) {
    // A file that is not open: its indexed text, parsed for the walk.
    const auto text = ide::navigation::workspace_document_text(index, item.uri);
    if (!text) return {};
    const parser::ParseOutcome parsed = parser::parse(*text);
    if (parsed.fatal) return {};
    calls = hier::outgoing_calls({item.uri, *text, &parsed.tree}, item);
    for (auto& call : calls) hier::resolve_in_document(call, {item.uri, *text, &parsed.tree});
  }
  if (calls.empty()) return calls;
  // Then the other open documents, then the index.
  const auto trees = open_trees(*documents_);
  for (auto& call : calls)
    for (const auto& t : trees)
      if (!call.resolved && t.key != item.uri) hier::resolve_in_document(call, t.doc());
  if (!coordinator) return calls;
  coordinator->wait_for_index_ready_if_building();
  if (!coordinator->is_ready()) return calls;
  for (auto& call : calls) {
    if (call.resolved) continue;
    const auto package = hier::item_package(call.to);
    if (call.to.kind == hier::CallableKind::Method && !package) continue;
    std::vector<std::string> candidates;
    if (call.to.qualified_name) candidates.push_back(*call.to.qualified_name);
    else if (package) candidates.push_back(*package + "::" + call.to.name);
    for (const auto& candidate : candidates) {
      const auto location = index->find_definition(candidate);
      if (!location) continue;
      const auto symbol = enclosing_symbol(*index, *location, bare(candidate));
      if (!symbol) continue;
      const hier::CallableKind kind = call.to.kind;
      call.to = item_of_symbol(*symbol);
      call.to.kind = kind;
      call.resolved = true;
      break;
    }
  }
  return calls;
}

} // namespace vandrel::server
