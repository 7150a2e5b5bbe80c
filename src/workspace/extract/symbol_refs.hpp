// The reference walk the workspace index runs beside the declaration walk
// (workspace/symbol_decls.hpp): every use of a variable, typeglob, function,
// method or code reference the walk reaches, in walk order. Syntax only;
// pure; never fails; keeps its own work stack.
#pragma once

#include "base/byte_span.hpp"
#include "parser/parse.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace {

enum class SymbolRefKind : std::uint8_t {
  Scalar,          // "$" or "$#"
  Array,           // "@"
  Hash,            // "%"
  FunctionCall,
  MethodCall,      // on any receiver but a bare class name
  ClassMethodCall, // on an `Identifier` receiver
  CodeReference,   // "&" variables, \&name, goto &name
  Typeglob,
};

struct SymbolRef {
  std::optional<base::ByteSpan> name_span;
  std::string name;           // after the last "::"
  std::string qualified_name; // as written, without sigil; Class::method for class-method calls
  std::optional<std::string> sigil;
  std::optional<std::string> package; // the qualifier, when both parts are non-empty
  base::ByteSpan span;
  SymbolRefKind kind = SymbolRefKind::Scalar;

  friend bool operator==(const SymbolRef&, const SymbolRef&) = default;
};

// Splits at the last "::": (name, package) when both parts are non-empty,
// otherwise (the whole text, none).
std::pair<std::string, std::optional<std::string>> split_qualified_name(std::string_view text);

// Appends the references of the tree under `node`.
void walk_symbol_refs(const parser::Node& node, std::vector<SymbolRef>& out);
// Hands each reference to `sink` as the walk reaches it, so a caller that
// only folds them never holds them all.
void walk_symbol_refs(const parser::Node& node, const std::function<void(SymbolRef&&)>& sink);

} // namespace vandrel::workspace
