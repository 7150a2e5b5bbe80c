// The package relations one file declares: inheritance (`use parent`,
// `use base`, `@ISA`, `extends`, a native class's `:isa`) and role
// composition (`with`), each as a `PackageEdge`.
#pragma once

#include "parser/parse.hpp"
#include "semantic/model/fact_records.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::semantic::classes {

// The classes one `use base` (or `use parent`) statement lists for its
// package, in order.
// base.pm skips a class that the package, or a class listed before it,
// already inherits from (BioPerl: `use base qw(Bio::Root::Root
// Bio::Root::RootI)` leaves RootI out of @ISA), which only the listed
// classes' own files tell.
struct BaseList {
  std::string package;
  std::vector<std::string> names;
  bool parent = false; // `use parent`: adds all, its classes count for later lists
};

struct ExtractorState {
  std::string current_package = "main";
  std::vector<PackageEdge> edges{};
  std::vector<BaseList> base_lists{};
  // Each `use mro` / `no mro` that decides the method order, in source
  // order: the package it stands in and whether it asks for C3.
  std::vector<std::pair<std::string, bool>> mro_choices{};
  // `use Moo` (Moose, Mouse) by package: the base object class perl puts in
  // @ISA when the package extends nothing, and where it was asked for.
  struct FrameworkBase {
    std::string package, base;
    std::size_t anchor = 0;
  };
  std::vector<FrameworkBase> framework_bases{};
  std::vector<std::string> role_packages{};
  // Whether a walk met an `@ISA` (the parent choices read nothing else).
  bool names_isa = false;

  // Walks `root`, appending edges in source order.
  void walk(const parser::Node& root);
  // The two steps of `walk`: the walk of the nodes, which may be taken a
  // top-level statement at a time in source order (each starting where the
  // one before left `current_package`), then the parents a branch picks.
  void walk_nodes(const parser::Node& node);
  void add_parent_choices(const parser::Node& root);
  // After the walk: the base object class of each framework class that
  // extends nothing (once per package).
  void add_framework_bases();
  static std::vector<std::string> collect_names_from_node(const parser::Node& node);
  // The package graph's own word-list reading.
  static std::vector<std::string> expand_arg_to_names(std::string_view text);
};

// The edges of one file, from package "main".
std::vector<PackageEdge> extract_package_edges(const parser::Node& root);

// The edges of one file with its `use base` lists.
struct PackageRelationsRead {
  std::vector<PackageEdge> edges;
  std::vector<BaseList> base_lists;
};
PackageRelationsRead read_package_relations(const parser::Node& root);

// Which classes `use base` adds, given the ancestors (transitively) of a
// class: each list in file order drops a class the package already
// inherits from through the classes added before it.
std::vector<std::string> base_skipped(const std::vector<BaseList>& lists, std::string_view package,
                                      const std::function<std::vector<std::string>(std::string_view)>& ancestors);

} // namespace vandrel::semantic::classes
