// Reading names and option values out of the syntax tree the same way
// everywhere the symbol extractor needs them (receivers, `use` arguments,
// option hashes). Pure functions; they never fail.
#pragma once

#include "parser/parse.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic {

// Trims white space, then single quotes, then double quotes, then white
// space again from both ends; nothing when that leaves nothing.
std::optional<std::string> normalize_symbol_name(std::string_view text);

// A sub's declared name as perl files it: `::top` is `main::top`, and
// `::Foo::bar` or `main::Foo::bar` is `Foo::bar` (main's stash holds every
// package's); any other name as written.
std::string main_rooted_name(std::string_view written);

// The names a node spells: a string or bare word gives one (normalised), a
// list the names of its elements in order; anything else none.
std::vector<std::string> collect_symbol_names(const parser::Node& node);

// The value of the first pair of a hash literal whose key's first name is
// exactly `option`; nothing for other nodes or no match.
const parser::Node* find_hash_option_value(const parser::Node& node, std::string_view option);

// A short text for a value node, for symbol details ("undef", "[a,b]",
// "{k->v}", "expr", ...). Never truncated.
std::string value_summary(const parser::Node& node);

} // namespace vandrel::semantic
