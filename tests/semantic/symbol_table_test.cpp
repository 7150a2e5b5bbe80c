/*
 * Exercises the bookkeeping of lexical scopes and the symbols filed under them, then the
 * rebuilding of a scope map after an edit, then the conversions of symbol kinds. The table tests
 * open and close scopes on one SymbolTable, file symbols under scope ids and look them up again by
 * name, starting scope and kind. Ids follow the order of the pushes, so the literal ids in a
 * lookup hold only as long as the pushes before it keep their order. The splice test needs no
 * table: it fills two scope maps by hand and compares them whole.
 */
#include "semantic/symbols/symbol_table.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vandrel::semantic {
namespace {

// The scope id is given by the caller and not read from a table, so it must match an id that
// push_scope has handed out, or 0 for the file scope. The location is derived from it (scope 1
// gives 1 to 2), and the name doubles as the qualified name, without a package prefix.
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
  // The file scope has already taken id 0, so the first push gets 1.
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
  // Four pops against two pushes drain the stack, and the current scope then reads as 0, the file
  // scope.
  EXPECT_EQ(table.current_scope_id(), 0u);
  // Closing a scope changes the stack but not the map, which is why a lookup can still start from
  // a scope that was popped.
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
  // The array of the same name sits beside the scalar in scope 1, yet each lookup sees just its
  // own kind.
  EXPECT_EQ(table.find_symbol("x", 1, SymbolKind::ArrayVariable).size(), 1u);
  EXPECT_TRUE(table.find_symbol("x", 0, SymbolKind::HashVariable).empty());
  EXPECT_EQ(table.find_symbol("x", 0, SymbolKind::ScalarVariable).size(), 1u) << "a block's lexical is not seen from outside";
  // An id that no scope has gives an empty result, not an error.
  EXPECT_TRUE(table.find_symbol("x", 99, SymbolKind::ScalarVariable).empty());
}

TEST(SymbolTable, OurVariablesAreSeenFromEveryScopeButPackageScopesSkipTheStep) {
  SymbolTable table;
  table.push_scope(ScopeKind::Subroutine, 0, 10); // 1
  table.add_symbol(var("v", 1, SymbolKind::ScalarVariable, "our"));
  table.pop_scope();
  table.push_scope(ScopeKind::Subroutine, 20, 30); // 2, a sibling
  // The parents of scope 2 lead straight to the file scope and miss scope 1, so this hit can come
  // only from the `our` step.
  EXPECT_FALSE(table.find_symbol("v", 2, SymbolKind::ScalarVariable).empty());
  table.pop_scope();

  table.push_scope(ScopeKind::Package, 40, 50); // 3
  // From the package scope the `our` step runs only at the file scope above it.
  const auto found = table.find_symbol("v", 3, SymbolKind::ScalarVariable);
  EXPECT_EQ(found.size(), 1u);
  // From a sub, the step runs at the sub and at the file scope: found twice.
  EXPECT_EQ(table.find_symbol("v", 2, SymbolKind::ScalarVariable).size(), 2u);
}

// Replacing a run of scopes gives the map that numbering the new scopes
// from scratch would: the replacement's scopes in their place, those after
// them renumbered by the change in count (parents after the run too) and
// moved by the edit's shift, those before untouched.
TEST(ScopeMap, SpliceEqualsTheMapBuiltAfresh) {
  // File 0; subs 1, 3, 5 at the top level with a block each (2, 4, 6).
  const auto scope = [](ScopeId id, std::optional<ScopeId> parent, std::size_t start, std::size_t end) {
    return Scope{.id = id, .parent = parent, .kind = parent ? ScopeKind::Block : ScopeKind::File, .location = {start, end}};
  };
  const std::vector<Scope> before = {scope(0, std::nullopt, 0, 300), scope(1, 0, 10, 90),   scope(2, 1, 20, 80),
                                     scope(3, 0, 110, 190),         scope(4, 3, 120, 180), scope(5, 0, 210, 290),
                                     scope(6, 5, 220, 280)};
  const struct {
    const char* why;
    // The range is half open: 3 and 5 replace scopes 3 and 4, while 1 and 1 replace nothing and
    // insert in front of scope 1.
    ScopeId first, last;
    // These scopes already carry their final ids and positions; the renumbering and the shift
    // apply to what follows the run.
    std::vector<Scope> replacement;
    std::ptrdiff_t shift;
    // In "a scope added", two scopes go and three come, so old 5 becomes 6 and its block 6 becomes
    // 7 with parent 6. The shift of 5 moves the start of old 5 from 210 to 215.
    std::vector<Scope> expected;
  } cases[] = {
      {"same count, nothing after moves", 3, 5, {scope(3, 0, 110, 190), scope(4, 3, 121, 180)}, 0,
       {before[0], before[1], before[2], scope(3, 0, 110, 190), scope(4, 3, 121, 180), before[5], before[6]}},
      {"same count, the rest shifted", 3, 5, {scope(3, 0, 110, 191), scope(4, 3, 120, 181)}, 1,
       {before[0], before[1], before[2], scope(3, 0, 110, 191), scope(4, 3, 120, 181), scope(5, 0, 211, 291),
        scope(6, 5, 221, 281)}},
      {"a scope added", 3, 5, {scope(3, 0, 110, 195), scope(4, 3, 120, 150), scope(5, 3, 150, 185)}, 5,
       {before[0], before[1], before[2], scope(3, 0, 110, 195), scope(4, 3, 120, 150), scope(5, 3, 150, 185),
        scope(6, 0, 215, 295), scope(7, 6, 225, 285)}},
      {"a sub removed", 3, 5, {}, -100,
       {before[0], before[1], before[2], scope(3, 0, 110, 190), scope(4, 3, 120, 180)}},
      {"at the end", 5, 7, {scope(5, 0, 210, 250)}, -40,
       {before[0], before[1], before[2], before[3], before[4], scope(5, 0, 210, 250)}},
      {"nothing replaced, one inserted at the start", 1, 1, {scope(1, 0, 2, 8)}, 10,
       {before[0], scope(1, 0, 2, 8), scope(2, 0, 20, 100), scope(3, 2, 30, 90), scope(4, 0, 120, 200),
        scope(5, 4, 130, 190), scope(6, 0, 220, 300), scope(7, 6, 230, 290)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopeMap map, expected;
    for (const Scope& s : before) ASSERT_TRUE(map.emplace(s.id, s));
    for (const Scope& s : c.expected) ASSERT_TRUE(expected.emplace(s.id, s));
    map.splice(c.first, c.last, c.replacement, c.shift);
    EXPECT_EQ(map, expected);
  }
}

TEST(SymbolKind, BytesOrdinalsAndSigils) {
  // Bytes and ordinals are separate numberings: Format is byte 13 but ordinal 10, so one can't
  // stand in for the other.
  EXPECT_EQ(to_byte(SymbolKind::Format), 13);
  EXPECT_EQ(kind_ordinal(SymbolKind::HashVariable), 5);
  EXPECT_EQ(kind_ordinal(SymbolKind::Package), 0);
  EXPECT_EQ(kind_ordinal(SymbolKind::Constant), 6);
  EXPECT_EQ(kind_ordinal(SymbolKind::Format), 10);
  // Some bytes name no kind, so the result has to be tested before it is used.
  EXPECT_FALSE(symbol_kind_from_byte(8));
  EXPECT_FALSE(symbol_kind_from_byte(14));
  EXPECT_EQ(symbol_kind_from_byte(7), SymbolKind::Method);
  EXPECT_EQ(sigil(SymbolKind::ArrayVariable), "@");
  EXPECT_EQ(kind_for_sigil("%"), SymbolKind::HashVariable);
  EXPECT_FALSE(kind_for_sigil("&"));
}

} // namespace
} // namespace vandrel::semantic
