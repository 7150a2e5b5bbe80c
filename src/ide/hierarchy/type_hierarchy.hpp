// The type hierarchy of Perl packages: the package or class declared under
// the cursor (a `sub` or `package` text where no tree answers), where a
// package is declared, and which parents and roles a document's packages
// name. The request side joins these over the open documents and the
// workspace index. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire_location.hpp"
#include "ide/hierarchy/call_hierarchy.hpp"
#include "semantic/classes/package_graph.hpp"
#include "semantic/model/fact_records.hpp"

namespace vandrel::ide::hierarchy {

struct TypeItem {
  std::string name;
  std::uint32_t kind = 5; // 5 a package or class, 12 a sub found by the text scan
  std::string uri;
  base::WireRange range; // the declaring statement
  base::WireRange selection_range;
  std::string detail; // "Perl Package", "Parent Class", "Role", "Subclass", "sub", "package"

  friend bool operator==(const TypeItem&, const TypeItem&) = default;
};

// The `package` statement or `class` whose span holds `offset` on the path
// of the tree's statements; failing that, a `sub NAME` or `package NAME`
// text around the offset (both ends count).
std::optional<TypeItem> type_at(const CallDocument& doc, std::size_t offset);

// Where the document declares each package and class: the first statement
// of each name, in source order.
struct PackageDeclaration {
  std::string name;
  base::WireRange range;
};
std::vector<PackageDeclaration> package_declarations(const CallDocument& doc);

// Whether the document's text may declare `package` or name it as a parent
// or role: its name's last part is written there (for a framework's base
// object class, Moo::Object and its kin, the framework's name). A text for
// which this is false neither declares it nor names it, so a request about
// one package can pass over such a document without walking its tree.
bool may_name_package(const CallDocument& doc, std::string_view package);

// The parents (`use parent`/`base`, `our @ISA`, `@ISA = ...`, `push @ISA`,
// `extends`, `class ... :isa`) and roles (`with`) the document's packages
// declare, in source order.
std::vector<semantic::PackageEdge> package_edges(const CallDocument& doc);
// The same with the document's `use base` lists.
semantic::classes::PackageRelationsRead package_relations(const CallDocument& doc);

} // namespace vandrel::ide::hierarchy
