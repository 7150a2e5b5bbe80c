// Declaration, type definition and implementation: the three smaller
// navigation requests. Plain records; the handler picks `Location` or
// `LocationLink` form from the client's link support. No locks: open
// documents come in as copies.
#pragma once

#include "base/wire_location.hpp"
#include "ide/navigation/definition.hpp"

#include <string>
#include <vector>

namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::navigation {

struct NavigationLink {
  std::optional<base::WireRange> origin_selection_range;
  std::string target_uri;
  base::WireRange target_range;
  base::WireRange target_selection_range;

  // The `Location` form: the target URI and its selection range.
  base::WireLocation location() const { return {target_uri, target_selection_range}; }
  friend bool operator==(const NavigationLink&, const NavigationLink&) = default;
};

// A copy of one open document.
struct OpenDocumentText {
  std::string uri;
  std::string text;
};

// Where the symbol at `offset` is declared in the same document; empty when
// the cursor is on no declared name.
std::vector<NavigationLink> find_declaration_links(const NavigationDocument& document, std::size_t offset);

enum class TypeDefinitionOutcome { Acted, MissingFact, DynamicBoundary, UnscannableSource, AmbiguousIdentity };

struct TypeDefinitionAnswer {
  std::vector<NavigationLink> links; // exactly one, or none
  TypeDefinitionOutcome outcome = TypeDefinitionOutcome::MissingFact;
  std::string type_name;
  std::size_t candidate_count = 0;
};

// The declaration of the type named at `offset` (a class name, the `isa`
// of an attribute, a blessed class) among the open documents: a type
// library declarator (`type`, `subtype`, `class_type`, `role_type`, `enum`,
// `declare`) first, else a `package` statement. Two or more candidates are
// ambiguous and answer nothing. Documents over `max_document_bytes`, or
// with a NUL in their first 4,096 bytes, are not searched; a qualified
// class declared only in one of them is an unscannable source.
TypeDefinitionAnswer find_type_definition(const NavigationDocument& document, std::size_t offset,
                                          const std::vector<OpenDocumentText>& open_documents,
                                          std::size_t max_document_bytes = 1'048'576);

// For a package: the packages whose parents name it (`use parent`, `use
// base`, `our @ISA`, `extends`); for a sub: its definitions in those
// packages. Open documents first, then indexed packages whose own file
// names the package as a parent.
std::vector<NavigationLink> find_implementations(const NavigationDocument& document, std::size_t offset,
                                                 const std::vector<OpenDocumentText>& open_documents,
                                                 const NavigationServices& services);

} // namespace vandrel::ide::navigation
