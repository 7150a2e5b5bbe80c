// Go to definition on one file and its neighbours: same-file rules, method
// lookup along Perl's order, module files and imported names.
#include "ide/navigation/definition.hpp"
#include "ide/navigation/index_text.hpp"
#include "ide/navigation/mojolicious_routes.hpp"
#include "ide/navigation/quiet_text.hpp"
#include "ide/navigation/text_window.hpp"
#include "ide/navigation/xs_bootstrap.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/installed/installed_modules.hpp"
#include "navigation_test_support.hpp"
#include "support/temp_dir.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vandrel::ide::navigation {
namespace {

using nav_test::describe_all;
using nav_test::ParsedDoc;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> definition_at(const std::string& text, std::uint32_t line, std::uint32_t character,
                                       const NavigationServices& services = {}) {
  const ParsedDoc doc("file:///w/t.pl", text);
  const NavigationDocument input{doc.uri, doc.text, &doc.tree};
  return describe_all(find_definition_locations(input, doc.offset(line, character), services).locations, doc.uri);
}

// A definition request at (line, character) of `text` and the ranges it
// must answer with, in order.
struct DefinitionRow {
  const char* name;
  const char* text;
  std::uint32_t line, character;
  std::vector<std::string> expected;
};

TEST(NavigationDefinition, SameFileRows) {
  const std::vector<DefinitionRow> rows = {
      {"goto label far below", "goto DONE;\nprint 1;\nDONE: print 2;\n", 0, 6, {"2:0-2:4"}},
      {"goto label without declaration", "goto NOWHERE;\n", 0, 7, {}},
      {"lexical use", "my $x = 1;\nprint $x;\n", 1, 7, {"0:3-0:5"}},
      {"lexical in its own sub", "sub a { my $x; $x }\nsub b { my $x; $x }\n", 1, 16, {"1:11-1:13"}},
      {"sub in file", "sub foo { 1 }\nfoo();\n", 1, 1, {"0:4-0:7"}},
      {"qualified call", "package Foo;\nsub run { 1 }\npackage main;\nFoo::run();\n", 3, 6, {"1:4-1:7"}},
      {"main:: names the package-less file's sub", "sub go { 1 }\nmain::go();\n", 1, 7, {"0:4-0:6"}},
      {"package variable by its qualified name", "package Foo;\nour $x = 1;\npackage Bar;\nprint $Foo::x;\n", 3, 12,
       {"1:4-1:6"}},
      {"inside a body is not on the sub's name", "sub attr { ref $_[0] }\n", 0, 12, {}},
      {"exact class as package", "package Foo;\nsub _new_instance { 1 }\npackage Foobar;\nsub new { 1 }\npackage main;\nFoo->new;\n",
       5, 6, {}},
      // perl calls the method the variable holds (`other` here, never the
      // package's `sub method`): the word is the variable's.
      {"dynamic method name is its variable",
       "package Foo;\nsub method { 'wrong' }\nsub other { 'other' }\n"
       "sub run { my ($self) = @_; my $method = 'other'; $self->$method(); }\n",
       3, 57, {"3:30-3:37"}},
      // perl compiles no comment or POD: a sub named there is not called.
      {"sub named in a comment", "sub foo { 1 }\n# call foo() here\n", 1, 8, {}},
      {"sub named in POD", "sub foo { 1 }\n\n=head1 foo\n\n=cut\n", 2, 8, {}},
      {"capture as method name names no sub",
       "package Foo;\nsub method { 1 }\nsub cap { my $self = shift; 'method' =~ /(\\w+)/; $self->$1(); }\n", 2, 57, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(definition_at(row.text, row.line, row.character), row.expected) << row.name;
}

// A class's method in the file is found however the file spells the class;
// a class written only as the caller of the method declares nothing here.
TEST(NavigationDefinition, ClassMethodsWhereverTheFileNamesTheClass) {
  const std::vector<DefinitionRow> rows = {
      {"package statement", "package Dh;\nsub new { 1 }\npackage main;\nDh->new;\n", 3, 4, {"1:4-1:7"}},
      {"package block", "package Dh { sub new { 1 } }\nDh->new;\n", 1, 4, {"0:17-0:20"}},
      {"main written only as the caller", "sub new { 1 }\nmain->new;\n", 1, 6, {"0:4-0:7"}},
      {"only calls", "Dh->new;\nDh->new(1);\n", 1, 4, {}},
      {"a longer name beside the calls", "package Dh::More;\nsub new { 1 }\npackage main;\nDh->new;\n", 3, 4, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(definition_at(row.text, row.line, row.character), row.expected) << row.name;
}

// `sub Dh::new` declares Dh's sub wherever it stands (perl -e 'sub Dh::new
// { "dh" } print Dh->new' prints dh, also under `package Other`, which gets
// no `new`). The answer is the sub's own name, as for `sub new` in
// `package Dh`.
TEST(NavigationDefinition, SubsDeclaredUnderAQualifiedName) {
  const std::vector<DefinitionRow> rows = {
      {"method call", "sub Dh::new { 1 }\nDh->new;\n", 1, 4, {"0:8-0:11"}},
      {"function call", "sub Dh::new { 1 }\nDh::new();\n", 1, 5, {"0:8-0:11"}},
      {"declared under another package", "package Other;\nsub Dh::new { 1 }\npackage main;\nDh->new;\n", 3, 4,
       {"1:8-1:11"}},
      {"inherited by a subclass", "package Kid;\nour @ISA = ('Dh');\npackage main;\nsub Dh::new { 1 }\nKid->new;\n", 4, 6,
       {"3:8-3:11"}},
      {"the enclosing package gets nothing", "package Dh;\nsub Other::new { 1 }\npackage main;\nDh->new;\n", 3, 4, {}},
      {"a longer class is another package", "sub Dh::More::new { 1 }\nDh->new;\n", 1, 4, {}},
      {"a shorter class is another package", "sub Dh::new { 1 }\nDh::More->new;\n", 1, 11, {}},
      // `\&Dh::new` is a reference to the same sub (Deparse: `\&Dh::new`).
      {"code reference", "package Dh;\nsub Dh::new { 1 }\npackage main;\nmy $r = \\&Dh::new;\n", 3, 14, {"1:8-1:11"}},
      {"call through &", "sub Dh::new { 1 }\n&Dh::new();\n", 1, 6, {"0:8-0:11"}},
      // `sub ::top` is main's `top` wherever it stands (Deparse: `sub top`
      // in package main; `top();` for each call below).
      {"sub ::top, bare call", "sub ::top { 1 }\ntop();\n", 1, 1, {"0:6-0:9"}},
      {"sub ::top, ::top call", "sub ::top { 1 }\n::top();\n", 1, 3, {"0:6-0:9"}},
      {"sub ::top, main::top call", "sub ::top { 1 }\nmain::top();\n", 1, 7, {"0:6-0:9"}},
      {"sub ::top declared in another package", "package Other;\nsub ::top { 1 }\npackage main;\ntop();\n", 3, 1,
       {"1:6-1:9"}},
      {"sub ::top is no sub of the package around it", "package Other;\nsub ::top { 1 }\ntop();\n", 2, 1, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(definition_at(row.text, row.line, row.character), row.expected) << row.name;
}

// Expected lines come from `perl -Mmro -e 'print join ",", @{mro::get_linear_isa("D")}'`
// over the same packages: D,B,A,C depth first (A's m); D,B,C,A under c3 (C's).
constexpr const char* kDiamond = "package A;\nsub m { 'A' }\n"  // m at line 1
                                 "package C;\nour @ISA = ('A'); sub m { 'C' }\n"  // m at line 3
                                 "package B;\nour @ISA = ('A');\n"
                                 "package D;\n%s"
                                 "our @ISA = ('B', 'C');\n"
                                 "package main;\nD->m;\n";

std::string diamond(bool c3) {
  std::string text = kDiamond;
  text.replace(text.find("%s"), 2, c3 ? "use mro 'c3';\n" : "");
  return text;
}

TEST(NavigationDefinition, DiamondFollowsPerlsOrder) {
  const std::string dfs = diamond(false);
  EXPECT_THAT(definition_at(dfs, 9, 3), ElementsAre("1:4-1:5"));
  const std::string c3 = diamond(true);
  EXPECT_THAT(definition_at(c3, 10, 3), ElementsAre("3:22-3:23"));
}

TEST(NavigationDefinition, ClassModelRows) {
  const std::vector<DefinitionRow> rows = {
      {"use parent", "package Base;\nsub hello { 1 }\npackage Kid;\nuse parent -norequire, 'Base';\npackage main;\nKid->hello;\n",
       5, 6, {"1:4-1:9"}},
      {"use base", "package Base;\nsub hello { 1 }\npackage Kid;\nuse base 'Base';\npackage main;\nKid->hello;\n", 5, 6,
       {"1:4-1:9"}},
      {"our @ISA and $self", "package Base;\nsub hello { 1 }\npackage Kid;\nour @ISA = ('Base');\nsub go { my $self = shift; $self->hello }\n",
       4, 36, {"1:4-1:9"}},
      {"Moose extends", "package Base;\nuse Moose;\nsub hello { 1 }\npackage Kid;\nuse Moose;\nextends 'Base';\npackage main;\nKid->hello;\n",
       7, 6, {"2:4-2:9"}},
      {"Moo role before parent",
       "package R;\nuse Moo::Role;\nsub hello { 'role' }\npackage Base;\nuse Moo;\nsub hello { 'base' }\n"
       "package Kid;\nuse Moo;\nextends 'Base';\nwith 'R';\npackage main;\nKid->hello;\n",
       11, 6, {"2:4-2:9"}},
      {"AUTOLOAD only after the whole order",
       "package A;\nsub m { 1 }\npackage D;\nour @ISA = ('A');\nsub AUTOLOAD { 1 }\npackage main;\nD->m;\n", 6, 3,
       {"1:4-1:5"}},
      {"AUTOLOAD when nothing defines it",
       "package A;\nsub AUTOLOAD { 1 }\npackage D;\nour @ISA = ('A');\npackage main;\nD->zap;\n", 5, 4, {"1:4-1:12"}},
      // perl: Kid->can('b') is the accessor Mojo::Base made for Base's `has`
      {"Mojo::Base has in a parent",
       "package Base;\nuse Mojo::Base -base;\nhas 'name';\nhas [qw(a b)] => sub { 1 };\npackage Kid;\n"
       "use Mojo::Base 'Base';\nsub go { my $self = shift; $self->b }\n",
       6, 34, {"3:0-3:26"}},
      {"SUPER:: skips the class itself",
       "package A;\nsub m { 1 }\npackage B;\nour @ISA = ('A');\nsub m { my $s = shift; $s->SUPER::m }\n", 4, 34,
       {"1:4-1:5"}},
  };
  for (const auto& row : rows) EXPECT_EQ(definition_at(row.text, row.line, row.character), row.expected) << row.name;
}

TEST(NavigationDefinition, ModuleFilesAndImports) {
  test_support::TempDir dir("nav-def");
  dir.write("lib/Foo/Bar.pm", "package Foo::Bar;\n1;\n");
  dir.write("lib/My/Util.pm",
            "package My::Util;\nuse Exporter 'import';\nour @EXPORT_OK = ('trim');\nour $VERSION = '1.0';\nsub trim { 1 }\n1;\n");
  dir.write("lib/My/XS.pm", "package My::XS;\nrequire XSLoader;\nXSLoader::load();\n1;\n");
  NavigationServices services;
  services.resolve_module_uri = [&](std::string_view module, std::size_t) -> std::optional<std::string> {
    std::string rel = "lib/" + std::string(module) + ".pm";
    for (std::size_t at = rel.find("::"); at != std::string::npos; at = rel.find("::")) rel.replace(at, 2, "/");
    if (!std::filesystem::exists(dir / rel)) return std::nullopt;
    return "file://" + (dir / rel).string();
  };
  const std::string root = "file://" + dir.str();
  EXPECT_THAT(definition_at("use Foo::Bar;\n", 0, 6, services), ElementsAre(root + "/lib/Foo/Bar.pm@0:0-0:0"));
  EXPECT_THAT(definition_at("use Not::There;\nfoo();\n", 0, 6, services), IsEmpty());
  EXPECT_THAT(definition_at("use My::Util qw(trim);\ntrim();\n", 1, 1, services),
              ElementsAre(root + "/lib/My/Util.pm@4:4-4:8"));
  // Exporter reads `&trim` as `trim`, and a version before the list leaves
  // the list as it is: perl -Ilib -MB -e 'use My::Util 0.5 qw(&trim);
  // print B::svref_2object(\&main::trim)->START->line' prints 5.
  const DefinitionRow imports[] = {
      {"ampersand", "use My::Util qw(&trim);\ntrim();\n", 1, 1, {root + "/lib/My/Util.pm@4:4-4:8"}},
      {"version first", "use My::Util 0.5 qw(\n  trim );\ntrim();\n", 2, 1, {root + "/lib/My/Util.pm@4:4-4:8"}},
  };
  for (const auto& row : imports) EXPECT_EQ(definition_at(row.text, row.line, row.character, services), row.expected) << row.name;
  // `fast` has no Perl definition (XS): the answer is the `package` line
  // of the module that provides it.
  EXPECT_THAT(definition_at("use My::XS qw(fast);\nfast();\n", 1, 1, services),
              ElementsAre(root + "/lib/My/XS.pm@0:8-0:14"));
  EXPECT_THAT(definition_at("Foo::Bar->new;\n", 0, 2, services), ElementsAre(root + "/lib/Foo/Bar.pm@0:0-0:0"));

  // A method in a chain names no module, even one called `parent`.
  dir.write("lib/parent.pm", "package parent;\n1;\n");
  EXPECT_THAT(definition_at("package Chain;\nsub parent { 1 }\nsub up { my $self = shift; $self->parent->x }\n", 2, 35,
                            services),
              ElementsAre("1:4-1:10"));
  // A qualified call is the named package's sub (perl never calls the
  // caller's same-named one), its definition rather than a forward
  // declaration before it.
  dir.write("lib/Fwd.pm", "package Fwd;\nsub Configure(@);\nsub other { 1 }\nsub Configure (@) { 1 }\n1;\n");
  auto library = std::make_shared<workspace::installed::InstalledModuleLibrary>();
  services.installed = std::make_shared<workspace::installed::InstalledClasses>(
      library, [&](std::string_view module) -> std::optional<std::filesystem::path> {
        const auto uri = services.resolve_module_uri(module, 0);
        if (!uri) return std::nullopt;
        return std::filesystem::path(uri->substr(7));
      });
  EXPECT_THAT(definition_at("use Fwd ();\nsub Configure { 1 }\nFwd::Configure();\n", 2, 6, services),
              ElementsAre(root + "/lib/Fwd.pm@3:4-3:13"));
  // A glob given an imported sub holds the exporter's sub, in a module read
  // as installed (HTML::FormFu::Processor's `*field = \&parent`):
  // perl -Ilib -MB -e 'use My::Proc; $c = B::svref_2object(My::Proc->can("field"));
  // print $c->FILE, ":", $c->START->line' prints lib/My/Util.pm:5, `sub trim`.
  dir.write("lib/My/Proc.pm", "package My::Proc;\nuse My::Util qw(\n  trim );\n*field = \\&trim;\n1;\n");
  EXPECT_THAT(definition_at("use My::Proc;\nMy::Proc->field;\n", 1, 12, services),
              ElementsAre(root + "/lib/My/Util.pm@4:4-4:8"));

  // Digest::MD5's shape: perl -MB -MDigest::MD5 -e 'print B::svref_2object(Digest::MD5->can("new"))->XSUB'
  // prints 1: `new` is XS of the class itself, past the parent's `sub new;`
  // (declared, never defined); what no Perl text declares in a class that
  // loads no XS is nothing.
  dir.write("lib/My/Base.pm", "package My::Base;\nsub new;\nsub reset { 1 }\n1;\n");
  dir.write("lib/My/Digest.pm", "package My::Digest;\nour @ISA = ('My::Base');\nrequire XSLoader;\nXSLoader::load();\n1;\n");
  dir.write("lib/My/Plain.pm", "package My::Plain;\nsub x { 1 }\n1;\n");
  const DefinitionRow rows[] = {
      {"XS constructor", "use My::Digest;\nMy::Digest->new;\n", 1, 13, {root + "/lib/My/Digest.pm@0:8-0:18"}},
      {"inherited Perl sub", "use My::Digest;\nMy::Digest->reset;\n", 1, 13, {root + "/lib/My/Base.pm@2:4-2:9"}},
      {"no XS, no sub", "use My::Plain;\nMy::Plain->new;\n", 1, 12, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(definition_at(row.text, row.line, row.character, services), row.expected) << row.name;

  // Encode.pm's shape: its own `decode` is XS, and a `sub decode` of a
  // package declared inside a block below is another package's
  // (B::svref_2object(\&Encode::decode)->XSUB is 1); `sub My::Enc::encode`
  // there is the package's own.
  dir.write("lib/My/Enc.pm", "package My::Enc;\nrequire XSLoader;\nXSLoader::load();\nif ($ENV{X}) {\n"
                             "  package My::Enc::Other;\n  sub decode { 1 }\n  sub My::Enc::encode { 2 }\n}\n1;\n");
  EXPECT_THAT(definition_at("use My::Enc ();\nMy::Enc::decode(1);\n", 1, 10, services),
              ElementsAre(root + "/lib/My/Enc.pm@0:8-0:15"));
  EXPECT_THAT(definition_at("use My::Enc ();\nMy::Enc::encode(1);\n", 1, 10, services),
              ElementsAre(root + "/lib/My/Enc.pm@6:15-6:21"));
}

// Debian's Mojolicious 9.31 `Mojo/DOM.pm`, modules resolved on the system's
// include path.
TEST(NavigationDefinition, MojoDom) {
  const std::filesystem::path dom = "/usr/share/perl5/Mojo/DOM.pm";
  std::ifstream in(dom, std::ios::binary);
  if (!in) GTEST_SKIP() << "Mojo/DOM.pm is not installed";
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const ParsedDoc doc("file://" + dom.string(), buffer.str());
  if (doc.text.find("sub _nodes") == std::string::npos) GTEST_SKIP() << "another Mojolicious";
  NavigationServices services;
  services.resolve_module_uri = [](std::string_view module, std::size_t) -> std::optional<std::string> {
    std::string rel(module);
    for (std::size_t at = rel.find("::"); at != std::string::npos; at = rel.find("::")) rel.replace(at, 2, "/");
    rel += ".pm";
    for (const char* dir : {"/usr/share/perl5", "/usr/lib/x86_64-linux-gnu/perl/5.36", "/usr/share/perl/5.36"})
      if (std::filesystem::exists(std::filesystem::path(dir) / rel)) return "file://" + (std::filesystem::path(dir) / rel).string();
    return std::nullopt;
  };
  const NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const auto at = [&](std::uint32_t line, std::uint32_t character) {
    return describe_all(find_definition_locations(input, doc.offset(line, character), services).locations, doc.uri);
  };
  EXPECT_THAT(at(59, 55), ElementsAre("271:4-271:10"));
  EXPECT_THAT(at(34, 22), ElementsAre("172:4-172:8"));
  EXPECT_THAT(at(11, 6), ElementsAre("file:///usr/share/perl5/Mojo/Collection.pm@0:0-0:0"));
  if (std::filesystem::exists("/usr/lib/x86_64-linux-gnu/perl/5.36/Storable.pm")) {
    // `dclone` is XS (B::svref_2object(\&Storable::dclone)->XSUB): its
    // module's `package Storable;` line (13, 1-based).
    EXPECT_THAT(at(289, 15), ElementsAre("file:///usr/lib/x86_64-linux-gnu/perl/5.36/Storable.pm@12:8-12:16"));
  }
}

TEST(NavigationDefinition, MasonBlocksAndComponents) {
  test_support::TempDir dir("nav-mason");
  dir.write("site/header.mas", "<h1/>\n");
  dir.write("site/pages/nav.mason", "<nav/>\n");
  const std::string page = (dir / "site/pages/index.mas").string();
  const std::string text = "<%method render>\nx\n</%method>\n<& render, x => 1 &>\n<& header &>\n<& nav.html &>\n"
                           "<&| wrapper &>x</&>\n<& /header.mas &>\n\xC3\xA9 <%method go>\n";
  dir.write("site/pages/index.mas", text);
  const auto at = [&](std::uint32_t line, std::uint32_t character) {
    const ParsedDoc doc("file://" + page, text);
    return describe_all(find_definition_locations({doc.uri, doc.text, &doc.tree}, doc.offset(line, character), {}).locations,
                        doc.uri);
  };
  const std::string site = "file://" + (dir / "site").string();
  EXPECT_THAT(at(0, 10), ElementsAre("0:9-0:15"));
  EXPECT_THAT(at(0, 2), IsEmpty());
  EXPECT_THAT(at(3, 4), ElementsAre("0:9-0:15"));
  EXPECT_THAT(at(4, 4), ElementsAre(site + "/header.mas@0:0-0:0"));
  EXPECT_THAT(at(5, 4), ElementsAre(site + "/pages/nav.mason@0:0-0:0"));
  EXPECT_THAT(at(6, 5), IsEmpty());
  EXPECT_THAT(at(7, 4), ElementsAre(site + "/header.mas@0:0-0:0"));
  // After `é`: columns in UTF-16 units.
  EXPECT_THAT(at(8, 12), ElementsAre("8:11-8:13"));
}

TEST(NavigationDefinition, MojoliciousRoutes) {
  EXPECT_EQ(mojolicious_controller_segments("user_admin"), "UserAdmin");
  for (const char* c : {"admin-users", "admin/users", "Admin::Users", " 'admin/users' "})
    EXPECT_EQ(mojolicious_controller_segments(c), "Admin::Users") << c;
  EXPECT_EQ(mojolicious_controller_segments("fooBar"), "FooBar");

  workspace::WorkspaceIndex index;
  ASSERT_TRUE(index
                  .index_file_with_generation("file:///w/lib/MyApp/Controller/Example.pm",
                                              "package MyApp::Controller::Example;\nsub welcome { 1 }\n1;\n", 1)
                  .has_value());
  NavigationServices services;
  services.index = &index;
  const std::string target = "file:///w/lib/MyApp/Controller/Example.pm@1:4-1:11";
  struct Row {
    const char* text;
    std::uint32_t line, character;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"package MyApp;\n$r->get('/')->to('example#welcome');\n", 1, 26, {target}},
      {"package MyApp;\n$r->get('/')->to('example#welcome');\n", 1, 18, {target}},
      {"package MyApp::App;\n$r->get('/')->to('example#welcome');\n", 1, 26, {target}},
      {"package MyApp;\n$r->to(action => 'welcome', controller => 'example');\n", 1, 20, {target}},
      {"package MyApp;\n$r->to(controller => 'example', action => 'welcome');\n", 1, 24, {target}},
      {"package MyApp;\n$r->get('/')->to('example#welcome');\n", 1, 25, {}}, // on `#`
      {"package Other;\n$r->get('/')->to('example#welcome');\n", 1, 26, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(definition_at(row.text, row.line, row.character, services), row.expected) << row.text;
}

TEST(NavigationDefinition, XsLoaderCalls) {
  struct Row {
    const char* window;
    std::size_t cursor;
    std::optional<std::string> module;
  };
  const std::vector<Row> rows = {
      {"XSLoader::load('Foo::Bar', $VERSION);", 17, "Foo::Bar"},
      {"XSLoader::load('Foo::Bar', $VERSION);", 3, "Foo::Bar"},
      {"XSLoader::load(__PACKAGE__);", 3, "Cur::Pkg"},
      {"XSLoader::load();", 3, std::nullopt},
      {"XSLoader::load($name);", 3, std::nullopt},
      {"DynaLoader::bootstrap Foo'Bar;", 24, "Foo::Bar"},
      {"bootstrap Foo::Bar $VERSION;", 2, "Foo::Bar"},
      {"bootstrap(Foo);", 2, std::nullopt},
      {"bootstrap lower;", 2, std::nullopt},
      {"__PACKAGE__::bootstrap;", 2, "main"},
  };
  for (const auto& row : rows) EXPECT_EQ(recognise_xs_bootstrap(row.window, row.cursor, "Cur::Pkg"), row.module) << row.window;

  test_support::TempDir dir("nav-xs");
  dir.write("lib/Foo/Bar.pm", "package Foo::Bar;\nrequire XSLoader;\nXSLoader::load('Foo::Bar');\n1;\n");
  dir.write("lib/Foo/Bar.xs", "#include \"EXTERN.h\"\n/* \xF0\x9F\x98\x80 */ boot_Foo__Bar(aTHX)\n");
  NavigationServices services;
  services.resolve_module_uri = [&](std::string_view module, std::size_t) -> std::optional<std::string> {
    if (module != "Foo::Bar") return std::nullopt;
    return "file://" + (dir / "lib/Foo/Bar.pm").string();
  };
  const std::string xs = "file://" + (dir / "lib/Foo/Bar.xs").string();
  EXPECT_THAT(definition_at("XSLoader::load('Foo::Bar');\n", 0, 18, services), ElementsAre(xs + "@1:9-1:22"));

  const ParsedDoc doc("file:///w/t.pl", "use strict;\n");
  const auto answer = find_definition_locations({doc.uri, doc.text, &doc.tree}, doc.offset(0, 5), services);
  EXPECT_THAT(answer.locations, IsEmpty());
  EXPECT_EQ(answer.core_module_without_file, "strict");
  EXPECT_FALSE(is_core_perl_module("strict::x"));
}

TEST(NavigationQuietText, CommentsPodAndDataHoldNoCode) {
  struct Row {
    const char* name;
    const char* text;
    const char* at; // the cursor: the first occurrence of this text
    bool quiet;
  };
  const std::vector<Row> rows = {
      {"comment line", "sub foo { 1 }\n# call foo() here\nfoo();\n", "foo() here", true},
      {"comment's last word", "my $x = 1; # see done\n", "\n", true},
      {"code before a comment", "my $x = 1; # see x\n", "x =", false},
      {"hash in a string", "my $s = 'a # b';\nprint $s;\n", "b'", false},
      {"hash in a regex", "my $ok = $s =~ /x#y/;\n", "y/", false},
      {"comment inside a sub", "sub f {\n  # fix f\n  return 1;\n}\n", "f\n", true},
      {"code inside a sub", "sub f {\n  # fix f\n  return 1;\n}\n", "return", false},
      {"POD", "sub foo { 1 }\n\n=head1 foo\n\n=cut\n\nfoo();\n", "foo\n\n=cut", true},
      {"code after POD", "sub foo { 1 }\n\n=head1 foo\n\n=cut\n\nfoo();\n", "foo();", false},
      {"POD after __END__", "print 1;\n__END__\n\n=head1 foo bar\n\n=cut\n", "bar", true},
      {"code after __END__ and POD", "1;\n__END__\n\n=item m\n\n=cut\nsub m { $self->n() }\n", "n()", false},
      {"comment after __END__", "1;\n__END__\n# see bar\n", "bar", true},
      {"heredoc body", "print <<EOT;\n# not a comment\nEOT\n", "not", false},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const std::size_t at = doc.text.find(row.at);
    ASSERT_NE(at, std::string::npos) << row.name;
    EXPECT_EQ(in_quiet_text(doc.text, &doc.tree, at), row.quiet) << row.name;
    EXPECT_EQ(in_quiet_text(doc.text, nullptr, at), row.quiet) << row.name << " (no tree)";
  }
}

// The caller's parts of the tree (its table, imports and class models, as
// a background build makes them) are asked for only by the steps that read
// them, and a wait for their build only by a step that reads the table or
// the receiver types: a builtin, a module line or a capture variable asks
// for no wait. The answers are the ones the chain gives with no parts.
TEST(NavigationDefinition, KeptPartsAreWaitedForOnlyWhereRead) {
  struct Row {
    const char* name;
    const char* text;
    std::uint32_t line, character;
    bool waits;
  };
  const std::vector<Row> rows = {
      {"builtin", "my $x;\nprint defined($x);\n", 1, 8, false},
      {"module line", "use Foo::Bar;\n", 0, 6, false},
      {"capture variable", "'ab' =~ /(a)/;\nprint $1;\n", 1, 7, false},
      {"word in a comment", "sub foo { 1 }\n# call foo() here\n", 1, 8, false},
      {"word in POD", "sub foo { 1 }\n\n=head1 foo\n\n=cut\n\nfoo();\n", 2, 8, false},
      {"capture variable in a method name", "sub m { my $self = shift; $self->$1() }\n", 0, 35, false},
      // The declaration provider reads the tree alone; the table is read
      // after it finds nothing.
      {"same-file sub", "sub foo { 1 }\nfoo();\n", 1, 1, false},
      {"lexical", "my $x = 1;\nprint $x;\n", 1, 7, false},
      {"undeclared global", "$main::y = 1;\nprint $y;\n", 1, 7, true},
      {"method of a class in the file",
       "package Base;\nsub hello { 1 }\npackage Kid;\nour @ISA = ('Base');\nsub go { my $self = shift; $self->hello }\n",
       4, 36, true},
      // A receiver ending in a bracket has no class the ladder can name:
      // nothing answers, and the file's types are not inferred for it.
      {"method of an element", "package Base;\nsub hello { 1 }\npackage Kid;\nour @ISA = ('Base');\nsub go { $_[0]->hello }\n",
       4, 17, false},
      {"method of a call's result",
       "package Base;\nsub hello { 1 }\npackage Kid;\nour @ISA = ('Base');\nsub go { Kid::make()->hello }\n", 4, 23, false},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const semantic::SymbolTable table = semantic::extract_symbols(doc.text, doc.tree);
    const semantic::ImportTable imports(doc.tree);
    const auto models = semantic::classes::ClassModelBuilder().build(doc.tree);
    std::vector<bool> asked;
    NavigationDocument input{doc.uri, doc.text, &doc.tree};
    input.kept_parts = [&](bool wait) {
      asked.push_back(wait);
      return KeptTreeParts{&table, &imports, [&models] { return &models; }};
    };
    NavigationServices services;
    bool types_asked = false;
    services.receiver_types_source = [&]() -> const semantic::types::TypeEnvironment* {
      types_asked = true;
      return nullptr;
    };
    const auto kept = describe_all(find_definition_locations(input, doc.offset(row.line, row.character), services).locations,
                                   doc.uri);
    EXPECT_EQ(kept, definition_at(row.text, row.line, row.character)) << row.name;
    const bool waited = types_asked || std::find(asked.begin(), asked.end(), true) != asked.end();
    EXPECT_EQ(waited, row.waits) << row.name;
  }
}

// `$_[0]->hello` and `make()->hello` call whatever class the value has at
// run time (perl -MO=Deparse,-p keeps `$_[0]->hello`, a method call with no
// class named): no sub answers, not even the one same-named method here.
TEST(NavigationDefinition, MethodOfABracketedReceiverAnswersNothing) {
  const std::string text =
      "package Base;\nsub hello { 1 }\npackage Kid;\nour @ISA = ('Base');\nsub go { $_[0]->hello; $h{k}->hello; "
      "make()->hello; my $self = shift; $self->hello }\n";
  EXPECT_THAT(definition_at(text, 4, 17), IsEmpty());
  EXPECT_THAT(definition_at(text, 4, 31), IsEmpty());
  EXPECT_THAT(definition_at(text, 4, 46), IsEmpty());
  // The same method on `$self` in Kid is Base's.
  EXPECT_THAT(definition_at(text, 4, 78), ElementsAre("1:4-1:9"));
}

TEST(NavigationDefinition, CancelledRequestFindsNothing) {
  std::atomic<bool> cancelled{true};
  NavigationServices services;
  services.cancelled = &cancelled;
  EXPECT_THAT(definition_at("sub foo { 1 }\nfoo();\n", 1, 1, services), IsEmpty());
}

TEST(NavigationTextWindow, WindowKeepsWholeCharacters) {
  const std::string text = std::string(49, ' ') + "\xC3\xA9" + std::string(60, 'b');
  const auto w = get_text_window_around_offset(text, 100);
  EXPECT_EQ(w.start, 49u);
  // a name the window's edge would cut is read whole
  const std::string named = "my $x = " + std::string(60, 'a') + "::Tail->new;";
  EXPECT_EQ(get_text_window_around_offset(named, named.size() - 5).start, 8u);
  EXPECT_EQ(w.text.substr(0, 2), "\xC3\xA9");
  EXPECT_EQ(w.start + w.cursor, 100u);
  EXPECT_EQ(get_text_window_around_offset("ab", 99).cursor, 2u);
}

TEST(NavigationTextWindow, SubroutineSearchSkipsCommentsAndOtherNames) {
  const std::string text = "# sub trim { }\nmy $x = 'sub trim';\nsub trimmed { }\nsub My::trim { }\n";
  const auto found = find_subroutine_definition(text, "trim");
  ASSERT_TRUE(found);
  EXPECT_EQ(text.substr(found->first, found->second - found->first), "trim");
  EXPECT_EQ(found->first, text.find("My::trim") + 4);
}

// The live-fact cut-over: one exact, high-confidence candidate from the
// index's facts answers (classification live_exact); two definitions of the
// name are ambiguous and leave the answer to the declaration provider.
TEST(NavigationDefinition, LiveFactCutover) {
  struct Row {
    const char* name;
    std::string text;
    std::uint32_t line, character;
    DefinitionSource source;
    const char* classification;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"one sub", "package Foo;\nsub run { 1 }\nrun();\n", 2, 1, DefinitionSource::LiveFact, "live_exact", {"1:4-1:7"}},
      {"defined twice", "package Foo;\nsub run { 1 }\nsub run { 2 }\nrun();\n", 3, 1, DefinitionSource::Declaration,
       "legacy_fallback", {"2:4-2:7"}},
  };
  for (const auto& row : rows) {
    const test::IndexedWorkspace ws(test::FileBlocks::of({{"lib/Foo.pm", row.text}}));
    ASSERT_TRUE(ws.indexed());
    NavigationServices services;
    services.index = &ws.index();
    const auto answer =
        find_definition_locations({ws.uri(0), ws.text(0), &ws.tree(0)}, ws.offset(0, row.line, row.character), services);
    EXPECT_EQ(answer.source, row.source) << row.name;
    EXPECT_EQ(describe_all(answer.locations, ws.uri(0)), row.expected) << row.name;
    ASSERT_TRUE(answer.cutover) << row.name;
    EXPECT_EQ(classification_text(answer.cutover->classification), row.classification) << row.name;
    EXPECT_EQ(answer.cutover->symbol, "Foo::run") << row.name;
  }
}

// The package lines read once answer at every offset as the scan up to it
// does: a `package` only at a line's start, after blanks, named.
TEST(NavigationTextWindow, PackageLinesAgreeWithTheScanAtEveryOffset) {
  for (const std::string& text : {std::string("package A;\nsub a {}\n  package B::C;\nx();\n# package D;\npackage\n"),
                                 std::string("my $package = 1;\n\tpackage E { 1 }\npackagef;\n"), std::string("")}) {
    const PackageLines lines(text);
    for (std::size_t offset = 0; offset <= text.size() + 1; ++offset)
      EXPECT_EQ(lines.package_before(offset), package_before(text, offset)) << offset << " in " << text;
  }
  EXPECT_EQ(package_before("package A;\n  package B::C;\nx", 28), "B::C");
}

// A bare call's module through `use Module;` and its @EXPORT; a list, even
// an empty one, or @EXPORT_OK alone imports nothing by default.
TEST(NavigationTextWindow, DefaultExportSources) {
  const std::string exporter = "package L;\nour @EXPORT = qw(warn_user);\nour @EXPORT_OK = qw(debug_user);\n1;\n";
  const auto modules = [&](std::string_view module) -> std::optional<std::string> {
    if (module == "L") return exporter;
    return std::nullopt;
  };
  EXPECT_EQ(default_export_source("use L;\nwarn_user();\n", "warn_user", modules), "L");
  EXPECT_EQ(default_export_source("use L 1.2;\n", "warn_user", modules), "L");
  EXPECT_EQ(default_export_source("use L;\n", "debug_user", modules), std::nullopt);
  EXPECT_EQ(default_export_source("use L ();\n", "warn_user", modules), std::nullopt);
  EXPECT_EQ(default_export_source("use L qw(other);\n", "warn_user", modules), std::nullopt);
  EXPECT_EQ(default_export_source("# use L;\n", "warn_user", modules), std::nullopt);
  EXPECT_EQ(default_export_source("use M;\n", "warn_user", modules), std::nullopt);
}

// The export statements alone answer as the whole module text does, for
// every word of it: lists across lines, `@EXPORT` inside an `@EXPORT_OK`
// list, a statement with no `;`, `push @EXPORT`, words next to the `;`.
TEST(NavigationTextWindow, ExportStatementsAnswerAsTheWholeText) {
  const std::vector<std::string> modules{
      "package L;\nour @EXPORT = qw(warn_user);\nour @EXPORT_OK = qw(debug_user);\n1;\n",
      "our @EXPORT_OK = (@EXPORT, 'extra');\nour @EXPORT = qw(\n  a b\n  c);\nsub a {}\n",
      "push @EXPORT, 'late';\n# @EXPORT = qw(commented);\nmy %EXPORT_TAGS = (all => [qw(x y)]);\n",
      "@EXPORT=qw(tight);@EXPORT_OK=qw(other)",
      "@EXPORT = qw(open_ended",
      // Config.pm's list, qualified with its package.
      "package Config;\n@Config::EXPORT = qw(%Config);\n@Config::EXPORT_OK = keys %Export_Cache;\n",
      "no exports here; just words\n",
      "",
  };
  for (const std::string& text : modules) {
    const std::string statements = export_statements(text);
    EXPECT_LE(statements.size(), text.size());
    std::set<std::string> words{"", "EXPORT"};
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      if (end > at) words.insert(text.substr(at, end - at));
      at = end + 1;
    }
    for (const std::string& word : words)
      EXPECT_EQ(exports_by_default(statements, word), exports_by_default(text, word)) << word << " in " << text;
  }
  // The qualified spelling is kept, which a rename of `%Config` reads.
  EXPECT_EQ(export_statements("package Config;\nmy %c;\n@Config::EXPORT = qw(%Config);\n1;\n"),
            "@Config::EXPORT = qw(%Config);");
  EXPECT_EQ(export_statements("$x::EXPORT = 1;\nprint q(::EXPORT);\n"), "");
}

// A module file outside the index, kept or not, is read again once it
// changes, and gives nothing once it is gone.
TEST(NavigationTextWindow, ModuleExportStatementsFollowTheFile) {
  ExportStatementsCache kept;
  for (ExportStatementsCache* cache : {&kept, static_cast<ExportStatementsCache*>(nullptr)}) {
    std::filesystem::path path;
    {
      test_support::TempDir dir("nav-exports");
      path = dir.write("L.pm", "package L;\nour @EXPORT = qw(first);\n1;\n");
      const auto before = module_export_statements(nullptr, path.string(), cache);
      ASSERT_TRUE(before);
      EXPECT_TRUE(exports_by_default(*before, "first"));
      EXPECT_EQ(module_export_statements(nullptr, path.string(), cache), before);
      dir.write("L.pm", "package L;\nour @EXPORT = qw(second other);\n1;\n");
      const auto after = module_export_statements(nullptr, "file://" + path.string(), cache);
      ASSERT_TRUE(after);
      EXPECT_FALSE(exports_by_default(*after, "first"));
      EXPECT_TRUE(exports_by_default(*after, "second"));
    }
    EXPECT_EQ(module_export_statements(nullptr, path.string(), cache), std::nullopt);
  }
}

} // namespace
} // namespace vandrel::ide::navigation
