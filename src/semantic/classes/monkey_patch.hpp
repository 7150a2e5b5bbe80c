// Subs a file installs by name with Mojo::Util's `monkey_patch(PACKAGE,
// NAME, CODE)` (Mojo::ByteStream turns Mojo::Util's functions into methods
// that way): the package is `__PACKAGE__` or a literal, the name what perl
// would compute from literals alone: a literal, the variable of an enclosing
// `foreach` over literals, over an array the file fills with them or over
// the keys of a hash a `map` over them fills, a copy of such a variable,
// `lc`/`uc`/`lcfirst`/`ucfirst` of one, a `tr`/`y` of it (Mojo::Headers'
// `y/-/_/`), joins with `.` and simple interpolation. Anything else (a call,
// input, an unknown variable) names nothing. A code reference assigned at
// load time to a glob named so (`*{$name} = sub {...}` in a loop) installs a
// sub too. Pure function of the tree and its text.
#pragma once

#include "base/byte_span.hpp"
#include "parser/parse.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic::classes {

struct PatchedSub {
  std::string package;
  std::string name;
  // Where the text names it: the literal, or the word in the loop's list;
  // for a name the text never spells out (`lc $name`), the name argument
  // of the call, beside the code it installs.
  base::ByteSpan span;
  bool glob = false; // assigned to a glob, not passed to monkey_patch
};

std::vector<PatchedSub> monkey_patched_subs(const parser::Node& root, std::string_view text);
// Whether the text may install a sub so: it names `monkey_patch` or assigns
// an anonymous sub to a glob it computes (`*{...} = sub`, `*$x = sub`).
// Cheaper than the walk, which follows arrays and loops across the whole
// file.
bool may_install_subs(std::string_view text);

} // namespace vandrel::semantic::classes
