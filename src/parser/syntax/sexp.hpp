// The S-expression dump of a syntax tree (`Node::to_sexp`, declared with the
// node) and the operator head words it uses. The dump is an external format
// shown to users by the "show AST" request, so its texts are fixed.
// Pure functions over read-only data; safe on any thread.
#pragma once

#include "parser/syntax/node.hpp"

#include <string>
#include <string_view>

namespace vandrel::parser {

// Head word of a `Binary` form: "binary_+", "arrow_hash_deref", ...
std::string format_binary_operator(std::string_view op);

// Head word of a `Unary` form: "unary_not", "unary_ref", "unary_-e", ...
std::string format_unary_operator(std::string_view op);

} // namespace vandrel::parser
