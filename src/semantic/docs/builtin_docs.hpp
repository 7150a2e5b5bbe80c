// Fixed documentation of words no source file defines: Perl builtins,
// declaration keywords, phase blocks, tie methods, Carp, `blessed`, the
// utf8:: functions, and Moose / Type::Tiny type constraints. Pure lookups
// over static data: no allocation, no state.
#pragma once

#include <optional>
#include <string_view>

namespace vandrel::semantic::docs {

struct BuiltinDoc {
  std::string_view signature;   // call forms, one per line
  std::string_view description; // Markdown
};

// One of the 42 core functions the analyzer marks as default library.
bool is_builtin_function(std::string_view word);
// A leading "CORE::" is ignored (once).
std::optional<BuiltinDoc> get_builtin_documentation(std::string_view word);
// The base name before any "[" parameters, trimmed.
std::optional<BuiltinDoc> get_moose_type_documentation(std::string_view text);

} // namespace vandrel::semantic::docs
