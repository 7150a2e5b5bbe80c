#include "semantic/symbols/symbol_table.hpp"

#include <gtest/gtest.h>

namespace vandrel::semantic {
namespace {

Symbol var(std::string name, ScopeId scope, SymbolKind kind = SymbolKind::ScalarVariable, const char* decl = "my") {
  return Symbol{.name = name, .qualified_name = name, .kind = kind, .location = {scope, scope + 1}, .scope_id = scope,
                .declaration = decl};
}

TEST(SymbolTable, StartsWithTheFileScopeOnly) {
  SymbolTable table;
  ASSERT_EQ(table.scopes.size(), 1u);
  const Scope& file = table.scopes.at(0);
  EXPECT_EQ(file.kind, ScopeKind::File);
  EXPECT_FALSE(file.parent);
  EXPECT_EQ(table.scope_stack, std::vector<ScopeId>{0});
  EXPECT_EQ(table.current_package, "main");
  EXPECT_EQ(table.next_scope_id, 1u);
  EXPECT_TRUE(table.find_symbol("x", 0, SymbolKind::ScalarVariable).empty());
}

TEST(SymbolTable, EmptyNamesAreDropped) {
  SymbolTable table;
  table.add_symbol(var("", 0));
  table.add_reference(SymbolReference{.name = "", .kind = SymbolKind::Subroutine, .location = {}, .scope_id = 0});
  EXPECT_TRUE(table.symbols.empty());
  EXPECT_TRUE(table.references.empty());
}

TEST(SymbolTable, ScopesNestAndKeepTheirRecordsWhenClosed) {
  SymbolTable table;
  table.push_scope(ScopeKind::Subroutine, 5, 50);
  table.push_scope(ScopeKind::Block, 10, 20);
  EXPECT_EQ(table.current_scope_id(), 2u);
  EXPECT_EQ(table.scopes.at(2).parent, 1u);
  EXPECT_EQ(table.scopes.at(1).parent, 0u);
  table.pop_scope();
  table.pop_scope();
  table.pop_scope();
  table.pop_scope(); // popping an empty stack is harmless
  EXPECT_EQ(table.current_scope_id(), 0u);
  EXPECT_EQ(table.scopes.size(), 3u);
  table.push_scope(ScopeKind::Block, 60, 70);
  EXPECT_EQ(table.scopes.at(3).parent, 0u) << "ids are never reused; the parent is the current scope";
}

TEST(SymbolTable, FindSymbolListsInnermostFirstAndMatchesTheKindExactly) {
  SymbolTable table;
  table.add_symbol(var("x", 0));
  table.push_scope(ScopeKind::Block, 1, 9);
  table.add_symbol(var("x", 1));
  table.add_symbol(var("x", 1, SymbolKind::ArrayVariable));

  const auto found = table.find_symbol("x", 1, SymbolKind::ScalarVariable);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->scope_id, 1u);
  EXPECT_EQ(found[1]->scope_id, 0u);
  EXPECT_EQ(table.find_symbol("x", 1, SymbolKind::ArrayVariable).size(), 1u);
  EXPECT_TRUE(table.find_symbol("x", 0, SymbolKind::HashVariable).empty());
  EXPECT_EQ(table.find_symbol("x", 0, SymbolKind::ScalarVariable).size(), 1u) << "a block's lexical is not seen from outside";
  EXPECT_TRUE(table.find_symbol("x", 99, SymbolKind::ScalarVariable).empty());
}

TEST(SymbolTable, OurVariablesAreSeenFromEveryScopeButPackageScopesSkipTheStep) {
  SymbolTable table;
  table.push_scope(ScopeKind::Subroutine, 0, 10); // 1
  table.add_symbol(var("v", 1, SymbolKind::ScalarVariable, "our"));
  table.pop_scope();
  table.push_scope(ScopeKind::Subroutine, 20, 30); // 2, a sibling
  EXPECT_FALSE(table.find_symbol("v", 2, SymbolKind::ScalarVariable).empty());
  table.pop_scope();

  table.push_scope(ScopeKind::Package, 40, 50); // 3
  // From the package scope the `our` step runs only at the file scope above it.
  const auto found = table.find_symbol("v", 3, SymbolKind::ScalarVariable);
  EXPECT_EQ(found.size(), 1u);
  // From a sub, the step runs at the sub and at the file scope: found twice.
  EXPECT_EQ(table.find_symbol("v", 2, SymbolKind::ScalarVariable).size(), 2u);
}

TEST(SymbolKind, BytesOrdinalsAndSigils) {
  EXPECT_EQ(to_byte(SymbolKind::Format), 13);
  EXPECT_EQ(kind_ordinal(SymbolKind::HashVariable), 5);
  EXPECT_EQ(kind_ordinal(SymbolKind::Package), 0);
  EXPECT_EQ(kind_ordinal(SymbolKind::Constant), 6);
  EXPECT_EQ(kind_ordinal(SymbolKind::Format), 10);
  EXPECT_FALSE(symbol_kind_from_byte(8));
  EXPECT_FALSE(symbol_kind_from_byte(14));
  EXPECT_EQ(symbol_kind_from_byte(7), SymbolKind::Method);
  EXPECT_EQ(sigil(SymbolKind::ArrayVariable), "@");
  EXPECT_EQ(kind_for_sigil("%"), SymbolKind::HashVariable);
  EXPECT_FALSE(kind_for_sigil("&"));
}

} // namespace
} // namespace vandrel::semantic
