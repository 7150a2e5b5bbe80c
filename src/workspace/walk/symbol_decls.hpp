// The declaration walk the workspace index runs over every file it indexes:
// the declarations a file makes at the levels a reader of another file can
// reach (file, package and class bodies, subroutine bodies), in source order.
// Narrower than the semantic layer's `SymbolExtractor` on purpose: it skips
// the blocks of conditionals, loops, `eval`, `do`, `try` and phase blocks,
// reads no documentation, and keeps each variable's name span. Pure; any
// thread; never fails; the walk keeps its own work stack.
#pragma once

#include "base/byte_span.hpp"
#include "parser/parse.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace {

struct SymbolDecl {
  std::optional<base::ByteSpan> name_span;
  std::string name;           // as written, without sigil
  std::string qualified_name; // package "::" name; the bare name when no package is in effect
  std::optional<std::string> container; // the package in effect (before it, for a package)
  std::optional<std::string> declarator; // "my", "our", "state"; "const"/"Readonly" for wrapped constants
  base::ByteSpan span;
  std::uint8_t kind = 0; // the semantic layer's `SymbolKind` byte
};

// The declarations of the tree under `root`; `package` is the package in
// effect before the first `package` statement ("main", or none).
std::vector<SymbolDecl> extract_symbol_decls(const parser::Node& root, std::optional<std::string> package);

// The constant names of a `use constant` argument list (as the parser keeps
// the argument texts): the keys of the hash form, or the one name of the list
// form (`use constant DAYS => qw(Mon Tue)` declares DAYS); distinct, in
// first-seen order.
std::vector<std::string> constant_names_from_use_args(const std::vector<std::string>& args);

} // namespace vandrel::workspace
