// The scope analyzer: one walk over a parsed file that models its lexical
// scopes and reports undeclared, unused and uninitialised variables,
// redeclarations and shadowing, signature parameter problems, barewords
// under strict subs and capture variables used without a match. Pure
// computation on the caller's thread: no state between calls, no locks,
// no I/O, never fails.
#pragma once

#include "parser/parse.hpp"
#include "perl/pragmas/pragma_map.hpp"
#include "semantic/scope/scope_issue.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic {

// A variable named by sigil and name (`$` and `x`); both empty: none found.
struct ExtractedName {
  std::optional<std::string> sigil{};
  std::string name{};

  std::string as_string() const { return sigil ? *sigil + name : name; }
  bool found() const { return sigil || !name.empty(); }
};

class ScopeAnalyzer {
public:
  // The issues of the tree under `root`, in walk order: each scope's unused
  // variables when it closes, the file scope's last. `pragma_map` is the
  // file's map from `perl::PragmaTracker::build`; strictness is read from it
  // at each node.
  std::vector<ScopeIssue> analyze(const parser::Node& root, std::string_view source,
                                  const perl::PragmaMap& pragma_map) const;

  // The first variable found below `node` (left operands, single-element
  // lists, parameters, first children); not found when there is none.
  static ExtractedName extract_variable_name(const parser::Node& node);
  // `$x`, `@{x}`-like texts that name a variable: sigil and the rest, when
  // the rest starts like a variable name and holds no `::`.
  static std::optional<ExtractedName> extract_name_like_variable(std::string_view text);
};

} // namespace vandrel::semantic
