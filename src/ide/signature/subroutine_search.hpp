// Finding a subroutine's declaration by name in a syntax tree and reading
// its parameter names, shared by signature help and the symbol hover card.
// Pure tree walks with their own stack.
#pragma once

#include "parser/parse.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::signature {

// The `Subroutine` or `Method` declared as `name` (compared after the last
// "::" of both) at the top level, in bare blocks or in class bodies; not
// inside package blocks, phase blocks, conditionals or other subroutines.
const parser::Node* find_subroutine_definition(const parser::Node& root, std::string_view name);

// Parameter labels of a declaration: its signature's variables (`$x`,
// `@rest`), else for a `Subroutine` the list its first statement unpacks
// from `@_`. A `Method` without a signature has none.
std::vector<std::string> subroutine_parameter_labels(const parser::Node& declaration);

// Appends the labels of `my ($a, $b) = @_;` when it is the body's first
// statement.
void extract_params_from_body(const parser::Node& body, std::vector<std::string>& out);
void extract_params_from_lhs(const parser::Node& node, std::vector<std::string>& out);

} // namespace vandrel::ide::signature
