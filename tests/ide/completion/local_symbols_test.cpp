// The document's subroutines and constants.
#include "ide/completion/sources.hpp"

#include "ide/completion/completion_test_support.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::completion {
namespace {

using testing::find_item;
using testing::item_labels;

CompletionItems local_items(const std::string& text, std::string_view prefix) {
  CompletionProvider provider;
  const auto outcome = parser::parse(text);
  provider.symbol_table =
      std::make_shared<const semantic::SymbolTable>(semantic::SymbolExtractor::new_with_source(text).extract(outcome.tree));
  CompletionContext context;
  context.prefix = std::string(prefix);
  context.position = text.size();
  context.prefix_start = text.size() - prefix.size();
  CompletionItems items;
  add_function_completions(items, context, provider);
  return items;
}

TEST(LocalSymbols, SubsAndConstants) {
  const auto subs = local_items("sub frobnicate { }\nuse constant LIMIT => 3;\nfro", "fro");
  ASSERT_EQ(item_labels(subs), std::vector<std::string>{"frobnicate"});
  EXPECT_EQ(subs[0].insert_text, "frobnicate()");
  EXPECT_EQ(subs[0].detail, "sub");
  EXPECT_EQ(subs[0].sort_text, "2a00_frobnicate");
  EXPECT_EQ(subs[0].kind, CompletionKind::Function);
  const auto constants = local_items("sub frobnicate { }\nuse constant LIMIT => 3;\nLIM", "LIM");
  ASSERT_EQ(item_labels(constants), std::vector<std::string>{"LIMIT"});
  EXPECT_EQ(constants[0].insert_text, "LIMIT");
  EXPECT_EQ(constants[0].kind, CompletionKind::Constant);
  EXPECT_EQ(constants[0].detail, "constant");
  // A reference keeps its `&` and is not called.
  const auto reference = local_items("sub frobnicate { }\nmy $r = \\&fro", "&fro");
  ASSERT_EQ(item_labels(reference), std::vector<std::string>{"frobnicate"});
  EXPECT_EQ(reference[0].insert_text, "&frobnicate");
  EXPECT_TRUE(local_items("package Foo;\nmethod m { }\nm", "m").empty() ||
              find_item(local_items("package Foo;\nmethod m { }\nm", "m"), "m")->kind == CompletionKind::Function);
}

TEST(LocalSymbols, VisibleSymbolsNeedAWordAndAnIndexedDocument) {
  workspace::WorkspaceIndex index;
  CompletionContext context;
  context.prefix = "$ma";
  context.position = 3;
  CompletionItems items;
  add_visible_symbol_completions(items, context, &index, "file:///w/a.pl");
  context.prefix = "ma";
  add_visible_symbol_completions(items, context, &index, "file:///w/unindexed.pl");
  add_visible_symbol_completions(items, context, nullptr, "file:///w/a.pl");
  EXPECT_TRUE(items.empty());
}

TEST(LocalSymbols, ExplicitImportsAreVisible) {
  workspace::WorkspaceIndex index;
  const std::string uri = "file:///w/lib/App.pm";
  const std::string text = "package App;\nuse List::Util qw(max);\nsub f { ma }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value());
  CompletionContext context;
  context.prefix = "ma";
  context.position = text.find("ma }") + 2;
  context.prefix_start = context.position - 2;
  CompletionItems items;
  add_visible_symbol_completions(items, context, &index, uri);
  const auto* max = find_item(items, "max");
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(max->detail, "imported from List::Util - compiler fact, high confidence");
  EXPECT_EQ(max->sort_text, "2z_visible_max");
  EXPECT_EQ(max->documentation, "Compiler visible-symbol completion.\n\nSource: explicit import\nProvenance: "
                                "ImportExportInference\nConfidence: High\nFreshness: Fresh\nModule: `List::Util`");
}

} // namespace
} // namespace vandrel::ide::completion
