// Package members (`Foo::`) and workspace symbols with their `use` lines.
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/packages/package_members.hpp"
#include "ide/completion/sources/packages/package_models.hpp"

#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/workspace_index.hpp"

#include "ide/completion/completion_test_support.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vandrel::ide::completion {
namespace {

using testing::context_at_end;
using testing::find_item;
using testing::item_labels;
using testing::symbols_of;

// Checks the two sources that offer names from packages: members after a `Foo::` prefix, and
// workspace symbols for a plain word. Each test indexes small Perl files in memory, calls a source
// directly with a text whose end is the cursor, and checks the label, the inserted text, the rank
// carried in the sort text and the `use` line to be added. The last test covers the package
// summaries kept between requests. Each test gets its own empty index, so a package exists there
// only if that test indexed it.
class PackageSources : public ::testing::Test {
protected:
  // Puts a text in the index under a made-up file URI, without touching the disk. The generation
  // is 1 on each call, also when a path is indexed a second time. A failed assertion leaves only
  // this helper, and the test goes on.
  void index(std::string_view path, std::string_view text) {
    const std::string uri = "file:///w/" + std::string(path);
    ASSERT_TRUE(workspace.index_file_with_generation(uri, text, 1).has_value());
  }
  workspace::WorkspaceIndex workspace;
};

TEST_F(PackageSources, KnownModuleExportsGoInQualifiedWithTheirUseLine) {
  const std::string text = "use strict;\nList::Util::";
  const auto table = symbols_of(text);
  CompletionItems items;
  add_package_completions(items, context_at_end(text, "List::Util::"), text, table.symbols, &workspace);
  // Nothing has been indexed here, so these names come from the engine's own knowledge of the core
  // module. The labels are compared in the order in which they were added, which is not
  // alphabetical.
  EXPECT_EQ(item_labels(items), (std::vector<std::string>{"first", "max", "min", "sum", "reduce", "shuffle", "uniq"}));
  const auto* max = find_item(items, "max");
  ASSERT_NE(max, nullptr);
  EXPECT_EQ(max->insert_text, "List::Util::max");
  EXPECT_EQ(max->sort_text, "2_max");
  ASSERT_EQ(max->additional_edits.size(), 1u);
  // `use strict;` and its newline take 12 bytes, so the new line goes in at 12, right below it.
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(max->additional_edits[0], (AdditionalEdit{12, 12, "use List::Util;\n"}));
  // The whole qualified prefix is replaced, not just the part after the last `::`: it starts at 12
  // and is 12 bytes long, hence 24. Otherwise the qualified insert text would repeat the package
  // name.
  EXPECT_EQ(max->text_edit_range, (std::pair<std::size_t, std::size_t>{12, 24}));
  EXPECT_EQ(max->documentation, "Exported function `List::Util::max` from core module `List::Util`.\n\nReturn the largest "
                                "value in a list.\n\nSee `perldoc List::Util`.");

  const std::string loaded = "use List::Util qw(sum);\nList::Util::ma";
  CompletionItems again;
  // The index may be null; known modules are still answered. The `use` line imports only `sum`,
  // yet `max` needs no edit, because a qualified call needs the module loaded and not the name
  // imported.
  add_package_completions(again, context_at_end(loaded, "List::Util::ma"), loaded, symbols_of(loaded).symbols, nullptr);
  ASSERT_EQ(item_labels(again), std::vector<std::string>{"max"});
  EXPECT_TRUE(again[0].additional_edits.empty());
  // No "::" in the prefix: not a package member.
  CompletionItems none;
  add_package_completions(none, context_at_end(loaded, "max"), loaded, symbols_of(loaded).symbols, nullptr);
  EXPECT_TRUE(none.empty());
}

TEST_F(PackageSources, WorkspaceMembersInheritedAndNested) {
  index("lib/My/Base.pm", "package My::Base;\nsub greet { 1 }\nsub shared { 1 }\nsub _hidden { 1 }\n1;\n");
  index("lib/My/Child.pm",
        "package My::Child;\nuse parent -norequire, 'My::Base';\nsub hello { 1 }\nsub shared { 2 }\nsub DESTROY {}\n"
        "package My::Child::Inner;\nsub deep { 1 }\n1;\n");
  // The collector gives the package's own subs first and then the inherited ones, with `shared`
  // once. It keeps `DESTROY` and `_hidden`, so leaving those out is the work of
  // add_package_completions, as checked below.
  const auto members = collect_all_package_members(workspace, "My::Child");
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"hello", "shared", "DESTROY", "greet", "_hidden"}));

  const std::string text = "use strict;\n\nMy::Child::";
  CompletionItems items;
  add_package_completions(items, context_at_end(text, "My::Child::"), text, symbols_of(text).symbols, &workspace);
  const auto* hello = find_item(items, "hello");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->sort_text, "2_hello");
  EXPECT_EQ(hello->detail, "My::Child");
  EXPECT_EQ(hello->insert_text, "My::Child::hello");
  EXPECT_EQ(hello->documentation, "Subroutine `My::Child::hello` defined in package `My::Child`.");
  ASSERT_EQ(hello->additional_edits.size(), 1u);
  EXPECT_EQ(hello->additional_edits[0].new_text, "use My::Child;\n");
  const auto* greet = find_item(items, "greet");
  ASSERT_NE(greet, nullptr);
  // Rank 3 against 2 puts inherited members below the package's own.
  EXPECT_EQ(greet->sort_text, "3_greet");
  EXPECT_EQ(greet->detail, "My::Child (from My::Base)");
  // A qualified function call in Perl does not look through the parents, so the inserted name has
  // to be that of the package defining the sub; `My::Child::greet()` would not be found.
  EXPECT_EQ(greet->insert_text, "My::Base::greet");
  EXPECT_EQ(find_item(items, "shared")->insert_text, "My::Child::shared"); // the nearer package hides the parent's
  EXPECT_EQ(find_item(items, "DESTROY"), nullptr);
  EXPECT_EQ(find_item(items, "_hidden"), nullptr);
  // The nested package's member still answers the enclosing prefix.
  const auto* deep = find_item(items, "deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->detail, "My::Child (from My::Child::Inner)");

  // In its own package: no use line, private names offered.
  const std::string own = "package My::Child;\nMy::Child::_";
  CompletionItems own_items;
  // The last argument to context_at_end sets the package in effect at the cursor. Being inside
  // `My::Child` is what lets the private name through here, even though `_hidden` is inherited
  // from `My::Base`.
  add_package_completions(own_items, context_at_end(own, "My::Child::_", "My::Child"), own, symbols_of(own).symbols,
                          &workspace);
  ASSERT_EQ(item_labels(own_items), std::vector<std::string>{"_hidden"});
  EXPECT_TRUE(own_items[0].additional_edits.empty());
}

TEST_F(PackageSources, CurrentDocumentMembersComeFirst) {
  // The same sub is in the index and in the document below, so both could offer `bar`.
  index("lib/Foo.pm", "package Foo;\nsub bar { 1 }\n1;\n");
  const std::string text = "package Foo;\nour $count;\nmy $lexical;\nsub bar { 1 }\nsub baz { 1 }\n"
                           "use constant LIMIT => 3;\nFoo::";
  CompletionItems items;
  add_package_completions(items, context_at_end(text, "Foo::", "Foo"), text, symbols_of(text).symbols, &workspace);
  const auto* bar = find_item(items, "bar");
  ASSERT_NE(bar, nullptr);
  // Rank 0 and the documentation show that the document's copy was kept, and the count after them
  // shows that the indexed one was not added beside it.
  EXPECT_EQ(bar->sort_text, "0_bar");
  EXPECT_EQ(bar->documentation, "Source-backed package member `Foo::bar` from current document.");
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](auto& i) { return i.label == "bar"; }), 1);
  EXPECT_NE(find_item(items, "count"), nullptr);
  // A `my` variable belongs to its scope and not to the package, so `Foo::` cannot reach it, while
  // `our $count` can be reached.
  EXPECT_EQ(find_item(items, "lexical"), nullptr);
  const auto* limit = find_item(items, "LIMIT");
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->kind, CompletionKind::Constant);
}

TEST_F(PackageSources, WorkspaceSubsInsertWhatPerlWillFind) {
  index("lib/Foo/Util.pm", "package Foo::Util;\nsub run_task { 1 }\n1;\n");
  index("lib/Foo/Exp.pm",
        "package Foo::Exp;\nuse Exporter 'import';\nour @EXPORT = qw(run_export);\nsub run_export { 1 }\n1;\n");
  // Neither module loaded nor named: perl dies with "Undefined subroutine
  // &Foo::Util::run_task" (and the default export was never imported).
  const std::string text = "use strict;\nuse warnings;\n\nrun_";
  CompletionItems unloaded;
  add_workspace_symbol_completions(unloaded, context_at_end(text, "run_"), text, &workspace, {});
  EXPECT_TRUE(unloaded.empty()) << ::testing::PrintToString(item_labels(unloaded));

  // Named by the code but not loaded: qualified, with the `use` line that loads it.
  const std::string naming = "use strict;\nuse warnings;\n\nmy $t = Foo::Util->new;\nmy @e = Foo::Exp::list();\nrun_";
  CompletionItems items;
  add_workspace_symbol_completions(items, context_at_end(naming, "run_"), naming, &workspace, {});
  const auto* task = find_item(items, "Foo::Util::run_task");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->insert_text, "Foo::Util::run_task");
  EXPECT_EQ(task->detail, "Foo::Util");
  // The label and the sort text carry the qualified name even where the inserted text is bare. The
  // ranks in this test are 2 for an imported name, 4 for a package that still needs its `use` line
  // and 5 for one loaded without importing the name.
  EXPECT_EQ(task->sort_text, "4_Foo::Util::run_task");
  ASSERT_EQ(task->additional_edits.size(), 1u);
  EXPECT_EQ(task->additional_edits[0], (AdditionalEdit{26, 26, "use Foo::Util;\n"}));
  const auto* exported = find_item(items, "Foo::Exp::run_export");
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(exported->insert_text, "run_export"); // a default export: `use Foo::Exp;` brings it in
  ASSERT_EQ(exported->additional_edits.size(), 1u);
  EXPECT_EQ(exported->additional_edits[0].new_text, "use Foo::Exp;\n");

  // Imported by name: bare, ranked first, no edit.
  const std::string importing = "use Foo::Util qw(run_task);\nrun_";
  // The source takes the imports as an argument, so the map is filled by hand and has to agree
  // with the `use` line in the text.
  ImportMap imports;
  imports["Foo::Util"] = {"run_task"};
  CompletionItems imported;
  add_workspace_symbol_completions(imported, context_at_end(importing, "run_"), importing, &workspace, imports);
  const auto* mine = find_item(imported, "Foo::Util::run_task");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->insert_text, "run_task");
  EXPECT_EQ(mine->sort_text, "2_Foo::Util::run_task");
  EXPECT_EQ(mine->detail, "imported from Foo::Util");
  EXPECT_TRUE(mine->additional_edits.empty());

  // Loaded without a list and not exported: qualified, no edit.
  const std::string loaded = "use Foo::Util;\nrun_";
  ImportMap empty_list;
  // A key with no names means that the module is loaded but no import was listed, which differs
  // from a module missing from the map.
  empty_list["Foo::Util"] = {};
  CompletionItems qualified;
  add_workspace_symbol_completions(qualified, context_at_end(loaded, "run_"), loaded, &workspace, empty_list);
  const auto* q = find_item(qualified, "Foo::Util::run_task");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->insert_text, "Foo::Util::run_task");
  EXPECT_EQ(q->detail, "not imported");
  EXPECT_EQ(q->sort_text, "5_Foo::Util::run_task");
  EXPECT_TRUE(q->additional_edits.empty());

  // The document's own package: bare.
  const std::string own = "package Foo::Util;\nrun_";
  CompletionItems own_items;
  add_workspace_symbol_completions(own_items, context_at_end(own, "run_", "Foo::Util"), own, &workspace, {});
  EXPECT_EQ(find_item(own_items, "Foo::Util::run_task")->insert_text, "run_task");

  // With nothing typed, the workspace source offers nothing, although the index holds matching
  // subs; otherwise an empty word would match every name.
  CompletionItems empty;
  add_workspace_symbol_completions(empty, context_at_end(text, ""), text, &workspace, {});
  EXPECT_TRUE(empty.empty());
}

TEST_F(PackageSources, WorkspacePackagesAndVariables) {
  index("lib/Foo/Util.pm", "package Foo::Util;\nour $Verbose = 1;\nsub run { 1 }\n1;\n");
  // A class the document never loads has no methods to call ("perhaps you
  // forgot to load"); one it loads is offered.
  const std::string unloaded = "Foo";
  CompletionItems none;
  add_workspace_symbol_completions(none, context_at_end(unloaded, "Foo"), unloaded, &workspace, {});
  EXPECT_EQ(find_item(none, "Foo::Util"), nullptr);
  // The empty list imports nothing but still loads the module, and loading is what makes the class
  // worth offering.
  const std::string text = "use Foo::Util ();\nFoo";
  CompletionItems items;
  add_workspace_symbol_completions(items, context_at_end(text, "Foo"), text, &workspace, {});
  const auto* package = find_item(items, "Foo::Util");
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->kind, CompletionKind::Module);
  EXPECT_EQ(package->sort_text, "4_Foo::Util");
  EXPECT_EQ(package->commit_characters, (std::vector<std::string>{":", ";"}));
  // This text has no `use` line either, yet the variable is offered: a package variable is held to
  // a looser rule here than the package name was above.
  const std::string var_text = "$Foo";
  CompletionItems vars;
  add_workspace_symbol_completions(vars, context_at_end(var_text, "$Foo"), var_text, &workspace, {});
  EXPECT_NE(find_item(vars, "$Foo::Util::Verbose"), nullptr) << ::testing::PrintToString(item_labels(vars));
}

// Summaries read ahead are those a request reads itself, and a file indexed
// again after the read-ahead is read again: its new parents and exports,
// not the kept ones.
TEST_F(PackageSources, SummariesReadAheadFollowTheIndexedText) {
  index("lib/Ahead/Animal.pm", "package Ahead::Animal;\nuse Moo;\nhas name => (is => 'rw', predicate => 1);\n1;\n");
  index("lib/Ahead/Util.pm",
        "package Ahead::Util;\nuse parent 'Exporter';\nour @EXPORT_OK = qw(tidy);\nsub tidy { 1 }\n1;\n");
  // The callback tells the read-ahead to stop. Answering true from the start gives a count of 0,
  // and the second call, never stopped, has to cover at least the two files indexed above.
  EXPECT_EQ(warm_package_model_summaries(workspace, [] { return true; }), 0u);
  EXPECT_GE(warm_package_model_summaries(workspace, [] { return false; }), 2u);

  const auto animal = package_model_summary(workspace, "Ahead::Animal");
  ASSERT_TRUE(animal.has_value());
  // Moo supplies `new`, so the class has a constructor although its text declares none.
  EXPECT_TRUE(animal->framework_constructor);
  // Moo's `predicate => 1` makes has_NAME beside the accessor.
  std::set<std::string> generated;
  for (const auto& method : animal->generated_methods) generated.insert(method.name);
  EXPECT_EQ(generated, (std::set<std::string>{"name", "has_name"}));
  const auto util = package_model_summary(workspace, "Ahead::Util");
  ASSERT_TRUE(util.has_value());
  EXPECT_EQ(util->parents, std::vector<std::string>{"Exporter"});
  EXPECT_EQ(util->optional_exports, std::vector<std::string>{"tidy"});

  // The path and generation are those of the first version, so neither can tell the two apart; the
  // summary has to follow the text itself. No sub is defined this time, which shows that the
  // optional exports are read from `@EXPORT_OK` and not from the subs present.
  index("lib/Ahead/Util.pm", "package Ahead::Util;\nuse parent 'Base::Tool';\nour @EXPORT_OK = qw(tidy neat);\n1;\n");
  const auto changed = package_model_summary(workspace, "Ahead::Util");
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->parents, std::vector<std::string>{"Base::Tool"});
  EXPECT_EQ(changed->optional_exports, (std::vector<std::string>{"tidy", "neat"}));
}

} // namespace
} // namespace vandrel::ide::completion
