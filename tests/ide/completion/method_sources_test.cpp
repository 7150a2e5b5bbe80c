// Methods after "->": the document's, the universal and DBI lists, and the
// workspace's methods of the receiver's package.
#include "ide/completion/sources.hpp"

#include "ide/completion/completion_test_support.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vandrel::ide::completion {
namespace {

using testing::find_item;
using testing::item_labels;
using testing::symbols_of;

// The cursor is at the end of `text`, right after `receiver` and "->".
CompletionContext arrow_context(std::string_view text, std::string_view receiver, std::string package = "main") {
  // The prefix holds the receiver and the arrow together, such as "$dbh->", so the text must end
  // with exactly those characters.
  CompletionContext context = testing::context_at_end(text, std::string(receiver) + "->", std::move(package));
  // The character that completes the arrow, as if the request had been sent on typing it.
  context.trigger_character = '>';
  return context;
}

// Takes a copy, so a caller can pass a temporary and the order of its own list is left alone.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(MethodSources, DbiHandleByNameCarriesTheDbiUseLine) {
  // The value 1 says nothing about DBI, so the variable's name alone has to mark it as a handle.
  const std::string text = "my $dbh = 1;\n$dbh->";
  CompletionItems items;
  add_method_completions(items, arrow_context(text, "$dbh"), text, symbols_of(text).symbols);
  // Sixteen entries come first and then isa and can at 16 and 17. Their sort keys agree with that
  // order, 2_ for do and 9_ for isa.
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(items[0].label, "do");
  EXPECT_EQ(items[0].sort_text, "2_do");
  EXPECT_EQ(items[0].insert_text, "do()");
  // An empty range at the cursor: the name goes in after the arrow, and the receiver, though part
  // of the prefix, is not replaced.
  EXPECT_EQ(items[0].text_edit_range, (std::pair<std::size_t, std::size_t>{text.size(), text.size()}));
  EXPECT_EQ(items[16].label, "isa");
  EXPECT_EQ(items[16].sort_text, "9_isa");
  EXPECT_EQ(items[17].label, "can");
  // The document does not load DBI, so each item, isa and can included, brings an insertion at
  // offset 0 that adds the use line.
  for (const auto& item : items) {
    ASSERT_EQ(item.additional_edits.size(), 1u) << item.label;
    EXPECT_EQ(item.additional_edits[0], (AdditionalEdit{0, 0, "use DBI;\n"}));
  }
  // A handle comes from connect or prepare, so the universal new is left out for it.
  EXPECT_EQ(find_item(items, "new"), nullptr);
}

// These calls pass no symbols and use variable names other than $dbh, so the kind of handle must
// come from the assignments in the text.
TEST(MethodSources, DbiHandleByAssignment) {
  const std::string connect = "my $h = DBI->connect($dsn);\n$h->";
  CompletionItems db;
  add_method_completions(db, arrow_context(connect, "$h"), connect, {});
  EXPECT_NE(find_item(db, "selectall_arrayref"), nullptr);
  // Two steps: $h is a database handle through connect, and $q is a statement handle because
  // prepare was called on it.
  const std::string prepared = "my $h = DBI->connect($dsn);\nmy $q = $h->prepare('x');\n$q->";
  CompletionItems st;
  add_method_completions(st, arrow_context(prepared, "$q"), prepared, {});
  EXPECT_NE(find_item(st, "fetchrow_hashref"), nullptr);
  // Another assignment, to $n, stands between the connect and the arrow. The expected answer is
  // then the five universal methods, with no DBI names and no use line.
  const std::string reassigned = "my $h = DBI->connect($dsn);\nmy $n = 5;\n$h->";
  CompletionItems plain;
  add_method_completions(plain, arrow_context(reassigned, "$h"), reassigned, {});
  EXPECT_EQ(sorted(item_labels(plain)), (std::vector<std::string>{"DOES", "VERSION", "can", "isa", "new"}));
  EXPECT_TRUE(plain[0].additional_edits.empty());
}

TEST(MethodSources, DocumentSubsAndAccessorCards) {
  // Moo's has declares an accessor, so name must be offered like a method although no sub of that
  // name is written.
  const std::string text =
      "package Foo;\nuse Moo;\nhas name => (is => 'rw', isa => 'Str', predicate => 1, lazy => 1, builder => 1);\n"
      "sub new { }\nsub run { }\n$self->";
  CompletionItems items;
  add_method_completions(items, arrow_context(text, "$self", "Foo"), text, symbols_of(text).symbols);
  const auto* run = find_item(items, "run");
  // ASSERT rather than EXPECT, since the lines below read through the pointer.
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->sort_text, "1_run");
  EXPECT_EQ(run->detail, "method");
  const auto* fresh = find_item(items, "new");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->sort_text, "1_new"); // the document's own `new`, not the universal one
  const auto* name = find_item(items, "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->detail, "Moo/Moose accessor");
  // The options are turned into names and words: predicate => 1 gives has_name, builder => 1 gives
  // _build_name, and is => 'rw' reads as read-write.
  EXPECT_EQ(name->documentation,
            "Moo/Moose accessor `name`\n\n**Attribute**: `name`\n**Type**: `Str`\n**Access**: read-write\n"
            "**Predicate**: `has_name`\n**Builder**: `_build_name`\n**Lazy**: yes");
}

TEST(MethodSources, ChainedReceiverGetsNoUseLineForTheChain) {
  // The receiver is an expression, "My::Widget->new", which cannot be written after use as a
  // module name.
  const std::string text = "My::Widget->new->";
  CompletionItems items;
  add_method_completions(items, arrow_context(text, "My::Widget->new"), text, {});
  for (const auto& item : items) EXPECT_TRUE(item.additional_edits.empty()) << item.label;
  // The bare package name is a module name, so here the first item does bring its one use line.
  const std::string plain = "My::Widget->";
  CompletionItems with_edit;
  add_method_completions(with_edit, arrow_context(plain, "My::Widget"), plain, {});
  ASSERT_FALSE(with_edit.empty());
  EXPECT_EQ(with_edit[0].additional_edits.size(), 1u);
}

// Each test starts with an empty workspace index. Files go in through index first, then complete
// runs the document's source and the workspace's source over it.
class WorkspaceMethods : public ::testing::Test {
protected:
  // The ASSERT leaves only this helper when it fails; the calling test goes on and fails in its
  // own checks.
  void index(std::string_view path, std::string_view text) {
    ASSERT_TRUE(workspace.index_file_with_generation("file:///w/" + std::string(path), text, 1).has_value());
  }
  CompletionItems complete(const std::string& text, std::string_view receiver, std::string package,
                           UsedModules used = {}) {
    const auto table = symbols_of(text);
    const auto context = arrow_context(text, receiver, std::move(package));
    CompletionItems items;
    // Both sources append to one list, the document's methods first. The workspace source
    // therefore runs with the document's names already in the list, and a name known to both keeps
    // the document's entry.
    add_method_completions(items, context, text, table.symbols);
    add_workspace_method_completions(items, context, text, nullptr, &workspace, used);
    return items;
  }
  workspace::WorkspaceIndex workspace;
};

TEST_F(WorkspaceMethods, StaticPackageAndChainedReceiver) {
  index("lib/My/Widget.pm", "package My::Widget;\nsub new { bless {}, shift }\nsub render { 1 }\n1;\n");
  const std::string text = "use My::Widget;\nMy::Widget->";
  const auto items = complete(text, "My::Widget", "main", {"My::Widget"});
  // new is a universal method and also a sub of My::Widget, yet it appears once.
  EXPECT_EQ(sorted(item_labels(items)), (std::vector<std::string>{"DOES", "VERSION", "can", "isa", "new", "render"}));
  const auto* render = find_item(items, "render");
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->sort_text, "2_render");
  EXPECT_EQ(render->detail, "method from My::Widget \u2014 receiver: static package");
  EXPECT_EQ(render->insert_text, "render()");
  // The document already has "use My::Widget", so nothing is left to add at the top.
  EXPECT_TRUE(render->additional_edits.empty());

  const std::string chained = "use My::Widget;\nMy::Widget->new->";
  const auto chain_items = complete(chained, "My::Widget->new", "main", {"My::Widget"});
  const auto* chain_render = find_item(chain_items, "render");
  ASSERT_NE(chain_render, nullptr);
  // What new returns is not known, so render is offered only because My::Widget is a used module.
  // Its key falls from 2_ to 6_, behind the methods of a known receiver.
  EXPECT_EQ(chain_render->sort_text, "6_render");
  EXPECT_EQ(chain_render->detail, "workspace method \u2014 receiver: unknown, low confidence (from My::Widget)");

  // Unknown receiver and nothing used: nothing from the workspace.
  const std::string unknown = "$x->";
  // The index still holds My::Widget at this point, but with no used module to go by its methods
  // stay out.
  EXPECT_EQ(find_item(complete(unknown, "$x", "main"), "render"), nullptr);
}

TEST_F(WorkspaceMethods, InheritedMethodThroughParent) {
  index("lib/My/Base.pm", "package My::Base;\nsub greet { 1 }\n1;\n");
  index("lib/My/Child.pm", "package My::Child;\nuse parent -norequire, 'My::Base';\nsub hello { 1 }\n1;\n");
  // The document stops inside an open sub, as it does while being typed, and $self must still
  // resolve to My::Child.
  const std::string text = "package My::Child;\nuse parent -norequire, 'My::Base';\nsub hello { 1 }\nsub x {\n  $self->";
  const auto items = complete(text, "$self", "My::Child");
  const auto* greet = find_item(items, "greet");
  ASSERT_NE(greet, nullptr);
  EXPECT_EQ(greet->detail, "inherited method from My::Base \u2014 receiver: self/this");
  // An inherited method sorts after the document's own (1_) and those of the receiver's package
  // (2_), and before those of an unknown receiver (6_).
  EXPECT_EQ(greet->sort_text, "4_greet");
  EXPECT_TRUE(greet->additional_edits.empty());
  // hello is in the document and in the indexed copy of My::Child; the entry found is the
  // document's.
  EXPECT_EQ(find_item(items, "hello")->sort_text, "1_hello");
}

// DESTROY, AUTOLOAD, CLONE and phase blocks are subs perl calls itself: a
// class declares them, nobody calls them after "->", from the document or
// the index.
TEST_F(WorkspaceMethods, SubsPerlCallsItselfAreNotOffered) {
  // DESTROY is declared in the index and in the document, CLONE and AUTOLOAD only here, CLONE_SKIP
  // and BEGIN only in the document, so both sources are tried.
  index("lib/My/Res.pm", "package My::Res;\nsub new { bless {}, shift }\nsub DESTROY { 1 }\nsub CLONE { 1 }\n"
                         "sub AUTOLOAD { 1 }\nsub close { 1 }\n1;\n");
  const std::string text = "package My::Res;\nsub DESTROY { 1 }\nsub CLONE_SKIP { 1 }\nBEGIN { 1 }\nsub own { 1 }\n"
                           "sub x {\n  $self->";
  const auto items = complete(text, "$self", "My::Res");
  for (const char* hook : {"DESTROY", "CLONE", "CLONE_SKIP", "AUTOLOAD", "BEGIN"}) EXPECT_EQ(find_item(items, hook), nullptr) << hook;
  // own comes from the document and close from the index, which shows that both sources did answer
  // and only the hooks were held back.
  EXPECT_NE(find_item(items, "own"), nullptr);
  EXPECT_NE(find_item(items, "close"), nullptr);
}

TEST_F(WorkspaceMethods, DynamicBlessOffersNothing) {
  index("lib/Foo.pm", "package Foo;\nsub run { 1 }\n1;\n");
  // The later assignment counts, and it blesses into a class held in a variable. Foo is passed as
  // a used module, yet run must not appear even as a low-confidence guess.
  const std::string text = "my $obj = Foo->new;\nmy $obj = bless {}, $class;\n$obj->";
  EXPECT_EQ(find_item(complete(text, "$obj", "main", {"Foo"}), "run"), nullptr);
  const std::string constructed = "my $obj = Foo->new;\n$obj->";
  // No used modules are passed, so the package is learned from the Foo->new assignment alone.
  const auto items = complete(constructed, "$obj", "main");
  const auto* run = find_item(items, "run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->detail, "method from Foo \u2014 receiver: constructor assignment");
}

} // namespace
} // namespace vandrel::ide::completion
