// After an arrow, exactly the methods perl resolves on the receiver's class:
// its own subs and those of its ancestors and roles in other files, the
// accessors `has` generates, UNIVERSAL's; never imported functions, phase
// blocks, a script's own subs or a `new` no class in the lineage has.
//
// The fixture is tests/ide/data/reachable/lib. The classic classes' method
// sets come from perl: for each package of
//   perl -Ilib -Mmro -MShape::Circle -e 'print "@{mro::get_linear_isa("Shape::Circle")}"'
// the subs defined in it and not imported into it
//   no strict "refs"; grep { defined &{"P::$_"} && B::svref_2object(\&{"P::$_"})->GV->STASH->NAME eq "P" } keys %P::
// and UNIVERSAL's (`DOES VERSION can isa`). Moose and Moo are not installed
// here, so the Zoo classes' sets were made by reading the Moose and Moo
// manuals: `is => 'ro'` makes a reader named after the attribute unless
// `reader` names it, `is => 'rw'` an accessor unless `accessor` (or both
// `reader` and `writer`) do, `is => 'bare'` nothing, Moo's `rwp` a reader and
// `_set_NAME`; `predicate`/`clearer`/`writer` name their methods; roles
// bring their methods and attributes; `new` comes from Moose::Object /
// Moo::Object (whose other methods come with the installed module, not
// from the workspace).
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"

#include "parser/parse.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"
#include "workspace/installed/installed_modules.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace vandrel::ide::completion {
namespace {

namespace fs = std::filesystem;

class ReceiverMethods : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    index_ = std::make_shared<workspace::WorkspaceIndex>();
    const fs::path root = fs::path(VANDREL_TEST_DATA) / "reachable";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      ASSERT_TRUE(index_->index_file_with_generation("file:///w/" + relative, test::read_file(entry.path()), 1)
                      .has_value());
    }
  }
  static void TearDownTestSuite() { index_.reset(); }

  // The labels offered with the cursor at the "|" of `marked`, else at its end.
  static std::set<std::string> methods(std::string text) {
    std::size_t cursor = text.find('|');
    if (cursor == std::string::npos) cursor = text.size();
    else text.erase(cursor, 1);
    const auto parsed = parser::parse(text);
    ProviderInputs inputs;
    inputs.workspace_index = index_;
    const auto provider = build_completion_provider(parsed.tree, text, std::move(inputs));
    const auto items = request::complete(provider, text, cursor, "file:///w/bin/doc.pl", CompletionCancelProbe());
    std::set<std::string> out;
    for (const auto& item : items) out.insert(item.label);
    return out;
  }

  static std::shared_ptr<workspace::WorkspaceIndex> index_;
};

std::shared_ptr<workspace::WorkspaceIndex> ReceiverMethods::index_;

using Names = std::set<std::string>;

Names with_universal(Names names) {
  names.insert({"DOES", "VERSION", "can", "isa"});
  return names;
}

TEST_F(ReceiverMethods, ClassicClassesAsPerlResolvesThem) {
  const std::string head = "use strict;\nuse warnings;\nuse lib 'lib';\nuse Shape::Circle;\nuse Shape::Square;\n"
                           "use Shape::Util;\nuse List::Util qw(first);\nBEGIN { 1 }\nsub script_helper { 1 }\n";
  struct Case {
    std::string typed;
    Names expected;
  };
  const Case cases[] = {
      // Shape::Circle Shape::Base Shape::Named; blessed, max and import are imported.
      {"my $c = Shape::Circle->new;\n$c->",
       with_universal({"_id", "area", "describe", "name", "new", "radius", "set_name", "unit"})},
      {"Shape::Circle->", with_universal({"_id", "area", "describe", "name", "new", "radius", "set_name", "unit"})},
      // @ISA assigned, the parent loaded by require.
      {"my $s = Shape::Square->new;\n$s->", with_universal({"_id", "area", "describe", "new", "side", "unit"})},
      // No constructor anywhere in its lineage: perl finds no `new` either.
      {"Shape::Util->", with_universal({"helper"})},
      // A class of the document itself, built on a workspace one; perl
      // (this text run with -Ilib) dies with `Can't locate object method
      // "new" via package "Local::Thing"`.
      {"package Local::Thing;\nuse parent -norequire, 'Shape::Util';\nBEGIN { 1 }\nsub mine { 1 }\npackage main;\n"
       "Local::Thing->",
       with_universal({"helper", "mine"})},
      // The typed method name narrows the class's names (UNIVERSAL's come
      // whole: the client filters them).
      {"my $c = Shape::Circle->new;\n$c->s", with_universal({"set_name"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(methods(head + c.typed), c.expected);
  }
}

TEST_F(ReceiverMethods, MooseAndMooAccessorsRolesAndParentsInOtherFiles) {
  // `meta`: `use Moose` installs it in each class (perl -MB:
  // B::svref_2object(Zoo::Person->can('meta'))->GV->STASH->NAME is Zoo::Person)
  const Names person{"clear_age", "describe", "get_age", "greet", "greeting", "has_age", "has_greeting",
                     "meta",      "name",     "new",     "set_age", "tags"};
  Names employee = person;
  employee.insert({"pay", "salary", "set_salary"});
  Names worker = employee;
  worker.insert({"shift_len", "work"});
  struct Case {
    std::string text;
    Names expected;
  };
  const Case cases[] = {
      // `age` has a reader of another name; `secret` is bare; ArrayRef, Int
      // and Str are imported type constraints; BEGIN is a phase block; the
      // `before` modifier defines nothing.
      {"use Zoo::Person;\nmy $p = Zoo::Person->new;\n$p->", with_universal(person)},
      // `extends` a class of another file; `salary` is rw with a writer: the
      // reader keeps the attribute's name.
      {"use Zoo::Employee;\nmy $e = Zoo::Employee->new;\n$e->", with_universal(employee)},
      // Moo: rwp gives `owner` and `_set_owner`, lazy a reader.
      {"use Zoo::Pet;\nmy $pet = Zoo::Pet->new;\n$pet->", with_universal({"_build_nick", "_set_owner", "new", "nick", "owner"})},
      // `$self` in a Moose class of the document, extending one in the workspace.
      {"package Local::Worker;\nuse Moose;\nuse Types::Standard qw(Int);\nextends 'Zoo::Employee';\n"
       "has shift_len => (is => 'ro', isa => Int);\nBEGIN { 1 }\nsub work {\n  my $self = shift;\n  $self->|\n}\n1;\n",
       with_universal(worker)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(methods(c.text), c.expected);
  }
}

// A class that picks its parent by what loads and binds subs through globs,
// as IO::Socket::SSL does. perl's method sets of this very workspace
// (`-Ilib`, Sock::SSL required, the subs of mro::get_linear_isa defined in
// each class): with Sock/IP.pm present `alias base_only blocking
// connect_ssl import ip_only` and UNIVERSAL's; without it `alias blocking
// connect_ssl import inet_only` and UNIVERSAL's.
TEST(ReceiverMethodChoices, ParentsChosenByWhatLoadsAndGlobBoundSubs) {
  const std::string ssl =
      "package Sock::SSL;\nour @ISA;\nBEGIN {\n  if (eval { require Sock::IP; 1 }) { @ISA = qw(Sock::IP) }\n"
      "  else { require Sock::INET; @ISA = qw(Sock::INET) }\n  *blocking = sub { 1 };\n}\n"
      "*alias = \\&connect_ssl;\nsub connect_ssl { 1 }\nsub import { @ISA = 'Sock::INET' if $_[1] }\n1;\n";
  for (const bool ip : {true, false}) {
    SCOPED_TRACE(ip ? "with Sock::IP" : "without Sock::IP");
    auto index = std::make_shared<workspace::WorkspaceIndex>();
    const auto add = [&](const std::string& path, const std::string& text) {
      ASSERT_TRUE(index->index_file_with_generation("file:///w/lib/" + path, text, 1).has_value());
    };
    add("Sock/SSL.pm", ssl);
    add("Sock/INET.pm", "package Sock::INET;\nsub inet_only { 1 }\n1;\n");
    add("Sock/Base.pm", "package Sock::Base;\nsub base_only { 1 }\n1;\n");
    if (ip) add("Sock/IP.pm", "package Sock::IP;\nour @ISA = ('Sock::Base');\nrequire Sock::Base;\nsub ip_only { 1 }\n1;\n");
    const std::string text = "use lib 'lib';\nuse Sock::SSL;\nSock::SSL->";
    const auto parsed = parser::parse(text);
    ProviderInputs inputs;
    inputs.workspace_index = index;
    const auto provider = build_completion_provider(parsed.tree, text, std::move(inputs));
    const auto items = request::complete(provider, text, text.size(), "file:///w/bin/doc.pl", CompletionCancelProbe());
    Names got;
    for (const auto& item : items) got.insert(item.label);
    EXPECT_EQ(got, with_universal(ip ? Names{"alias", "base_only", "blocking", "connect_ssl", "import", "ip_only"}
                                     : Names{"alias", "blocking", "connect_ssl", "import", "inet_only"}));
  }
}

// An installed class whose name a workspace package nests under: its
// methods still come from the installed file (perl -Iinst -MMy::Base
// offers `base_method` and UNIVERSAL's on My::Base; the workspace's
// My::Base::Nested declares nothing of My::Base).
TEST(ReceiverMethodChoices, InstalledClassBesideANestedWorkspacePackage) {
  const test_support::TempDir inst("vandrel-installed");
  inst.write("My/Base.pm", "package My::Base;\nsub base_method { 1 }\n1;\n");
  auto index = std::make_shared<workspace::WorkspaceIndex>();
  ASSERT_TRUE(index
                  ->index_file_with_generation("file:///w/lib/My/Base/Nested.pm",
                                               "package My::Base::Nested;\nsub nested { 1 }\n1;\n", 1)
                  .has_value());
  const std::string text = "use My::Base;\nMy::Base->";
  const auto parsed = parser::parse(text);
  ProviderInputs inputs;
  inputs.workspace_index = index;
  inputs.system_module_roots = {inst.path()};
  inputs.system_roots_enabled = true;
  inputs.installed_modules = std::make_shared<workspace::installed::InstalledModuleLibrary>();
  const auto provider = build_completion_provider(parsed.tree, text, std::move(inputs));
  const auto items = request::complete(provider, text, text.size(), "file:///w/bin/doc.pl", CompletionCancelProbe());
  Names got;
  for (const auto& item : items) got.insert(item.label);
  EXPECT_TRUE(got.contains("base_method"));
  EXPECT_FALSE(got.contains("nested"));
}

} // namespace
} // namespace vandrel::ide::completion
