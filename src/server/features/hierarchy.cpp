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

} // namespace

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
