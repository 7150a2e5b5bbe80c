// Call and type hierarchies and monikers on the core: the engines
// (ide/hierarchy) walk the open documents' trees from snapshots, with no
// lock held; what the workspace index knows answers for the files that are
// not open, once a building index is waited for (bounded).
#include <algorithm>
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
#include "semantic/symbols/symbol_kind.hpp"
#include "server/core.hpp"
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

// The smallest sub or method symbol of the index around `location`.
std::optional<workspace::WorkspaceSymbol> enclosing_symbol(const workspace::WorkspaceIndex& index,
                                                           const workspace::Location& location) {
  std::optional<workspace::WorkspaceSymbol> best;
  for (auto& s : index.file_symbols(location.uri)) {
    if (!callable_kind(s.kind) || !contains(s.range, location.range)) continue;
    if (!best || contains(best->range, s.range)) best = std::move(s);
  }
  return best;
}

std::string_view bare(std::string_view name) {
  const std::size_t cut = name.rfind("::");
  return cut == std::string_view::npos ? name : name.substr(cut + 2);
}

struct OpenTree {
  std::string key;
  documents::SharedSnapshot snapshot;
  hier::CallDocument doc() const { return {key, snapshot->text, snapshot->ast.get()}; }
};

std::vector<OpenTree> open_trees(documents::DocumentStore& documents) {
  std::vector<OpenTree> out;
  for (auto& [key, snapshot] : documents.snapshots())
    if (snapshot && snapshot->ast) out.push_back({key, snapshot});
  std::sort(out.begin(), out.end(), [](const OpenTree& a, const OpenTree& b) { return a.key < b.key; });
  return out;
}

// Where `name` is declared: an open document's statement first, else the
// index's definition; none when neither knows it.
std::optional<base::WireLocation> package_location(const std::vector<OpenTree>& trees,
                                                   const workspace::WorkspaceIndex* index, const std::string& name) {
  for (const auto& t : trees)
    for (const auto& d : hier::package_declarations(t.doc()))
      if (d.name == name) return base::WireLocation{t.key, d.range};
  if (!index) return std::nullopt;
  const auto location = index->find_definition(name);
  if (!location) return std::nullopt;
  return base::WireLocation{location->uri, wire_range(location->range)};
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
    for (const auto& t : trees) {
      const auto decls = hier::package_declarations(t.doc());
      if (std::none_of(decls.begin(), decls.end(), [&](const auto& d) { return d.name == name; })) continue;
      declared_open = true;
      for (const auto& e : hier::package_edges(t.doc()))
        if (e.from == name) (e.kind == semantic::PackageEdgeKind::Inheritance ? parents : roles).push_back(e.to);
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
    workspace::queries::PackageGraphIndex graph;
    std::unordered_set<std::string> open_keys;
    for (const auto& t : trees) {
      open_keys.insert(base::uri_key(t.key));
      graph.add_edges(t.key, 0, hier::package_edges(t.doc()));
    }
    if (index && coordinator->is_ready()) {
      for (const auto& package : index->package_symbols_with_prefix("")) {
        if (open_keys.contains(base::uri_key(package.uri))) continue;
        const auto relations = index->package_relations(package.name);
        if (!relations) continue;
        std::vector<semantic::PackageEdge> edges;
        for (const auto& p : relations->parents) edges.push_back({std::nullopt, package.name, p});
        graph.add_edges(package.uri + '\0' + package.name, 0, std::move(edges));
      }
    }
    for (auto& child : graph.subtypes_of(name)) related.emplace_back(std::move(child), "Subclass");
  }
  std::vector<hier::TypeItem> out;
  for (auto& [related_name, detail] : related) {
    hier::TypeItem item;
    item.name = related_name;
    item.detail = detail;
    if (const auto location = package_location(trees, index, related_name)) {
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
  return hier::callable_at({query.uri, doc->text, doc->ast.get()}, offset);
}

std::vector<hier::IncomingCall> Core::incoming_calls(const hier::CallItem& item) {
  std::vector<hier::IncomingCall> out;
  std::unordered_map<std::string, std::size_t> record_of; // caller name, NUL, uri
  auto merge = [&](hier::IncomingCall call) {
    const std::string key = call.from.name + '\0' + call.from.uri;
    auto [it, fresh] = record_of.try_emplace(key, out.size());
    if (fresh) out.push_back(std::move(call));
    else
      for (const auto& r : call.from_ranges) out[it->second].from_ranges.push_back(r);
  };
  const std::string target(bare(item.name));
  const auto trees = open_trees(*documents_);
  std::unordered_set<std::string> open_keys;
  for (const auto& t : trees) {
    open_keys.insert(base::uri_key(t.key));
    for (auto& call : hier::incoming_calls(t.doc(), target)) merge(std::move(call));
  }
  // Files that are not open: the index's references, each credited to the
  // smallest sub around it.
  const auto package = hier::item_package(item);
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();
  if (!package || !coordinator) return out;
  coordinator->wait_for_index_ready_if_building();
  if (!coordinator->is_ready()) return out;
  const workspace::WorkspaceIndex& index = coordinator->index();
  for (const auto& location : index.find_refs(workspace::SymbolKey(*package, target))) {
    if (open_keys.contains(base::uri_key(location.uri))) continue;
    const auto caller = enclosing_symbol(index, location);
    if (!caller) continue;
    merge({item_of_symbol(*caller), {wire_range(location.range)}});
  }
  return out;
}

std::vector<hier::OutgoingCall> Core::outgoing_calls(const hier::CallItem& item) {
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();
  const workspace::WorkspaceIndex* index = coordinator ? &coordinator->index() : nullptr;
  std::vector<hier::OutgoingCall> calls;
  if (const documents::SharedSnapshot doc = documents_->snapshot(item.uri); doc && doc->ast) {
    calls = hier::outgoing_calls({item.uri, doc->text, doc->ast.get()}, item);
    for (auto& call : calls) hier::resolve_in_document(call, {item.uri, doc->text, doc->ast.get()});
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
      const auto symbol = enclosing_symbol(*index, *location);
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
