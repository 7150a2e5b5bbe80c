// Inheritance and role composition between packages, built per request from
// the package edges of the documents a request considers. Not shared, no
// locks; a long-lived graph takes a file's edges out with `remove_file`.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel::workspace::queries {

struct AncestorResult {
  std::vector<std::string> ancestors; // discovery order
  bool cycle = false;
};

class PackageGraphIndex {
public:
  struct PackageNode {
    std::optional<std::uint64_t> anchor;
    std::optional<facts::FileId> file;
    std::string name;
    std::uint8_t node_kind = 0; // 0 inheriting, 1 consuming, 2 role, 3 parent class
  };

  void add_edges(std::string_view uri, facts::FileId file, std::vector<facts::PackageEdge> edges);
  // Takes the edges filed under `uri` out again (the graph is rebuilt from
  // the other files' edges, in the order they were added).
  void remove_file(std::string_view uri);
  bool empty() const { return by_file_.empty(); }
  bool has_node(std::string_view package) const { return nodes_.contains(std::string(package)); }
  // The roles `package` composes directly, in edge order.
  std::vector<std::string> composed_roles(std::string_view package) const;
  // Depth-first, pre-order walk of `package`'s parents, transitively;
  // `visiting` holds the current path (the caller puts the start in it).
  void collect_ancestors(std::string_view package, std::unordered_set<std::string>& visiting,
                         std::vector<std::string>& ancestors, bool& cycle) const;
  AncestorResult ancestors_of(std::string_view package) const;
  // The packages that name `package` as a parent (not a role) directly,
  // each once, in byte order.
  std::vector<std::string> subtypes_of(std::string_view package) const;

private:
  std::unordered_map<std::string, PackageNode> nodes_;
  std::unordered_map<std::string, std::vector<facts::PackageEdge>> outgoing_;
  std::unordered_map<std::string, std::vector<facts::PackageEdge>> by_file_;
  std::vector<std::pair<std::string, facts::FileId>> order_; // files with edges, as added
};

} // namespace vandrel::workspace::queries
