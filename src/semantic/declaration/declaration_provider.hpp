// Where, in the same file, the thing under the cursor is declared: lexical
// variables and signature parameters, subroutines and methods (package
// qualified, class methods), goto labels, packages and classes, `use
// constant` names and the name given to a method modifier. One provider per
// request; it only reads its tree, so providers may run on any threads.
#pragma once

#include "base/byte_span.hpp"
#include "parser/parse.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::semantic {

// Node identity (its address in the tree) to its parent's. Valid only for
// the tree it was built from.
using ParentMap = std::unordered_map<const parser::Node*, const parser::Node*>;

// A same-file declaration answer.
struct LocationLink {
  std::string target_uri{};
  base::ByteSpan origin_selection_range{}; // the node the cursor resolved to
  base::ByteSpan target_range{};           // the whole declaring node
  base::ByteSpan target_selection_range{}; // the declared name inside it

  bool operator==(const LocationLink&) const = default;
};

class DeclarationProvider {
public:
  // Receives the stale-provider warning: message, provider and current version.
  using WarnSink = std::function<void(std::string_view message, std::int32_t provider_version, std::int32_t current_version)>;

  // `parent_map`, when given, must have been built for `ast` and outlive the
  // provider; without one, each query builds its own.
  DeclarationProvider(std::shared_ptr<const parser::Node> ast, std::string content, std::string document_uri,
                      std::int32_t document_version, const ParentMap* parent_map = nullptr);

  // At most one link; nothing when the provider's version is not
  // `current_version` (the tree is stale) or nothing is declared here.
  std::optional<std::vector<LocationLink>> find_declaration(std::size_t offset, std::int32_t current_version) const;

  void set_warn_sink(WarnSink sink) { warn_ = std::move(sink); }

  // Records every node's parent (every child, in `Node::children` order).
  static void build_parent_map(const parser::Node& node, ParentMap& map, const parser::Node* parent = nullptr);
  // The deepest node whose span holds `offset` (ends inclusive; the earlier
  // of two adjacent siblings wins).
  static const parser::Node* find_node_at_offset(const parser::Node& node, std::size_t offset);
  // The first occurrence of `word` not inside a longer word.
  static std::optional<std::pair<std::size_t, std::size_t>> find_word(std::string_view text, std::string_view word);
  // The package in effect at `node`: the last package statement before it
  // in an enclosing statement list; nothing before any.
  std::optional<std::string> find_current_package(const parser::Node& node) const;

private:
  const ParentMap& parents() const;
  const parser::Node* parent_of(const parser::Node& node) const;
  std::optional<LocationLink> resolve(const parser::Node& node) const;
  std::optional<LocationLink> variable_rule(const parser::Node& reference) const;
  std::optional<LocationLink> find_subroutine_declaration(const parser::Node& origin, std::string_view name) const;
  std::optional<LocationLink> find_method_declaration(const parser::Node& call, std::string_view method,
                                                      const parser::Node& invocant) const;
  std::optional<LocationLink> find_label_declaration(base::ByteSpan origin, std::string_view label) const;
  std::optional<LocationLink> identifier_rule(const parser::Node& identifier, std::string_view name) const;
  std::optional<LocationLink> constant_rule(const parser::Node& origin, std::string_view name) const;
  LocationLink link(base::ByteSpan origin, base::ByteSpan target, base::ByteSpan selection) const;
  LocationLink subroutine_link(base::ByteSpan origin, const parser::Node& candidate) const;
  std::vector<const parser::Node*> collect_subroutine_declarations(std::string_view name) const;
  // Whether some sub (or method) of the file is declared as `Pkg::short_name`.
  bool declares_qualified_sub(std::string_view short_name) const;

  std::shared_ptr<const parser::Node> ast_;
  std::string content_;
  std::string document_uri_;
  std::int32_t document_version_ = 0;
  const ParentMap* parent_map_ = nullptr;
  mutable std::unique_ptr<ParentMap> own_parent_map_;
  WarnSink warn_;
};

} // namespace vandrel::semantic
