// The document's subroutines and constants.
#include "ide/completion/sources.hpp"

#include "ide/completion/completion_test_support.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/workspace_index.hpp"

#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vandrel::ide::completion {
namespace {

using testing::find_item;
using testing::item_labels;

// Checks the names a document itself supplies to completion: its subs and constants, its explicit
// imports, and the labels of the loops around the cursor. local_items parses the text, puts the
// extracted symbols in a provider and calls add_function_completions with the cursor at the end.
// The import tests call add_visible_symbol_completions with a workspace index, which must hold the
// document first. The loop test goes through the whole request, so it also sees what the answer
// says about adding workspace results.
CompletionItems local_items(const std::string& text, std::string_view prefix) {
  CompletionProvider provider;
  const auto outcome = parser::parse(text);
  provider.symbol_table =
      std::make_shared<const semantic::SymbolTable>(semantic::SymbolExtractor::new_with_source(text).extract(outcome.tree));
  CompletionContext context;
  context.prefix = std::string(prefix);
  // The text has to end with the prefix, because the start is found by counting back from the end.
  // For a text ending in "fro" the start is size minus 3.
  context.position = text.size();
  context.prefix_start = text.size() - prefix.size();
  CompletionItems items;
  add_function_completions(items, context, provider);
  return items;
}

TEST(LocalSymbols, SubsAndConstants) {
  const auto subs = local_items("sub frobnicate { }\nuse constant LIMIT => 3;\nfro", "fro");
  ASSERT_EQ(item_labels(subs), std::vector<std::string>{"frobnicate"});
  // A sub is inserted with its call parentheses, while the constant below is inserted bare.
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
  // The prefix "&fro" includes the sigil, so the inserted text has to bring it back, though the
  // label is the bare name.
  EXPECT_EQ(reference[0].insert_text, "&frobnicate");
  // Two outcomes pass here: no item at all, or an item m of kind Function. The empty check comes
  // first so that the lookup runs only on a list with something in it.
  EXPECT_TRUE(local_items("package Foo;\nmethod m { }\nm", "m").empty() ||
              find_item(local_items("package Foo;\nmethod m { }\nm", "m"), "m")->kind == CompletionKind::Function);
}

TEST(LocalSymbols, VisibleSymbolsNeedAWordAndAnIndexedDocument) {
  workspace::WorkspaceIndex index;
  CompletionContext context;
  // The first call passes a variable's prefix with its sigil. The two later calls pass a bare
  // word, so there the unindexed document and the null index are what is being tried.
  context.prefix = "$ma";
  context.position = 3;
  CompletionItems items;
  add_visible_symbol_completions(items, context, &index, "file:///w/a.pl");
  context.prefix = "ma";
  add_visible_symbol_completions(items, context, &index, "file:///w/unindexed.pl");
  add_visible_symbol_completions(items, context, nullptr, "file:///w/a.pl");
  // The three calls append to one list, so a single check shows that none of them added anything.
  EXPECT_TRUE(items.empty());
}

TEST(LocalSymbols, ExplicitImportsAreVisible) {
  workspace::WorkspaceIndex index;
  const std::string uri = "file:///w/lib/App.pm";
  const std::string text = "package App;\nuse List::Util qw(max);\nsub f { ma }\n1;\n";
  // Asserted, because without the indexed document there would be no imports to look up below.
  ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value());
  CompletionContext context;
  context.prefix = "ma";
  // The search text "ma }" with its space skips the "ma" of "max" in the use line. It is found at
  // 45, so the cursor is at 47 and the prefix starts at 45.
  context.position = text.find("ma }") + 2;
  context.prefix_start = context.position - 2;
  CompletionItems items;
  add_visible_symbol_completions(items, context, &index, uri);
  // App.pm is the one indexed file, so max is known from its qw(max) list and not from the source
  // of List::Util.
  const auto* max = find_item(items, "max");
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(max->detail, "imported from List::Util - compiler fact, high confidence");
  EXPECT_EQ(max->sort_text, "2z_visible_max");
  EXPECT_EQ(max->documentation, "Compiler visible-symbol completion.\n\nSource: explicit import\nProvenance: "
                                "ImportExportInference\nConfidence: High\nFreshness: Fresh\nModule: `List::Util`");
}

// After `next`, `last` or `redo`: the labels of the loops around the cursor
// and the statement modifiers, nothing else (another loop's label, a sub, a
// keyword that cannot follow).
TEST(LocalSymbols, LoopLabelsOfTheEnclosingLoopsOnly) {
  // The cursor falls inside INNER, which is inside OUTER. run_it is there for the last check of
  // this test.
  const std::string before = "sub run_it { 1 }\nOUTER: for my $i (1 .. 3) {\n  INNER: while (1) {\n    ";
  // LATER starts after both loops are closed, so it exists in the document but does not enclose
  // the cursor.
  const std::string after = ";\n  }\n}\nLATER: for (1) { last LATER }\n";
  struct Case {
    std::string typed;
    // Written in byte order, capitals first, because the answer is sorted before it is compared.
    std::vector<std::string> labels;
  };
  // With nothing typed after "next", both labels and the six modifiers come back. Matching minds
  // case: "i" gives "if" and not INNER.
  const Case cases[] = {
      {"next ", {"INNER", "OUTER", "for", "foreach", "if", "unless", "until", "while"}},
      {"last IN", {"INNER"}},
      {"redo O", {"OUTER"}},
      {"next LAT", {}},
      {"next i", {"if"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string text = before + c.typed + after;
    // The cursor stands right after the typed text, with the rest of the document still following
    // it.
    const std::size_t cursor = before.size() + c.typed.size();
    const auto parsed = parser::parse(text);
    const auto provider = build_completion_provider(parsed.tree, text, {});
    const auto answer =
        request::complete_with_answer(provider, text, cursor, "file:///w/a.pl", CompletionCancelProbe());
    std::vector<std::string> labels = item_labels(answer.items);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, c.labels);
    // This holds for "next LAT" too: an empty answer at a label position must not be filled up
    // from the workspace.
    EXPECT_FALSE(answer.workspace_merge_allowed);
  }
  // Elsewhere a word is no label position.
  const std::string plain = before + "run_" + after;
  // The same loops, with "run_" where the jump keyword stood; the cursor goes four bytes on, just
  // after it.
  const auto parsed = parser::parse(plain);
  const auto provider = build_completion_provider(parsed.tree, plain, {});
  const auto items =
      request::complete(provider, plain, before.size() + 4, "file:///w/a.pl", CompletionCancelProbe());
  // The sub is offered here, so its absence from the lists above comes from the keyword before the
  // cursor.
  EXPECT_NE(find_item(items, "run_it"), nullptr);
}

} // namespace
} // namespace vandrel::ide::completion
