// Parsing a fixture and reading its symbol table in the extractor tests.
#pragma once

#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic::testing {

inline SymbolTable extract(std::string_view code) {
  const auto outcome = parser::parse(code);
  EXPECT_TRUE(outcome.errors.empty()) << "fixture does not parse cleanly: " << code;
  return extract_symbols(code, outcome.tree);
}

inline std::vector<Symbol> symbols_named(const SymbolTable& table, std::string_view name) {
  const auto it = table.symbols.find(name);
  return it == table.symbols.end() ? std::vector<Symbol>{} : it->second;
}

inline std::vector<SymbolReference> references_named(const SymbolTable& table, std::string_view name) {
  const auto it = table.references.find(name);
  return it == table.references.end() ? std::vector<SymbolReference>{} : it->second;
}

// The text a span covers.
inline std::string_view text_at(std::string_view code, base::ByteSpan span) {
  return code.substr(span.start, span.end - span.start);
}

} // namespace vandrel::semantic::testing

namespace vandrel::semantic {
// The extractor tests call these unqualified.
using testing::extract;
using testing::references_named;
using testing::symbols_named;
using testing::text_at;
} // namespace vandrel::semantic
