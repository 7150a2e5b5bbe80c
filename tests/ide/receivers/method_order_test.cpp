// The sub perl calls for `Class->method`: the owner along perl's method
// order, UNIVERSAL, AUTOLOAD, and `SUPER::` after the calling package. The
// hierarchies mirror classes whose orders perl gave with
// mro::get_linear_isa (see tests/lsp/conversations/fixtures/zoo).
#include "ide/receivers/method_order.hpp"

#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vandrel::ide::receivers {
namespace {

struct Hierarchy {
  std::map<std::string, ClassRelations, std::less<>> classes;
  std::set<std::pair<std::string, std::string>> subs;

  void add(const std::string& name, std::vector<std::string> parents, std::vector<std::string> methods,
           std::vector<std::string> roles = {}, bool c3 = false) {
    classes[name] = ClassRelations{std::move(parents), std::move(roles), c3};
    for (auto& m : methods) subs.emplace(name, std::move(m));
  }
  std::optional<MethodOwner> owner(std::string_view cls, std::string_view method, bool super = false) const {
    return find_method_owner(
        cls, method, super, {},
        [&](std::string_view c) -> std::optional<ClassRelations> {
          const auto it = classes.find(c);
          if (it == classes.end()) return std::nullopt;
          return it->second;
        },
        [&](const std::string& package, std::string_view name) {
          return subs.contains({package, std::string(name)});
        });
  }
};

std::string text(const std::optional<MethodOwner>& owner) {
  return owner ? owner->package + "::" + owner->name : "none";
}

// The class leads either order: a method it declares is its own before any
// parent's relations are read (an installed parent's file would be parsed
// for them); `SUPER::` starts after it, so reads them.
TEST(FindMethodOwner, OwnMethodReadsNoParents) {
  int asked = 0;
  const auto relations = [&](std::string_view c) -> std::optional<ClassRelations> {
    ++asked;
    if (c == "Dog") return ClassRelations{{"Animal"}, {}, false};
    return std::nullopt;
  };
  const auto declares = [](const std::string& package, std::string_view name) {
    return name == "speak" && (package == "Dog" || package == "Animal");
  };
  EXPECT_EQ(text(find_method_owner("Dog", "speak", false, {}, relations, declares)), "Dog::speak");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(text(find_method_owner("Dog", "speak", true, {}, relations, declares)), "Animal::speak");
  EXPECT_GT(asked, 0);
}

TEST(FindMethodOwner, FollowsPerlsOrder) {
  Hierarchy h;
  h.add("Animal", {}, {"new", "speak", "name", "describe"});
  h.add("Dog", {"Animal"}, {"new", "speak", "fetch"});
  h.add("Puppy", {"Dog"}, {"play"});
  h.add("Flyer", {"Animal"}, {});
  h.add("Swimmer", {"Animal"}, {"describe"});
  h.add("Duck", {"Flyer", "Swimmer"}, {}, {}, true); // Duck Flyer Swimmer Animal
  h.add("Goose", {"Flyer", "Swimmer"}, {});          // Goose Flyer Animal Swimmer
  h.add("Greets", {}, {"greet", "speak"});
  h.add("Keeper", {"Animal"}, {}, {"Greets"}); // a composed role before the parent
  h.add("Lazy", {"Animal"}, {"AUTOLOAD"});
  h.add("UNIVERSAL", {}, {"can", "isa"});
  struct Case {
    const char* cls;
    const char* method;
    bool super;
    const char* owner;
  };
  const Case cases[] = {
      {"Dog", "speak", false, "Dog::speak"},
      {"Dog", "name", false, "Animal::name"},
      {"Puppy", "speak", false, "Dog::speak"},
      {"Duck", "describe", false, "Swimmer::describe"},
      {"Goose", "describe", false, "Animal::describe"},
      {"Keeper", "greet", false, "Greets::greet"},
      {"Keeper", "speak", false, "Greets::speak"},
      {"Keeper", "can", false, "UNIVERSAL::can"},
      // AUTOLOAD only when nothing along the order (nor UNIVERSAL) has it.
      {"Lazy", "speak", false, "Animal::speak"},
      {"Lazy", "missing", false, "Lazy::AUTOLOAD"},
      // perl's own UNIVERSAL methods, undeclared here, come first; a
      // missing import is no call (perl -e 'package Foo; sub AUTOLOAD {
      // print "A\n" } package main; Foo->VERSION; Foo->import' prints nothing)
      {"Lazy", "VERSION", false, "UNIVERSAL::VERSION"},
      {"Lazy", "DOES", false, "UNIVERSAL::DOES"},
      {"Lazy", "import", false, "none"},
      {"Lazy", "unimport", false, "none"},
      {"Dog", "missing", false, "none"},
      // SUPER:: starts after the calling package and the roles it composes.
      {"Dog", "new", true, "Animal::new"},
      {"Puppy", "speak", true, "Dog::speak"},
      {"Keeper", "speak", true, "Animal::speak"},
      {"Animal", "new", true, "none"},
      {"Unknown", "new", false, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + "->" + c.method + (c.super ? " (SUPER)" : ""));
    EXPECT_EQ(text(h.owner(c.cls, c.method, c.super)), c.owner);
  }
}

TEST(FindMethodOwner, CyclesAndEmptyNamesEndQuietly) {
  Hierarchy h;
  h.add("A", {"B"}, {});
  h.add("B", {"A"}, {"m"});
  EXPECT_EQ(text(h.owner("A", "m")), "B::m");
  EXPECT_EQ(text(h.owner("A", "x")), "none");
  EXPECT_EQ(text(h.owner("", "m")), "none");
  EXPECT_EQ(text(h.owner("A", "")), "none");
}

// A class the workspace holds in its own module file, naming no parent,
// has none: that file is what perl loads, so the answer is final and no
// installed file of the name is read for it. Where the file spells an
// inheritance the index may not have read, or a script reopens the
// package, the index does not answer.
TEST(IndexedClassRelations, OwnModuleFileWithoutParentsIsFinal) {
  workspace::WorkspaceIndex index;
  const struct {
    const char* uri;
    const char* text;
    const char* package;
    std::optional<std::vector<std::string>> parents; // none: the index does not answer
  } cases[] = {
      {"file:///w/lib/My/Leaf.pm", "package My::Leaf;\nsub x { 1 }\n1;\n", "My::Leaf", std::vector<std::string>{}},
      {"file:///w/lib/My/Kid.pm", "package My::Kid;\nuse parent -norequire, 'My::Leaf';\n1;\n", "My::Kid",
       std::vector<std::string>{"My::Leaf"}},
      {"file:///w/bin/patch.pl", "package Other::Leaf;\nsub y { 1 }\n", "Other::Leaf", std::nullopt},
      {"file:///w/lib/My/Dyn.pm", "package My::Dyn;\nmy $os = 'Unix';\npush @{\"My::Dyn::ISA\"}, \"My::Dyn::$os\";\n1;\n",
       "My::Dyn", std::nullopt},
  };
  for (const auto& c : cases) ASSERT_TRUE(index.index_file_with_generation(c.uri, c.text, 0)) << c.uri;
  for (const auto& c : cases) {
    const auto found = indexed_class_relations(&index, c.package);
    ASSERT_EQ(found.has_value(), c.parents.has_value()) << c.package;
    if (found) {
      EXPECT_EQ(found->parents, *c.parents) << c.package;
    }
  }
  EXPECT_EQ(indexed_class_relations(&index, "Not::Here"), std::nullopt);
}

} // namespace
} // namespace vandrel::ide::receivers
