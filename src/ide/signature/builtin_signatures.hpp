// The signature lines of 127 Perl builtins for signature help ("open
// FILEHANDLE, MODE, EXPR"), with their parameter names. A table of its own,
// separate from the lexer's builtin tables and the hover documentation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::signature {

struct BuiltinSignatureEntry {
  std::string_view name;
  std::vector<std::string_view> parameters;
};

// The whole table, sorted by name.
const std::vector<BuiltinSignatureEntry>& builtin_signature_table();

struct BuiltinSignature {
  std::string label;
  std::vector<std::string> parameters;
  bool operator==(const BuiltinSignature&) const = default;
};

// Exact, case-sensitive lookup.
std::optional<BuiltinSignature> get_builtin_function_signature(std::string_view name);

} // namespace vandrel::ide::signature
