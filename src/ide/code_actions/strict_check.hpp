// What `use strict` at the top of a file would break besides undeclared
// variables: a bareword perl reads as a string (strict subs rejects it at
// compile time) and a string plainly used as a reference (strict refs dies
// at run time). The reading is conservative: where it cannot tell, it finds
// a hazard, since not offering the pragma is always safe.
// Pure; never fails; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::code_actions {

// The offset of the first place in `text` (whose tree is `root`) that would
// stop compiling or die under strict subs or strict refs, none when the
// file shows none. A `no strict` in effect at the place excuses it.
std::optional<std::size_t> strict_hazard(std::string_view text, const parser::Node& root);

} // namespace vandrel::ide::code_actions
