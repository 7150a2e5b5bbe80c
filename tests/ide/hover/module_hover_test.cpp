// Pragma and module cards, the module statements under the cursor, and
// methods found along Perl's method resolution order.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_text.hpp"

#include "ide/hover/inherited_method.hpp"
#include "ide/hover/module_at_cursor.hpp"
#include "ide/hover/module_cards.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "parser/parse.hpp"
#include "perl/pod/pod_doc.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/model/semantic_analyzer.hpp"

namespace {

namespace hv = vandrel::ide::hover;

// Hovers at the first occurrence of `needle` plus `delta` bytes, so a needle must not occur
// earlier in the text than the place meant. The check is an EXPECT because ASSERT macros need a
// function that returns void.
hv::HoverOutcome module_hover_at(const std::string& text, std::string_view needle, std::size_t delta = 0) {
  const auto outcome = vandrel::parser::parse(text);
  const auto analysis = hv::analyze_for_hover(outcome.tree, text);
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return hv::choose_hover(&outcome.tree, text, at + delta, analysis.get());
}

// The placeholder cannot be mistaken for a module name and shows up readably in a failed
// comparison, where std::get would throw instead.
std::string module_request_of(const hv::HoverOutcome& outcome) {
  if (const auto* r = std::get_if<hv::ModuleRequest>(&outcome)) return r->module;
  return "<no request>";
}

TEST(PragmaCards, FixedTable) {
  // A missing card becomes an empty string, so the prefix test fails with a message instead of an
  // exception.
  const std::string strict = hv::build_pragma_hover("strict").value_or("");
  EXPECT_EQ(strict.rfind("**Pragma: `strict`**\n\n_Enable strict variable/subroutine/reference checking_\n\n"
                         "Restricts unsafe Perl constructs.",
                         0),
            0u);
  EXPECT_EQ(strict.find("**Requires**"), std::string::npos);
  EXPECT_NE(strict.find("at the top of every Perl file.\n\n[perldoc strict](https://perldoc.perl.org/strict) | "
                        "[Open virtual perldoc](perldoc://strict)"),
            std::string::npos);
  EXPECT_NE(hv::build_pragma_hover("parent").value_or("").find("\n\n**Requires**: Perl v5.10.1\n\n"), std::string::npos);
  EXPECT_NE(hv::build_pragma_hover("feature").value_or("").find("\n\n**Requires**: Perl v5.10\n\n"), std::string::npos);
  EXPECT_FALSE(hv::build_pragma_hover("Strict"));

  const std::string text = "use strict;\nuse Strict;\nsub f { use Inner::Mod; }\nBEGIN { use Begin::Mod; }\n"
                           "use Some::Module qw(x y);\n";
  // Four bytes past the `q` is the blank between `x` and `y`: a cursor inside the import list
  // still asks for the module of its statement, as does one on `use` in the next check.
  EXPECT_EQ(module_request_of(module_hover_at(text, "qw(x", 4)), "Some::Module");
  EXPECT_EQ(module_request_of(module_hover_at(text, "use Some")), "Some::Module");
  EXPECT_EQ(std::get<hv::HoverCard>(module_hover_at(text, "strict", 2)).markdown, strict);
  EXPECT_EQ(module_request_of(module_hover_at(text, "Strict")), "Strict");
  EXPECT_EQ(module_request_of(module_hover_at(text, "Begin::Mod")), "Begin::Mod");
  EXPECT_EQ(module_request_of(module_hover_at(text, "Inner::Mod", 3)), "Inner::Mod");  // the qualified name
}

// What `perl -M'List::Util 1.29'` loads is List::Util: a version after the
// name is no part of it, and a version alone names no module.
TEST(ModuleAtCursor, VersionAfterOrInsteadOfTheName) {
  const std::string text = "use List::Util 1.29 qw(max);\nuse Foo::Bar v1.2.3;\nuse parent 0.221 -norequire, 'X';\n"
                           "use v5.10;\nuse 5.010_001;\nuse v8::Engine;\n";
  EXPECT_EQ(module_request_of(module_hover_at(text, "List::Util")), "List::Util");
  // With the cursor on the version number itself, the answer is still the module of the statement.
  EXPECT_EQ(module_request_of(module_hover_at(text, "1.29")), "List::Util");
  EXPECT_EQ(module_request_of(module_hover_at(text, "Foo::Bar")), "Foo::Bar");
  EXPECT_EQ(std::get<hv::HoverCard>(module_hover_at(text, "parent")).markdown, hv::build_pragma_hover("parent"));
  EXPECT_EQ(module_request_of(module_hover_at(text, "v5.10", 1)), "<no request>");
  EXPECT_EQ(module_request_of(module_hover_at(text, "5.010_001", 1)), "<no request>");
  // Starts like a version, but the `::` makes it a package name, so a leading `v` and digit alone
  // must not decide.
  EXPECT_EQ(module_request_of(module_hover_at(text, "v8::Engine", 1)), "v8::Engine");
}

TEST(ModuleAtCursor, RequireAndRoleStatements) {
  // Offset 10 is the last letter of `Foo`, as `require ` takes bytes 0 to 7. The old package
  // separator `'` comes back as `::`.
  EXPECT_EQ(hv::find_require_module_at_offset("require Foo'Bar;\n", 10), std::optional<std::string>("Foo::Bar"));
  EXPECT_EQ(hv::find_require_module_at_offset("require 'Foo/Bar.pm';\n", 10), std::nullopt);
  // Offset 12 is inside `Foo`, yet nothing is found, because another statement stands before
  // `require` on the line.
  EXPECT_EQ(hv::find_require_module_at_offset("1; require Foo;\n", 12), std::nullopt);
  // Offset 2 lies in the keyword, and this function answers only for a cursor on the name.
  EXPECT_EQ(hv::find_require_module_at_offset("require Foo;\n", 2), std::nullopt);

  const std::string roles = "package A;\nwith 'My::Role';\nextends \"Base::Class\";\n";
  EXPECT_EQ(module_request_of(module_hover_at(roles, "My::Role", 2)), "My::Role");
  EXPECT_EQ(module_request_of(module_hover_at(roles, "Base::Class", 1)), "Base::Class");
  // The keyword gives the plain card; only the quoted class name leads to a module request.
  EXPECT_EQ(module_hover_at(roles, "with"), (hv::HoverOutcome{hv::HoverCard{"**Perl**: `with`"}}));
}

TEST(ModuleCards, FoundAndNotFound) {
  // With no directories the list holds a line saying so instead of being empty. The last argument
  // changes only the word after `@INC`.
  EXPECT_EQ(hv::module_not_found_card("No::Such", {}, false),
            "**No::Such**\n\nNot found in workspace or configured include paths.\n\n**Searched paths**:\n"
            "- No include paths configured\n\n**System `@INC`**: disabled\n\n**Next steps**: install `No::Such` (for "
            "example, `cpanm No::Such`) or add the directory that contains it to `.vandrel.toml` `include_paths`.\n\n"
            "[View on MetaCPAN](https://metacpan.org/pod/No::Such) • [Open virtual perldoc](perldoc://No::Such)");
  // A name that is not a valid package name gets no link line, so the card ends after the next
  // steps. Directories are listed in the order given.
  EXPECT_EQ(hv::module_not_found_card("Bad Name", {"lib", "/opt/x"}, true),
            "**Bad Name**\n\nNot found in workspace or configured include paths.\n\n**Searched paths**:\n- `lib`\n- "
            "`/opt/x`\n\n**System `@INC`**: enabled\n\n**Next steps**: install `Bad Name` (for example, `cpanm Bad "
            "Name`) or add the directory that contains it to `.vandrel.toml` `include_paths`.\n\n");

  vandrel::perl::PodDoc pod;
  pod.synopsis = "use Foo;";
  pod.description = "Does things.";
  // The path shown is the URI without its scheme, while the link keeps the full URI.
  EXPECT_EQ(hv::module_found_card("Foo", "file:///w/lib/Foo.pm", &pod),
            "**Foo**\n\n`/w/lib/Foo.pm`\n\n[Go to module](file:///w/lib/Foo.pm) • [View on MetaCPAN]"
            "(https://metacpan.org/pod/Foo) • [Open virtual perldoc](perldoc://Foo)\n\n---\n\n## Synopsis\n\n```perl\n"
            "use Foo;\n```\n\n## Description\n\nDoes things.");
  // A document with a name but neither synopsis nor description must not leave a separator with
  // nothing under it.
  vandrel::perl::PodDoc name_only;
  name_only.name = "Foo - x";
  EXPECT_EQ(hv::module_found_card("Foo", "file:///w/lib/Foo.pm", &name_only).find("---"), std::string::npos);
}

TEST(ModuleCards, QualifiedNameShowsItsPackage) {
  hv::ModuleLookup lookup;
  lookup.resolve = [](std::string_view module) -> std::optional<std::string> {
    if (module == "Scalar::Util" || module == "Data::Dumper") return "file:///lib/" + std::string(module) + ".pm";
    return std::nullopt;
  };
  // The full name does not resolve, so the last part is dropped and the rest is tried:
  // `Scalar::Util::blessed` shows the card of `Scalar::Util`.
  EXPECT_EQ(hv::build_module_hover("Scalar::Util::blessed", lookup).rfind("**Scalar::Util**\n\n`/lib/Scalar::Util.pm`", 0), 0u);
  EXPECT_EQ(hv::build_module_hover("Data::Dumper::Indent", lookup).rfind("**Data::Dumper**\n\n", 0), 0u);
  // When the shortened name does not resolve either, the card names what was asked for, not the
  // prefix `Nope`.
  EXPECT_EQ(hv::build_module_hover("Nope::Sub", lookup).rfind("**Nope::Sub**\n\nNot found", 0), 0u);
}

TEST(ModuleCards, MojoCollectionFromItsPod) {
  const std::filesystem::path& dom = vandrel::test::kSystemMojoDom;
  if (!std::filesystem::exists(dom)) GTEST_SKIP() << "Mojolicious is not installed";
  const std::string text = vandrel::test::read_file(dom);
  const auto parsed = vandrel::parser::parse(text);
  const auto analysis = hv::analyze_for_hover(parsed.tree, text);
  std::size_t line11 = 0;
  for (int i = 0; i < 11; ++i) line11 = text.find('\n', line11) + 1;
  const auto outcome = hv::choose_hover(&parsed.tree, text, line11 + 6, analysis.get());
  ASSERT_EQ(module_request_of(outcome), "Mojo::Collection");

  hv::ModuleLookup lookup;
  lookup.resolve = [](std::string_view module) -> std::optional<std::string> {
    std::string path = "/usr/share/perl5/";
    // Each colon becomes a slash, giving `Mojo//Collection`; the loop after it then removes
    // doubled slashes one at a time.
    for (char c : module) path += c == ':' ? '/' : c;
    while (path.find("//") != std::string::npos) path.erase(path.find("//"), 1);
    path += ".pm";
    if (!std::filesystem::exists(path)) return std::nullopt;
    return "file://" + path;
  };
  lookup.read_pod = [](std::string_view uri) -> std::optional<vandrel::perl::PodDoc> {
    std::ifstream file(std::string(uri.substr(7)));
    std::stringstream content;
    content << file.rdbuf();
    return vandrel::perl::extract_pod(content.str());
  };
  const std::string card = hv::build_module_hover("Mojo::Collection", lookup);
  EXPECT_EQ(card.rfind("**Mojo::Collection**\n\n`/usr/share/perl5/Mojo/Collection.pm`\n\n[Go to module]", 0), 0u);
  EXPECT_NE(card.find("\n\n---\n\n## Synopsis\n\n```perl\n"), std::string::npos) << card;
}

// A workspace of class models and members, as the index would give them.
struct Hierarchy {
  std::map<std::string, vandrel::semantic::classes::ClassModel> models;
  std::map<std::string, std::set<std::string>> members;

  // Adding a name again replaces its model and its members. Parents need not exist yet, which lets
  // a test build a cycle.
  void add(const std::string& name, std::vector<std::string> parents, std::set<std::string> subs,
           std::vector<std::string> roles = {}, bool c3 = false) {
    vandrel::semantic::classes::ClassModel model;
    model.name = name;
    model.parents = std::move(parents);
    model.roles = std::move(roles);
    model.uses_c3 = c3;
    models[name] = model;
    members[name] = std::move(subs);
  }
  // The lambdas hold `this`, so the Hierarchy must outlive the lookup, and classes added later are
  // seen through it. The initialisers follow the field order of InheritanceLookup; the last two
  // callbacks stay empty.
  hv::InheritanceLookup lookup() const {
    return {[this](std::string_view p) -> std::optional<vandrel::semantic::classes::ClassModel> {
              const auto it = models.find(std::string(p));
              if (it == models.end()) return std::nullopt;
              return it->second;
            },
            [this](std::string_view p, std::string_view m) {
              const auto it = members.find(std::string(p));
              return it != members.end() && it->second.count(std::string(m)) > 0;
            },
            {},
            {}};
  }
};

TEST(InheritedMethod, PerlsMethodOrder) {
  Hierarchy h;
  h.add("Base", {}, {"greet"});
  h.add("Child", {"Base"}, {"own"});
  // `greet` is not among the members of `Child`, so the walk moves on to the parent; `own` in the
  // next check is found at once, and its card says defined instead of inherited.
  EXPECT_EQ(hv::build_inherited_method_hover("Child", "greet", h.lookup()),
            std::optional<std::string>("**Method**\n\n`sub Base::greet`\n\nInherited from `Base`"));
  EXPECT_EQ(hv::build_inherited_method_hover("Child", "own", h.lookup()),
            std::optional<std::string>("**Method**\n\n`sub Child::own`\n\nDefined in `Child`"));

  // Depth first: S, A, C, B.
  h.add("S", {"A", "B"}, {"AUTOLOAD"});
  h.add("A", {"C"}, {"only_a"});
  h.add("B", {}, {"m"});
  h.add("C", {}, {"m"});
  // `A` is followed up to its parent `C` before `B` is looked at, so the `m` of `C` wins over the
  // one in `B`, although `B` is a direct parent.
  EXPECT_EQ(hv::method_resolution_order("S", h.lookup()), (std::vector<std::string>{"S", "A", "C", "B"}));
  EXPECT_EQ(hv::build_inherited_method_hover("S", "m", h.lookup()),
            std::optional<std::string>("**Method**\n\n`sub C::m`\n\nInherited from `C`"));
  // S's own AUTOLOAD does not hide a method any ancestor has.
  EXPECT_EQ(hv::build_inherited_method_hover("S", "only_a", h.lookup()),
            std::optional<std::string>("**Method**\n\n`sub A::only_a`\n\nInherited from `A`"));
  // AUTOLOAD is used only once the whole order has no such method, and the card then also names
  // the method that was asked for.
  EXPECT_EQ(hv::build_inherited_method_hover("S", "nothing", h.lookup()),
            std::optional<std::string>("**Method**\n\n`sub S::AUTOLOAD`\n\nResolved via `AUTOLOAD` in `S`\n\n"
                                       "Requested method: `nothing`"));

  // C3 over a diamond: D, B2, C2, A2 (as mro::get_linear_isa gives).
  h.add("A2", {}, {"m"});
  h.add("B2", {"A2"}, {});
  h.add("C2", {"A2"}, {"m"});
  // Only `D` asks for C3. Depth first would give D, B2, A2, C2 and pick the `m` of `A2`; C3 holds
  // `A2` back until `C2` is placed, so `C2` answers.
  h.add("D", {"B2", "C2"}, {}, {}, true);
  EXPECT_EQ(hv::method_resolution_order("D", h.lookup()), (std::vector<std::string>{"D", "B2", "C2", "A2"}));
  EXPECT_EQ(hv::build_inherited_method_hover("D", "m", h.lookup()),
            std::optional<std::string>("**Method**\n\n`sub C2::m`\n\nInherited from `C2`"));
}

TEST(InheritedMethod, RolesCyclesAndMissingModels) {
  Hierarchy h;
  h.add("Role::Greets", {}, {"hello"});
  h.add("Parent", {}, {"hello"});
  h.add("Thing", {"Parent"}, {}, {"Role::Greets"});
  // Both the role and the parent have `hello`, and the role must be asked first, as a composed
  // method hides an inherited one in Perl.
  EXPECT_EQ(hv::build_inherited_method_hover("Thing", "hello", h.lookup()),
            std::optional<std::string>("**Method**\n\n`sub Role::Greets::hello`\n\nInherited from `Role::Greets`"));
  h.add("X", {"Y"}, {});
  h.add("Y", {"X"}, {});
  // `X` and `Y` are each other's parent, so the walk must remember the classes it has visited to
  // end at all.
  EXPECT_EQ(hv::build_inherited_method_hover("X", "m", h.lookup()), std::nullopt);
  EXPECT_EQ(hv::build_inherited_method_hover("Unknown", "m", h.lookup()), std::nullopt);
  // The same lookup found `hello` above, so an empty result here can come only from the cancelled
  // token.
  const auto cancelled = vandrel::base::CancelToken::create();
  cancelled.cancel();
  EXPECT_EQ(hv::build_inherited_method_hover("Thing", "hello", h.lookup(), cancelled), std::nullopt);
}

// Whether a class's text could spell a member some attribute generates:
// never false where a model of the text could list it.
TEST(InheritedMethod, MayGenerateOnlyWhereTheTextSpellsTheMemberOrItsStem) {
  struct Case {
    std::string_view text, member;
    bool may;
  };
  // For `_secret` the underscore moves in front of `has`, giving `_has_secret`, whereas the
  // builder keeps it and gets two, `_build__secret`. A name that is in the text, such as
  // `set_size`, matches directly, and an empty member never matches.
  const Case cases[] = {
      {"has 'name' => (is => 'ro');", "name", true},
      {"has name => (is => 'rw', lazy_build => 1);", "has_name", true},
      {"has name => (is => 'rw', lazy_build => 1);", "clear_name", true},
      {"has name => (is => 'rw', lazy_build => 1);", "_build_name", true},
      {"has _secret => (is => 'rw', predicate => 1);", "_has_secret", true},
      {"has _secret => (is => 'rw', builder => 1);", "_build__secret", true},
      {"has size => (is => 'rw', writer => 'set_size');", "set_size", true},
      {"__PACKAGE__->mk_accessors(qw(host port));", "port", true},
      {"package Net::Daemon; sub new { bless {}, shift }", "AcceptUser", false},
      {"has name => (is => 'ro');", "has_size", false},
      {"has name => (is => 'ro');", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hv::may_generate(c.text, c.member), c.may) << c.text << " / " << c.member;
}

// A text that names no member-generating framework generates nothing, so
// its model is never built for that: each text's verdict is checked against
// what the class models themselves generate from it.
TEST(InheritedMethod, OnlyTextsNamingAGeneratingFrameworkMayGenerate) {
  struct Case {
    std::string_view text;
    bool may;
  };
  const Case cases[] = {
      {"package A; use Moose; has name => (is => 'ro', predicate => 1); 1;", true},
      {"package A; use Moose::Role; has name => (is => 'rw'); 1;", true},
      {"package A; use Moo; has name => (is => 'lazy'); 1;", true},
      {"package A; use Mouse; has name => (is => 'rw', clearer => 'reset'); 1;", true},
      {"package A; use Class::Tiny qw(name size); 1;", true},
      {"package A; use Mojo::Base -base; has name => 'x'; 1;", true},
      {"package A; use base 'Class::Accessor'; __PACKAGE__->mk_accessors(qw(name)); 1;", true},
      {"package A; use parent -norequire, qw(Class::Accessor); __PACKAGE__->mk_ro_accessors('name'); 1;", true},
      // `has` alone, or under a plain parent, generates nothing.
      {"package A; use parent 'Exporter'; sub has { } has name => (is => 'rw'); 1;", false},
      {"package Tk::Widget; use base qw(DynaLoader Tk); *find = \\&Tk::find; sub AUTOLOAD { } 1;", false},
      {"package Tk; use base qw(Exporter); sub focusFollowsMouse { } sub XMouseWheelBind { } 1;", false},
  };
  for (const auto& c : cases) {
    const std::string text(c.text);
    const auto parsed = vandrel::parser::parse(text);
    const auto models = vandrel::semantic::classes::ClassModelBuilder().build(parsed.tree);
    // Generated members can show up in two places, derived from the attributes or as methods
    // marked generated in a model, and either one counts.
    bool generates = !vandrel::semantic::model::derive_generated_members(models).empty();
    for (const auto& model : models)
      for (const auto& method : model.methods) generates = generates || method.generated;
    // Checks the table itself against the class models, so a wrong row fails here and cannot
    // quietly confirm a wrong text filter on the next line.
    EXPECT_EQ(generates, c.may) << text;
    EXPECT_EQ(hv::may_use_generating_framework(text), c.may) << text;
  }
}

// A class whose file cannot spell the method is walked past without its
// model built for generated members; the card is the same.
TEST(InheritedMethod, AncestorsThatCannotGenerateTheMethodAreNotModelledForIt) {
  Hierarchy h;
  h.add("Net::Daemon", {}, {"AcceptUser"});
  h.add("RPC::PlServer", {"Net::Daemon"}, {"new"});
  h.add("DBI::ProxyServer", {"RPC::PlServer"}, {"AcceptUser"});
  std::map<std::string, int> built;
  auto lookup = h.lookup();
  // The original callback is copied out first; the wrapper would otherwise call itself without
  // end.
  const auto models = lookup.class_model;
  lookup.class_model = [&](std::string_view p) {
    ++built[std::string(p)];
    return models(p);
  };
  const auto expected =
      std::optional<std::string>("**Method**\n\n`sub Net::Daemon::AcceptUser`\n\nInherited from `Net::Daemon`");
  // The starting class has its own `AcceptUser`, but the expected card names `Net::Daemon`: with
  // the last argument true, the search begins above the starting class.
  EXPECT_EQ(hv::build_inherited_method_hover("DBI::ProxyServer", "AcceptUser", lookup, {}, true), expected);
  const int without_filter = built["RPC::PlServer"];
  // The counts start again from zero, so the second run is compared with the first and not added
  // to it.
  built.clear();
  // Refuses one class only, so the difference in the counts can come from nowhere else.
  lookup.may_generate = [](std::string_view p, std::string_view) { return p != "RPC::PlServer"; };
  EXPECT_EQ(hv::build_inherited_method_hover("DBI::ProxyServer", "AcceptUser", lookup, {}, true), expected);
  // Exactly one build fewer, not none: the model of `RPC::PlServer` is still needed to learn its
  // parents, or the walk could not reach `Net::Daemon`.
  EXPECT_EQ(built["RPC::PlServer"], without_filter - 1) << "RPC::PlServer was modelled for its generated members";
}

} // namespace
