// Installed modules read on demand: what a summary keeps of a module file,
// the cache's reuse and refresh, and class lookups through include
// directories. Expected lines are those `perl -MB` reports for the subs of
// the same text (B::svref_2object(\&F::x)->START->line; 1-based, so one
// more than the protocol's).
#include "workspace/installed/installed_modules.hpp"

#include "lexer/data_section.hpp"
#include "parser/parse.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/package_graph.hpp"
#include "temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace vandrel::workspace::installed {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr std::string_view kModule = R"(# comment line
package My::Base;
use strict;
our @ISA = qw(Exporter);
sub new { bless {}, shift }
    sub indented { 1 }
sub My::Base::qualified { 2 }

package My::Base::Child;
use parent -norequire, 'My::Base';
use mro 'c3';
sub child_only { 3 }
sub child_only { 4 }
1;
)";

TEST(InstalledSummary, PackagesParentsAndSubLines) {
  const auto file = summarize_installed_module("file:///lib/My/Base.pm", kModule);
  EXPECT_EQ(file.uri, "file:///lib/My/Base.pm");
  const InstalledPackage* base = file.package("My::Base");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->parents, Strings{"Exporter"});
  ASSERT_TRUE(base->declaration);
  EXPECT_EQ(base->declaration->start, (base::WirePosition{1, 8}));
  // perl: new at 5, indented at 6, qualified at 7 (1-based).
  struct Case { const char* name; std::uint32_t line, column; };
  for (const Case& c : {Case{"new", 4, 4}, Case{"indented", 5, 8}, Case{"qualified", 6, 14}}) {
    const InstalledSub* sub = base->sub(c.name);
    ASSERT_NE(sub, nullptr) << c.name;
    EXPECT_EQ(sub->range.start, (base::WirePosition{c.line, c.column})) << c.name;
  }
  EXPECT_EQ(base->sub("child_only"), nullptr);

  const InstalledPackage* child = file.package("My::Base::Child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parents, Strings{"My::Base"});
  EXPECT_TRUE(child->uses_c3);
  // Defined twice: perl keeps the later one (line 13).
  ASSERT_NE(child->sub("child_only"), nullptr);
  EXPECT_EQ(child->sub("child_only")->range.start.line, 12u);
  EXPECT_EQ(file.package("main"), nullptr);
}

TEST(InstalledSummary, PlatformParentFromTheScalarsFallback) {
  // File::Spec's own shape: perl -e 'require File::Spec; print "@File::Spec::ISA"'
  // prints File::Spec::Unix on every platform its table does not name.
  const std::string text = "package File::Spec;\nmy %module = (MSWin32 => 'Win32');\n"
                           "my $module = $module{$^O} || 'Unix';\nrequire \"File/Spec/$module.pm\";\n"
                           "our @ISA = (\"File::Spec::$module\");\n1;\n";
  const auto file = summarize_installed_module("file:///x/File/Spec.pm", text);
  ASSERT_NE(file.package("File::Spec"), nullptr);
  EXPECT_EQ(file.package("File::Spec")->parents, Strings{"File::Spec::Unix"});

  // A scalar with no literal to fall back on names no parent.
  const auto unknown = summarize_installed_module("file:///x/D.pm", "package D;\nmy $m = pick();\nour @ISA = (\"D::$m\");\n1;\n");
  ASSERT_NE(unknown.package("D"), nullptr);
  EXPECT_TRUE(unknown.package("D")->parents.empty());
}

// Accessors `has` makes are subs of the class, on their declaration
// (perl: Mojo::Base and Moo install them when the module loads).
TEST(InstalledSummary, AccessorsOfHasAreSubs) {
  constexpr std::string_view text = "package M;\nuse Mojo::Base -base;\nhas 'name';\nhas [qw(a b)] => sub { 1 };\n"
                                    "has size => 'not_a_name';\npackage O;\nuse Moo;\nhas ro => (is => 'ro');\n1;\n";
  const auto file = summarize_installed_module("file:///x/M.pm", text);
  const InstalledPackage* m = file.package("M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->parents, Strings{"Mojo::Base"});
  struct Case { const char* name; std::uint32_t line; };
  for (const Case& c : {Case{"name", 2}, Case{"a", 3}, Case{"b", 3}, Case{"size", 4}}) {
    ASSERT_NE(m->sub(c.name), nullptr) << c.name;
    EXPECT_EQ(m->sub(c.name)->range.start.line, c.line) << c.name;
  }
  EXPECT_EQ(m->sub("not_a_name"), nullptr);
  const InstalledPackage* o = file.package("O");
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->sub("ro"), nullptr);
  EXPECT_EQ(o->sub("ro")->range.start.line, 7u);
}

TEST(InstalledSummary, SubsBoundThroughGlobs) {
  // File::Spec::Unix binds `catfile` at load time (perl's own is then XS
  // from Cwd, so the glob line is the only Perl line naming it).
  const std::string text = "package F;\nsub _pp_catfile { 1 }\n*catfile = \\&_pp_catfile unless defined &catfile;\n"
                           "*Other::thing = sub { 2 };\n*data = \\@list;\n*{\"dyn\"} = sub { 3 };\n1;\n";
  const auto file = summarize_installed_module("file:///x/F.pm", text);
  const InstalledPackage* f = file.package("F");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->sub("catfile"), nullptr);
  EXPECT_EQ(f->sub("catfile")->range, (base::WireRange{{2, 1}, {2, 8}}));
  EXPECT_EQ(f->sub("data"), nullptr); // an array alias is no sub
  ASSERT_NE(file.package("Other"), nullptr);
  EXPECT_NE(file.package("Other")->sub("thing"), nullptr);
}

// A glob given one of two subs by a condition (Moo::_Utils' `_CAN_SUBNAME`,
// File::Path's `_NEED_STAT_CHECK`): perl -MMoo::_Utils -e 'print defined
// &Moo::_Utils::_CAN_SUBNAME' prints 1, and B puts it in _Utils.pm on the
// glob's own line.
TEST(InstalledSummary, GlobsGivenOneOfTwoSubs) {
  const std::string text = "package F;\nBEGIN {\n  *_CAN = ($a || $b) ? sub(){1} : sub(){0};\n}\n" // lines 0-3
                           "*_STAT = !(_IS_WIN()) ? sub () { 1 } : sub () { 0 };\n"                  // line 4
                           "*_half = $x ? sub { 1 } : $fallback;\n1;\n";                             // line 5
  const auto file = summarize_installed_module("file:///x/F.pm", text);
  const InstalledPackage* f = file.package("F");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->sub("_CAN"), nullptr);
  EXPECT_EQ(f->sub("_CAN")->range, (base::WireRange{{2, 3}, {2, 7}}));
  ASSERT_NE(f->sub("_STAT"), nullptr);
  EXPECT_EQ(f->sub("_STAT")->range.start.line, 4u);
  EXPECT_EQ(f->sub("_half"), nullptr); // the other branch may hold anything
}

// An unconditional `*alias = \&name` makes the alias the very sub it names:
// perl -MFindBin -MB -e 'print B::svref_2object(\&FindBin::again)->GV->NAME'
// prints `init`, so a call of `again` lands on `sub init`. Across packages
// the same (`\&Other::impl`); a target the file does not define leaves the
// glob line.
TEST(InstalledSummary, GlobAliasesLandOnTheSubTheyHold) {
  const std::string text = "package F;\n*again = \\&init;\nsub init {\n  1;\n}\n" // lines 0-4
                           "*borrowed = \\&G::impl;\n*elsewhere = \\&Far::away;\n"     // lines 5-6
                           "package G;\nsub impl { 2 }\n1;\n";                         // lines 7-9
  const auto file = summarize_installed_module("file:///x/F.pm", text);
  const InstalledPackage* f = file.package("F");
  ASSERT_NE(f, nullptr);
  const struct {
    const char* alias;
    std::uint32_t line;
  } cases[] = {{"again", 2}, {"borrowed", 8}, {"elsewhere", 6}};
  for (const auto& c : cases) {
    ASSERT_NE(f->sub(c.alias), nullptr) << c.alias;
    EXPECT_EQ(f->sub(c.alias)->range.start.line, c.line) << c.alias;
  }
}

// @ISA as installed modules set it, each checked with
// perl -e 'require X; print "@X::ISA"': in a BEGIN block (Data::Dumper),
// in an eval (Digest::MD5, whose fallback's unshift runs only when XS fails
// to load), through `use base` with Exporter (File::HomeDir), and the base
// class Moo puts in @ISA of a class that extends nothing.
TEST(InstalledSummary, ParentsAsPerlSetsThem) {
  const struct {
    const char* name;
    const char* text;
    const char* package;
    Strings parents;
    bool constructor;
  } cases[] = {
      {"BEGIN block", "package D;\nour (@ISA, @EXPORT);\nBEGIN {\n  @ISA = qw(Exporter);\n  @EXPORT = qw(Dumper);\n}\n1;\n",
       "D", {"Exporter"}, false},
      {"eval block",
       "package M;\nour @ISA;\neval {\n  require Digest::base;\n  @ISA = qw/Digest::base/;\n};\n"
       "eval { require XSLoader; XSLoader::load('M', 1); };\n1;\n",
       "M", {"Digest::base"}, false},
      {"use base with Exporter", "package H;\nuse base qw(Exporter);\n1;\n", "H", {"Exporter"}, false},
      {"Moo class", "package C;\nuse Moo;\nhas x => (is => 'ro');\n1;\n", "C", {"Moo::Object"}, true},
      {"Moo class that extends", "package C;\nuse Moo;\nextends 'P';\n1;\n", "C", {"P"}, true},
      {"Moo role", "package R;\nuse Moo::Role;\nsub r { 1 }\n1;\n", "R", {}, false},
      {"Mojo::Base class", "package B;\nuse Mojo::Base -base;\n1;\n", "B", {"Mojo::Base"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = summarize_installed_module("file:///x/X.pm", c.text);
    const InstalledPackage* p = file.package(c.package);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parents, c.parents);
    EXPECT_EQ(p->framework_constructor, c.constructor);
  }
}

// Subs perl defines and names it only declares, each checked with
// perl -e 'require X; print defined &X::name ? 1 : 0': `sub new;` declares
// without defining (Digest::base), a glob given a scalar holding a code ref
// (IO::String's `*fileno = $notmuch`) or another glob holding a sub
// (`*printflush = \*print`) defines. A file that loads XS says so.
TEST(InstalledSummary, DeclaredDefinedAndCompiledSubs) {
  const std::string text = "package S;\nsub new;\nsub add;\nsub reset { 1 }\n"     // lines 0-3
                           "my $notmuch = sub { return };\n*fileno = $notmuch;\n"  // lines 4-5
                           "*printflush = \\*reset;\n*other = \\*Far::away;\n"     // lines 6-7
                           "my $n = 1;\n*count = $n;\n"                            // lines 8-9
                           "require XSLoader;\nXSLoader::load('S', 1);\n1;\n";
  const auto file = summarize_installed_module("file:///x/S.pm", text);
  EXPECT_TRUE(file.loads_xs);
  const InstalledPackage* p = file.package("S");
  ASSERT_NE(p, nullptr);
  const struct {
    const char* name;
    std::optional<std::uint32_t> line;
  } cases[] = {{"new", std::nullopt},  {"add", std::nullopt}, {"reset", 3u},         {"fileno", 5u},
               {"printflush", 3u},     {"other", std::nullopt}, {"count", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstalledSub* sub = p->sub(c.name);
    ASSERT_EQ(sub != nullptr, c.line.has_value());
    if (sub) {
      EXPECT_EQ(sub->range.start.line, *c.line);
    }
  }
  EXPECT_FALSE(summarize_installed_module("file:///x/P.pm", "package P;\nsub x { 1 }\n1;\n").loads_xs);
}

TEST(InstalledSummary, BrokenAndHostileTextGiveWhatTheyDeclare) {
  const std::string cases[] = {"", "package", "sub {", "package A; sub x {", std::string(20000, '{'),
                               "package A;\nour @ISA = (\"$\");\n", "package A;\nour @ISA = (\"A::${x\");\n"};
  for (const auto& text : cases) {
    const auto file = summarize_installed_module("file:///x.pm", text);
    for (const auto& p : file.packages) EXPECT_FALSE(p.name.empty());
  }
}

TEST(InstalledSummary, PackageDeclarationScan) {
  const std::string text = "# package Not::This;\nmy $s = 'package Nor::This';\n  package List::Util;\n";
  EXPECT_FALSE(find_package_declaration(text, "Not::This"));
  EXPECT_FALSE(find_package_declaration(text, "Nor::This"));
  EXPECT_FALSE(find_package_declaration(text, "List"));
  const auto at = find_package_declaration(text, "List::Util");
  ASSERT_TRUE(at);
  EXPECT_EQ(text.substr(at->first, at->second - at->first), "List::Util");
}

TEST(InstalledLibrary, ParsesOncePerChangeAndDropsTheLeastRecent) {
  testing::TempTree tree;
  const fs::path a = tree.write("A.pm", "package A;\nsub one { 1 }\n1;\n");
  const fs::path b = tree.write("B.pm", "package B;\n1;\n");
  InstalledModuleLibrary library(1);
  const auto first = library.read(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->uri, "file://" + a.string());
  EXPECT_EQ(library.read(a), first); // the same summary, not parsed again
  EXPECT_EQ(library.parses(), 1u);

  // A change of size is seen at the next read.
  tree.write("A.pm", "package A;\nsub one { 1 }\nsub two { 2 }\n1;\n");
  const auto changed = library.read(a);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->package("A")->sub("two"), nullptr);
  EXPECT_EQ(library.parses(), 2u);

  // Capacity 1: reading B drops A.
  EXPECT_TRUE(library.read(b));
  EXPECT_EQ(library.size(), 1u);
  library.read(a);
  EXPECT_EQ(library.parses(), 4u);

  // No file, a directory, a FIFO-free missing path: nothing.
  EXPECT_FALSE(library.read(tree / "missing.pm"));
  EXPECT_FALSE(library.read(tree.root()));
}

// Everything a summary keeps, side by side, for a readable failure.
std::string summary_dump(const InstalledModuleFile& file) {
  std::ostringstream out;
  const auto range = [&](const base::WireRange& r) {
    out << r.start.line << ':' << r.start.character << '-' << r.end.line << ':' << r.end.character;
  };
  out << file.uri << " xs=" << file.loads_xs << "\n";
  for (const auto& p : file.packages) {
    out << "package " << p.name << " c3=" << p.uses_c3 << " framework=" << p.framework_constructor << " at ";
    if (p.declaration) range(*p.declaration);
    out << "\n parents";
    for (const auto& parent : p.parents) out << ' ' << parent;
    out << "\n roles";
    for (const auto& role : p.roles) out << ' ' << role;
    for (const auto& choice : p.parent_choices) {
      out << "\n choice " << choice.required_module.value_or("-");
      for (const auto& parent : choice.parents) out << ' ' << parent;
    }
    for (const auto& sub : p.subs) {
      out << "\n sub " << sub.name << ' ';
      range(sub.range);
      if (sub.alias_of) out << " alias " << sub.alias_of->first << "::" << sub.alias_of->second;
    }
    out << "\n";
  }
  return out.str();
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An open document's tree is the parse of its code part alone (what comes
// before `__END__`/`__DATA__`): a summary made from it is the one a parse
// of the whole file gives, for a small text with AutoLoader-style subs and
// POD after the marker and for the installed modules that end in one.
TEST(InstalledSummary, TheCodePartsTreeSumsUpTheWholeFile) {
  std::vector<std::string> texts{
      "package A;\nuse parent -norequire, 'B';\nsub one { 1 }\n*two = \\&one;\n1;\n__END__\nsub after { 2 }\n"
      "=head1 NAME\n\npackage C;\n",
      "package D;\nsub d { 1 }\n__DATA__\npackage E;\nsub e { }\n"};
  std::size_t with_marker = 0;
  for (const char* dir : {"/usr/share/perl", "/usr/lib/x86_64-linux-gnu/perl-base"}) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".pm" && it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      if (with_marker >= 60) break;
      std::string text = file_text(path);
      if (lexer::code_slice(text).size() == text.size()) continue;
      ++with_marker;
      texts.push_back(std::move(text));
    }
  }
  for (const std::string& text : texts) {
    const auto code = parser::parse(lexer::code_slice(text));
    ASSERT_FALSE(code.fatal);
    const std::string whole = summary_dump(summarize_installed_module("file:///m.pm", text));
    EXPECT_EQ(summary_dump(summarize_installed_module("file:///m.pm", text, code.tree)), whole) << text.substr(0, 200);
    // The class models a document keeps of its tree serve as the summary's own.
    const auto models = semantic::classes::ClassModelBuilder().build(code.tree);
    EXPECT_EQ(summary_dump(summarize_installed_module("file:///m.pm", text, code.tree, &models)), whole)
        << text.substr(0, 200);
  }
}

// A file holding the text at hand is summed up from its tree (here a tree
// of another text, to show which one was read); any other text is parsed.
TEST(InstalledLibrary, AFileHoldingTheTextAtHandIsReadFromItsTree) {
  testing::TempTree tree;
  const std::string text = "package A;\nsub one { 1 }\n1;\n";
  const fs::path a = tree.write("A.pm", text);
  const fs::path b = tree.write("B.pm", "package B;\nsub one { 1 }\n1;\n");
  const auto other = parser::parse("package A;\nsub two { 1 }\n1;\n"); // the same spans
  const ParsedText parsed{text, &other.tree};
  InstalledModuleLibrary library;
  const auto read = library.read(a, &parsed);
  ASSERT_TRUE(read && read->package("A"));
  EXPECT_NE(read->package("A")->sub("two"), nullptr);
  EXPECT_EQ(library.read(a), read); // kept as any summary
  const auto parsed_b = library.read(b, &parsed);
  ASSERT_TRUE(parsed_b && parsed_b->package("B"));
  EXPECT_NE(parsed_b->package("B")->sub("one"), nullptr);

  // Through a request's view of the classes.
  InstalledModuleLibrary fresh;
  InstalledClasses classes(std::shared_ptr<InstalledModuleLibrary>(&fresh, [](auto*) {}),
                           [&](std::string_view module) { return module_file_in_dirs(module, {tree.root()}); });
  classes.use_parsed(parsed);
  EXPECT_TRUE(classes.method_location("A", "two"));
  EXPECT_FALSE(classes.method_location("A", "one"));
}

// A summary made by parsing the file keeps that text's class models for a
// reader holding the same text; a summary made from a tree at hand, a
// different text or an unread file gives none.
TEST(InstalledLibrary, KeepsTheParsedTextsClassModels) {
  testing::TempTree tree;
  const std::string text = "package A;\nuse parent -norequire, 'Base';\nsub one { 1 }\n1;\n";
  const fs::path a = tree.write("A.pm", text);
  const fs::path b = tree.write("B.pm", text);
  InstalledModuleLibrary library;
  EXPECT_EQ(library.class_models_of(a, text), nullptr); // not read yet
  ASSERT_TRUE(library.read(a));
  const auto models = library.class_models_of(a, text);
  ASSERT_TRUE(models);
  const auto fresh = semantic::classes::ClassModelBuilder().build(parser::parse(text).tree);
  ASSERT_EQ(models->size(), fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ((*models)[i].name, fresh[i].name);
    EXPECT_EQ((*models)[i].parents, fresh[i].parents);
  }
  EXPECT_EQ(library.class_models_of(a, text + "\n"), nullptr); // another text
  // Summed up from a tree at hand: no models of its own are kept.
  const auto other = parser::parse(text);
  const ParsedText parsed{text, &other.tree};
  ASSERT_TRUE(library.read(b, &parsed));
  EXPECT_EQ(library.class_models_of(b, text), nullptr);
}

TEST(InstalledLibrary, SharedBetweenThreads) {
  testing::TempTree tree;
  const fs::path a = tree.write("A.pm", "package A;\nsub one { 1 }\n1;\n");
  auto library = std::make_shared<InstalledModuleLibrary>(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 50; ++n) ASSERT_TRUE(library->read(a));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(library->size(), 1u);
}

TEST(InstalledClasses, FoundInTheFilePerlLoadsForTheName) {
  testing::TempTree tree;
  tree.write("first/Tie/Hash.pm", "package Tie::Hash;\nsub TIEHASH { }\npackage Tie::StdHash;\nour @ISA = ('Tie::Hash');\n"
                                  "sub FETCH { }\n1;\n");
  tree.write("second/Tie/Hash.pm", "package Tie::Hash;\nsub shadowed { }\n1;\n");
  tree.write("second/Zip/Raw.pm", "package Zip::Raw;\npackage Zip::Raw::Inflate;\nsub Zip::Raw::Inflate::new { }\n1;\n");
  const std::vector<fs::path> dirs{tree / "first", tree / "second", "relative/ignored"};
  auto library = std::make_shared<InstalledModuleLibrary>();
  std::size_t resolved = 0;
  InstalledClasses classes(library, [&](std::string_view module) {
    ++resolved;
    return module_file_in_dirs(module, dirs);
  });
  const auto tie = classes.find("Tie::Hash");
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->file->uri, "file://" + (tree / "first/Tie/Hash.pm").string());
  EXPECT_EQ(tie->package->sub("shadowed"), nullptr);
  const auto at = classes.method_location("Tie::Hash", "TIEHASH");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->range.start, (base::WirePosition{1, 4}));
  EXPECT_FALSE(classes.method_location("Tie::Hash", "FETCH"));
  // Tie::StdHash lives in Tie/Hash.pm, not in a file of its own name nor of
  // an enclosing one.
  EXPECT_FALSE(classes.find("Tie::StdHash"));
  // Compress::Raw::Zlib::Inflate lives in the file of its enclosing name.
  const auto inflate = classes.find("Zip::Raw::Inflate");
  ASSERT_TRUE(inflate);
  EXPECT_EQ(inflate->file->uri, "file://" + (tree / "second/Zip/Raw.pm").string());
  EXPECT_NE(inflate->package->sub("new"), nullptr);
  EXPECT_FALSE(classes.find("Zip::Raw::Deflate"));
  // Names that are no module names never reach the file system.
  for (const char* bad : {"", "::", "A::", "../etc/passwd", "A::B'C", "A:::B"}) EXPECT_FALSE(classes.find(bad)) << bad;
  const std::size_t before = resolved;
  classes.find("Tie::Hash");
  EXPECT_EQ(resolved, before); // each name asked once per request
  EXPECT_EQ(module_file_in_dirs("Tie::Hash", {"relative"}), std::nullopt);
}

// `*alias = \&Other::impl` where Other's own file defines impl: the alias is
// that sub. perl -I. -MB -MF -e 'print B::svref_2object(\&F::elsewhere)->FILE'
// prints Far.pm, and its START line is inside `sub away` (so is `chain`'s,
// through G's alias); `lost`'s target is defined nowhere and keeps the glob.
TEST(InstalledClasses, GlobAliasesFollowedIntoOtherFiles) {
  testing::TempTree tree;
  tree.write("lib/Far.pm", "package Far;\nsub away {\n  1;\n}\n1;\n");
  tree.write("lib/G.pm", "package G;\nuse Far;\n*hop = \\&Far::away;\n1;\n");
  tree.write("lib/F.pm", "package F;\nuse Far;\nuse G;\n*elsewhere = \\&Far::away;\n*chain = \\&G::hop;\n"
                         "*lost = \\&No::Such::thing;\n*loop = \\&H::back;\n1;\n");
  tree.write("lib/H.pm", "package H;\n*back = \\&F::loop;\n1;\n");
  const std::vector<fs::path> dirs{tree / "lib"};
  InstalledClasses classes(std::make_shared<InstalledModuleLibrary>(),
                           [&](std::string_view module) { return module_file_in_dirs(module, dirs); });
  const std::string far = "file://" + (tree / "lib/Far.pm").string();
  const std::string f = "file://" + (tree / "lib/F.pm").string();
  const struct {
    const char* alias;
    std::string uri;
    std::uint32_t line;
  } cases[] = {{"elsewhere", far, 1}, {"chain", far, 1}, {"lost", f, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    const auto at = classes.method_location("F", c.alias);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->uri, c.uri);
    EXPECT_EQ(at->range.start.line, c.line);
  }
  // Two files aliasing each other's glob end somewhere, without looping.
  EXPECT_TRUE(classes.method_location("F", "loop"));
  // A glob given a sub the package imports holds the exporter's sub:
  // perl -Ilib -MB -MI -e '$c = B::svref_2object(I->can("imported")); print
  // $c->FILE, ":", $c->START->line' prints lib/Ex.pm:5, the body of `sub
  // away`; `own` prints lib/I.pm:6, the file's own `sub mine`.
  tree.write("lib/Ex.pm", "package Ex;\nuse Exporter qw(import);\nour @EXPORT_OK = qw(away);\nsub away {\n  1;\n}\n1;\n");
  tree.write("lib/I.pm", "package I;\nuse Ex qw(\n  &away );\n*imported = \\&away;\n*own = \\&mine;\nsub mine { 1 }\n1;\n");
  const auto imported = classes.method_location("I", "imported");
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->uri, "file://" + (tree / "lib/Ex.pm").string());
  EXPECT_EQ(imported->range.start.line, 3u);
  const auto own = classes.method_location("I", "own");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->range.start.line, 5u);
}

// IO::Socket::SSL picks its base class in a BEGIN block by what loads, with
// a fallback under a flag and a re-choice inside `sub import`. The same
// text with perl -Ia -Mmro -e 'use Sock::SSL; print "@{mro::get_linear_isa(
// "Sock::SSL")}"' prints `Sock::SSL Sock::IP` where Sock/IP.pm is
// installed and `Sock::SSL Sock::INET` where only Sock/INET.pm is.
TEST(InstalledClasses, ParentsChosenByWhatLoads) {
  const std::string ssl = "package Sock::SSL;\nour @ISA;\nBEGIN {\n  my $ip6 = 1;\n  if ($ip6) {\n"
                          "    if (eval { require Sock::IP; 1 }) {\n      @ISA = qw(Sock::IP);\n"
                          "    } elsif (eval { require Sock::INET6; 1 }) {\n      @ISA = qw(Sock::INET6);\n"
                          "    } else {\n      $ip6 = '';\n    }\n  }\n"
                          "  if (!$ip6) {\n    @ISA = qw(Sock::INET);\n  }\n}\n"
                          "sub import { @ISA = 'Sock::INET' if $_[1] && $_[1] eq 'inet4' }\n1;\n";
  const struct {
    const char* name;
    bool ip_installed;
    Strings parents;
  } cases[] = {{"IP installed", true, {"Sock::IP"}}, {"only INET", false, {"Sock::INET"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempTree tree;
    tree.write("lib/Sock/SSL.pm", ssl);
    tree.write("lib/Sock/INET.pm", "package Sock::INET;\nsub inet { 1 }\n1;\n");
    if (c.ip_installed) tree.write("lib/Sock/IP.pm", "package Sock::IP;\nsub ip { 1 }\n1;\n");
    const std::vector<fs::path> dirs{tree / "lib"};
    InstalledClasses classes(std::make_shared<InstalledModuleLibrary>(),
                             [&](std::string_view module) { return module_file_in_dirs(module, dirs); });
    const auto found = classes.find("Sock::SSL");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->parents, c.parents);
  }
  // A base chosen by a condition that requires nothing stays as read.
  const auto plain = summarize_installed_module(
      "file:///x/P.pm", "package P;\nif ($^O eq 'MSWin32') { @ISA = ('P::Win32') } else { @ISA = ('P::Unix') }\n1;\n");
  ASSERT_NE(plain.package("P"), nullptr);
  EXPECT_TRUE(plain.package("P")->parent_choices.empty());
}

// The class models of a workspace file make the same choice as the
// installed reader for the same loader, and hold the one perl makes when
// the first required module loads. perl -Is -Mmro -e 'require My::SSL; print
// "@{mro::get_linear_isa(q(My::SSL))}"' over this text prints `My::SSL
// My::IP` with My/IP.pm (and My/INET6.pm) installed, `My::SSL My::INET6`
// with only My/INET6.pm, `My::SSL My::INET` with neither; `sub import`'s
// settings (a literal, a constant) run only when called.
TEST(InstalledClasses, WorkspaceModelsChooseAsTheInstalledReader) {
  const std::string ssl =
      "package My::SSL;\nuse strict;\nuse constant CAN_IPV6 => 'My::IP';\nour @ISA;\nBEGIN {\n"
      "    my $ip6 = eval { require Socket; 1 };\n    if ($ip6) {\n"
      "        if (eval { require My::IP; My::IP->VERSION(0.31) }) {\n            @ISA = qw(My::IP);\n"
      "        } elsif (eval { require My::INET6; 1 }) {\n            @ISA = qw(My::INET6);\n"
      "        } else {\n            $ip6 = '';\n        }\n    }\n    if (!$ip6) {\n        @ISA = qw(My::INET);\n    }\n}\n"
      "sub import {\n    my ($class, $arg) = @_;\n    if ($arg && $arg eq 'inet4') { @ISA = 'My::INET' }\n"
      "    elsif ($arg) { @ISA = ( CAN_IPV6 ) }\n}\nsub connect_ssl { 1 }\n1;\n";
  const auto parsed = parser::parse(ssl);
  const auto models = semantic::classes::ClassModelBuilder().build(parsed.tree);
  const auto model = std::find_if(models.begin(), models.end(), [](const auto& m) { return m.name == "My::SSL"; });
  ASSERT_NE(model, models.end());
  EXPECT_EQ(model->parents, Strings{"My::IP"});
  Strings graph;
  for (const auto& edge : semantic::classes::extract_package_edges(parsed.tree))
    if (edge.from == "My::SSL") graph.push_back(edge.to);
  EXPECT_EQ(graph, Strings{"My::IP"});

  const struct {
    const char* name;
    Strings installed;
    Strings parents;
  } cases[] = {{"IP and INET6 installed", {"My/IP.pm", "My/INET6.pm"}, {"My::IP"}},
               {"only INET6", {"My/INET6.pm"}, {"My::INET6"}},
               {"neither", {}, {"My::INET"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempTree tree;
    tree.write("lib/My/SSL.pm", ssl);
    tree.write("lib/My/INET.pm", "package My::INET;\nsub inet_only { 1 }\n1;\n");
    for (const auto& file : c.installed) tree.write("lib/" + file, "package X;\n1;\n");
    const std::vector<fs::path> dirs{tree / "lib"};
    const auto loads = [&](std::string_view module) { return module_file_in_dirs(module, dirs).has_value(); };
    InstalledClasses classes(std::make_shared<InstalledModuleLibrary>(),
                             [&](std::string_view module) { return module_file_in_dirs(module, dirs); });
    const auto found = classes.find("My::SSL");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->parents, c.parents);
    EXPECT_EQ(semantic::classes::choose_parents(model->parent_choices, model->fixed_parents, loads), c.parents);
  }
}

} // namespace
} // namespace vandrel::workspace::installed
