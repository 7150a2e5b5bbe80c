// The one-byte kinds of the symbol model. The byte values are what other
// layers store and compare (the workspace index keeps them in its records and
// maps them to protocol kinds), so they are fixed and never renumbered.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::semantic {

enum class VarKind : std::uint8_t { Scalar, Array, Hash };

// The three variable kinds come first, one per sigil; 8 is unused.
enum class SymbolKind : std::uint8_t {
  ScalarVariable = 0,
  ArrayVariable = 1,
  HashVariable = 2,
  Package = 3,
  Class = 4,
  Role = 5,
  Subroutine = 6,
  Method = 7,
  Constant = 9,
  Import = 10,
  Export = 11,
  Label = 12,
  Format = 13,
};

enum class ScopeKind : std::uint8_t { File = 0, Package = 1, Subroutine = 2, Block = 3 };

constexpr std::uint8_t to_byte(SymbolKind kind) { return static_cast<std::uint8_t>(kind); }

// The kind stored under `byte`, or nothing for a byte no kind uses.
constexpr std::optional<SymbolKind> symbol_kind_from_byte(std::uint8_t byte) {
  if (byte > 13 || byte == 8) return std::nullopt;
  return static_cast<SymbolKind>(byte);
}

constexpr SymbolKind variable_kind(VarKind var) { return static_cast<SymbolKind>(static_cast<std::uint8_t>(var)); }

constexpr bool is_variable(SymbolKind kind) { return to_byte(kind) <= 2; }

// The variable detail of a variable kind.
constexpr std::optional<VarKind> var_kind(SymbolKind kind) {
  if (!is_variable(kind)) return std::nullopt;
  return static_cast<VarKind>(to_byte(kind));
}

// The kind without the variable detail: 5 for every variable, byte - 3 for
// the rest (so `Package` is 0 and `Format` 10). Tables indexed by kind use it.
constexpr std::uint8_t kind_ordinal(SymbolKind kind) { return is_variable(kind) ? 5 : to_byte(kind) - 3; }

// "$", "@" or "%" for the variable kinds, empty for the others.
constexpr std::string_view sigil(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::ScalarVariable: return "$";
  case SymbolKind::ArrayVariable: return "@";
  case SymbolKind::HashVariable: return "%";
  default: return {};
  }
}

// The variable kind a one-character sigil declares, or nothing.
constexpr std::optional<SymbolKind> kind_for_sigil(std::string_view sigil_text) {
  if (sigil_text == "$") return SymbolKind::ScalarVariable;
  if (sigil_text == "@") return SymbolKind::ArrayVariable;
  if (sigil_text == "%") return SymbolKind::HashVariable;
  return std::nullopt;
}

} // namespace vandrel::semantic
