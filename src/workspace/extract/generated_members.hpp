// Members object frameworks generate for declared attributes: `has` in Moo,
// Moose, Mouse and Mojo::Base (accessor, reader, writer, predicate, clearer,
// builder), the attribute lists of Class::Tiny and the `mk_accessors`
// family of a Class::Accessor subclass. Syntax only: no class hierarchy is
// resolved and no other file read.
#pragma once

#include "base/byte_span.hpp"
#include "parser/parse.hpp"
#include "workspace/facts/fact_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace::extract {

struct GeneratedMemberFact {
  facts::EntityFact entity;
  facts::AnchorFact anchor; // the name as written (a loop's names: the statement)
  base::ByteSpan statement;  // the declaring statement: the `has`, the Class::Tiny `use`
  friend bool operator==(const GeneratedMemberFact&, const GeneratedMemberFact&) = default;
};

// The modules whose `use` turns `has` into an attribute declaration.
bool is_accessor_framework_module(std::string_view module);

// Appends the members of the tree under `root` (a `Program`), in the order
// their declarations are met. Package statements end with their enclosing
// block, as in Perl.
void walk_generated_members(const parser::Node& root, facts::FileId file, std::vector<GeneratedMemberFact>& out);

// The names of a `has` name argument or Class::Tiny list text.
std::vector<std::string> expand_symbol_list(std::string_view text);

} // namespace vandrel::workspace::extract
