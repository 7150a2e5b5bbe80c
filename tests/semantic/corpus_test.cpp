// Every file of the Perl library that ships with perl yields a symbol table
// whose records hold together: names present, spans inside the text, every
// symbol in a known scope, every scope closed; re-indexing's names are the
// table's.
#include "lexer/data_section.hpp"
#include "support/file_text.hpp"
#include "support/perl_library.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vandrel::semantic {
namespace {

// Every record of the two tables alike, scope ids and spans included.
bool same_table(const SymbolTable& a, const SymbolTable& b) {
  if (a.symbols != b.symbols || a.references != b.references || a.scope_stack != b.scope_stack ||
      a.next_scope_id != b.next_scope_id || a.current_package != b.current_package || a.scopes.size() != b.scopes.size())
    return false;
  return a.scopes == b.scopes;
}

TEST(SymbolCorpus, ExtractsThePerlLibrary) {
  const auto files = vandrel::test::perl_library_walk(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  std::size_t symbols = 0;
  for (const auto& path : files) {
    const std::string text = vandrel::test::read_file(path);
    const std::string_view code = lexer::code_slice(text);
    const auto outcome = parser::parse(code);
    const SymbolTable table = extract_symbols(code, outcome.tree);

    SCOPED_TRACE(path.string());
    ASSERT_EQ(table.scope_stack, std::vector<ScopeId>{0});
    for (const auto& [name, list] : table.symbols) {
      for (const Symbol& s : list) {
        ASSERT_FALSE(s.name.empty());
        ASSERT_EQ(s.name, name);
        ASSERT_LE(s.location.end, code.size());
        ASSERT_TRUE(table.scopes.contains(s.scope_id));
        ++symbols;
      }
    }
    for (const auto& [name, list] : table.references)
      for (const SymbolReference& r : list) {
        ASSERT_EQ(r.name, name);
        ASSERT_LE(r.location.start, r.location.end);
        ASSERT_LE(r.location.end, code.size());
      }
    // Re-indexing's names, from an empty memo and again from the memo that
    // call left, are the table's keys.
    std::vector<std::string> expected;
    for (const auto& [name, list] : table.symbols) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    DeclaredNamesMemo memo;
    for (int pass = 0; pass < 2; ++pass) {
      auto names = SymbolExtractor::new_with_source(code).declared_names(outcome.tree, memo);
      std::sort(names.begin(), names.end());
      ASSERT_EQ(names, expected) << "pass " << pass;
    }
    // The table through the memo of the file as it is, and of the file with
    // a line put before it (every statement moved): a fresh extraction's.
    SymbolTableMemo table_memo;
    ASSERT_TRUE(same_table(extract_symbols(code, outcome.tree, table_memo), table));
    const std::string moved = "\n" + std::string(code);
    const auto moved_outcome = parser::parse(moved);
    ASSERT_TRUE(same_table(extract_symbols(moved, moved_outcome.tree, table_memo), extract_symbols(moved, moved_outcome.tree)));
  }
  EXPECT_GT(symbols, 0u);
  RecordProperty("files", static_cast<int>(files.size()));
  RecordProperty("symbols", static_cast<int>(symbols));
}

} // namespace
} // namespace vandrel::semantic
