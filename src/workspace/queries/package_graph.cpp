/*
 * Keeps package edges in two forms: per source file, so one file can be withdrawn, and per source
 * package, so walks can follow them. `add_edges` fills both and creates nodes on first mention,
 * while `remove_file` replays the remaining files through it in their recorded order. The queries
 * read the edges by source package; `ancestors_of` seeds the path set that `collect_ancestors`
 * needs for cycle detection.
 */
#include "workspace/queries/package_graph.hpp"

#include <algorithm>

namespace vandrel::workspace::queries {

void PackageGraphIndex::add_edges(std::string_view uri, facts::FileId file, std::vector<facts::PackageEdge> edges) {
  if (edges.empty() && !by_file_.contains(std::string(uri))) return;
  if (std::none_of(order_.begin(), order_.end(), [&](const auto& f) { return f.first == uri; }))
    order_.emplace_back(std::string(uri), file);
  for (const auto& e : edges) {
    // The first mention of a package fixes its node, so a later edge never changes the anchor,
    // file or kind. Adding files in another order can therefore give different nodes.
    if (!nodes_.contains(e.from))
      nodes_.emplace(e.from, PackageNode{e.anchor, file, e.from, static_cast<std::uint8_t>(e.kind == facts::PackageEdgeKind::Inheritance ? 0 : 1)});
    if (!nodes_.contains(e.to))
      nodes_.emplace(e.to, PackageNode{std::nullopt, std::nullopt, e.to, static_cast<std::uint8_t>(e.kind == facts::PackageEdgeKind::Inheritance ? 3 : 2)});
    outgoing_[e.from].push_back(e);
  }
  by_file_[std::string(uri)] = std::move(edges);
}

void PackageGraphIndex::remove_file(std::string_view uri) {
  const auto it = by_file_.find(std::string(uri));
  if (it == by_file_.end()) return;
  by_file_.erase(it);
  std::erase_if(order_, [&](const auto& f) { return f.first == uri; });
  // Nodes do not record which files mention them, so they cannot be removed singly. Replaying also
  // lets a remaining file supply a node that the removed file had created first.
  auto files = std::move(by_file_);
  auto order = std::move(order_);
  nodes_.clear();
  outgoing_.clear();
  by_file_.clear();
  order_.clear();
  for (auto& [name, file] : order) add_edges(name, file, std::move(files[name]));
}

std::vector<std::string> PackageGraphIndex::subtypes_of(std::string_view package) const {
  std::vector<std::string> out;
  for (const auto& [from, edges] : outgoing_)
    for (const auto& e : edges)
      if (e.kind == facts::PackageEdgeKind::Inheritance && e.to == package) {
        out.push_back(from);
        break;
      }
  // The map iterates in no defined order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> PackageGraphIndex::composed_roles(std::string_view package) const {
  std::vector<std::string> out;
  if (const auto it = outgoing_.find(std::string(package)); it != outgoing_.end())
    for (const auto& e : it->second)
      if (e.kind == facts::PackageEdgeKind::RoleComposition) out.push_back(e.to);
  return out;
}

void PackageGraphIndex::collect_ancestors(std::string_view package, std::unordered_set<std::string>& visiting,
                                          std::vector<std::string>& ancestors, bool& cycle) const {
  // An explicit stack of (package, next edge) keeps deep hierarchies off
  // the call stack while walking in the same order as recursion would.
  struct Frame {
    const std::vector<facts::PackageEdge>* edges;
    std::size_t next;
    std::string name;
  };
  if (cycle) return;
  const auto edges_of = [&](std::string_view p) -> const std::vector<facts::PackageEdge>* {
    const auto it = outgoing_.find(std::string(p));
    return it == outgoing_.end() ? nullptr : &it->second;
  };
  std::vector<Frame> stack;
  if (const auto* e = edges_of(package)) stack.push_back({e, 0, std::string(package)});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.edges->size()) {
      if (stack.size() > 1) visiting.erase(f.name); // the start stays: the caller owns it
      stack.pop_back();
      continue;
    }
    const facts::PackageEdge& edge = (*f.edges)[f.next++];
    if (edge.kind != facts::PackageEdgeKind::Inheritance) continue;
    const std::string& parent = edge.to;
    // This test must precede the one on `ancestors`, which also holds the parents on the path. For
    // A to B to C to B, the reverse order would skip B and miss the cycle. The ancestors found so
    // far, B and C, stay in the list.
    if (visiting.contains(parent)) {
      cycle = true;
      return;
    }
    // In a diamond, A to B and C, both to D, D has left the path by its second visit, so it is
    // skipped without reporting a cycle.
    if (std::find(ancestors.begin(), ancestors.end(), parent) != ancestors.end()) continue;
    ancestors.push_back(parent);
    visiting.insert(parent);
    if (const auto* e = edges_of(parent)) stack.push_back({e, 0, parent});
    else visiting.erase(parent);
  }
}

AncestorResult PackageGraphIndex::ancestors_of(std::string_view package) const {
  AncestorResult r;
  std::unordered_set<std::string> visiting{std::string(package)};
  collect_ancestors(package, visiting, r.ancestors, r.cycle);
  return r;
}

} // namespace vandrel::workspace::queries
