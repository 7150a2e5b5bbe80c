// Subs a file installs by name with Mojo::Util's `monkey_patch(PACKAGE,
// NAME, CODE)` (Mojo::ByteStream turns Mojo::Util's functions into methods
// that way): the package is `__PACKAGE__` or a literal, the name a literal or
// the variable of an enclosing `foreach` over a literal list or over an
// array the file fills with literals. Anything computed names nothing.
// Pure function of the tree and its text.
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
  base::ByteSpan span; // where the text names it: the literal, or the word in the loop's list
};

std::vector<PatchedSub> monkey_patched_subs(const parser::Node& root, std::string_view text);

} // namespace vandrel::semantic::classes
