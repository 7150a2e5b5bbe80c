// Perl's built-in functions: the builtin name set (is this word a builtin?)
// and the signature table (calling forms and a one-line description, shown to
// users by completion and inlay hints). The name set is constant data with a
// compile-time perfect hash; the signature table is built once, thread-safely,
// on first use and only read afterwards, so both are safe to use from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::lexer {

// Number of names in the builtin name set.
inline constexpr std::size_t kBuiltinNameCount = 251;

// True exactly when `name` is one of the builtin names, compared byte for byte
// (case-sensitive; nothing trimmed; a "CORE::" prefix is not removed).
// Constant time, no allocation.
bool is_builtin(std::string_view name);

// The builtin names in byte order.
std::span<const std::string_view> builtin_names();

struct BuiltinSignature {
  // The calling forms in table order, for example "open FILEHANDLE, MODE, FILENAME".
  // Each starts with the builtin's name; a bare name, when present, comes last.
  std::vector<std::string_view> signatures;
  // One line of English, no final full stop.
  std::string_view description;
};

// Keys and texts are views of static strings, valid for the whole process.
using BuiltinSignatureTable = std::unordered_map<std::string_view, BuiltinSignature>;

// Number of entries in the signature table.
inline constexpr std::size_t kBuiltinSignatureCount = 238;

// The shared, read-only signature table. The first call builds it (concurrent
// first callers wait for that one build); later calls return the same table.
const BuiltinSignatureTable& create_builtin_signatures();

// The entry for exactly `name`, or null. Builds the table on first use.
const BuiltinSignature* find_builtin_signature(std::string_view name);

} // namespace vandrel::lexer
