// Findings that hang on what a module exports: an error only when the
// module was read and its text lists its exports; a module that builds
// them at run time or imports by its own `import` may make any word of its
// import list a constant or a variable. Expected verdicts are perl's
// (`perl -c` with the fixtures on @INC).
#include "ide/diagnostics/dead_code.hpp"
#include "ide/diagnostics/imported_variables.hpp"
#include "ide/diagnostics/provider.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vandrel::ide::diagnostics {
namespace {

namespace fs = std::filesystem;

// Fixture modules, written once to a temporary folder.
const std::map<std::string, std::string>& fixture_modules() {
  static const std::map<std::string, std::string> modules = {
      // Constants made in a BEGIN block, their tag filled from an array.
      {"Run::Time::Flags",
       "package Run::Time::Flags;\nuse strict;\nuse Exporter 'import';\nmy @FIELDS;\n"
       "BEGIN {\n  @FIELDS = qw(_n _f _arity);\n  for my $i (0 .. $#FIELDS) {\n    no strict 'refs';\n"
       "    my $v = $i;\n    *{$FIELDS[$i]} = sub () { $v };\n  }\n}\n"
       "our %EXPORT_TAGS = (fields => [@FIELDS]);\nour @EXPORT_OK = @FIELDS;\n1;\n"},
      // The same tag, every name written out.
      {"Written::Flags",
       "package Written::Flags;\nuse strict;\nuse Exporter 'import';\nuse constant { _n => 0, _f => 1 };\n"
       "our @EXPORT_OK = qw(_n _f);\nour %EXPORT_TAGS = (fields => [qw(_n _f)]);\n1;\n"},
      // Grows its list at run time.
      {"Pushed::Flags",
       "package Pushed::Flags;\nuse Exporter 'import';\nour @EXPORT_OK;\n"
       "for my $n (qw(a b)) { no strict 'refs'; *{\"_$n\"} = sub () { 1 }; push @EXPORT_OK, \"_$n\" }\n"
       "our %EXPORT_TAGS = (all => \\@EXPORT_OK);\n1;\n"},
      // Its own import: `use Own::Import qw(Request)` gives `$Request`.
      {"Own::Import",
       "package Own::Import;\nsub import {\n  my $pkg = caller;\n  shift;\n  no strict 'refs';\n"
       "  *{\"${pkg}::$_\"} = \\ \"value of $_\" for @_;\n}\n1;\n"},
      // Exporter with a written list: `Request` is a sub, never `$Request`.
      {"Plain::Exporter",
       "package Plain::Exporter;\nuse Exporter 'import';\nour @EXPORT_OK = qw(Request);\nsub Request { 1 }\n1;\n"},
      // Globals of the package, declared for every file compiled in it.
      {"Shared::Globals", "package Shared::Globals;\nuse strict;\nuse vars qw($shared @tables);\n$shared = 1;\n1;\n"},
      // Globals of the package, on a path whose search runs out of time.
      {"Slow::Lookup", "package Slow::Lookup;\nuse strict;\nuse vars qw($declared %tables);\n$declared = 1;\n1;\n"},
      // A sub and a variable exported by default.
      {"Default::Listed",
       "package Default::Listed;\nuse Exporter \"import\";\nour @EXPORT = qw(listed_sub $listed_var);\n"
       "our $listed_var = 1;\nsub listed_sub { 1 }\n1;\n"},
      // Exports set up by a call, as Const::Fast does it: no @EXPORT to read.
      {"Setup::Exporter",
       "package Setup::Exporter;\nuse Sub::Exporter::Progressive -setup => { exports => [qw/const/], "
       "groups => { default => [qw/const/] } };\nsub const { 1 }\n1;\n"},
      // A class: nothing exported.
      {"No::Exports", "package No::Exports;\nsub new { bless {}, shift }\n1;\n"},
      // Data::Dumper's export header: a sub, no variables.
      {"Data::Dumper",
       "package Data::Dumper;\nour ( @ISA, @EXPORT, @EXPORT_OK, $VERSION );\nBEGIN {\n    $VERSION = '2.183';\n"
       "    @ISA = qw(Exporter);\n    @EXPORT = qw(Dumper);\n    @EXPORT_OK = qw(DumperX);\n}\n"
       "$Indent = 2 unless defined $Indent;\nsub Dumper { return Data::Dumper->Dump([@_]); }\n1;\n"},
  };
  return modules;
}

const fs::path& fixture_root() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("vandrel-import-certainty-" + std::to_string(::getpid()));
    for (const auto& [module, text] : fixture_modules()) {
      std::string rel = module;
      for (std::size_t at = rel.find("::"); at != std::string::npos; at = rel.find("::")) rel.replace(at, 2, "/");
      const fs::path file = dir / (rel + ".pm");
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
    }
    return dir;
  }();
  return root;
}

// Finds the fixtures, except Slow::Lookup, whose search gives up (an empty
// path); any other module cannot be read.
ProviderOptions with_fixtures() {
  ProviderOptions options;
  options.file_path = "x.pl";
  options.module_file = [](std::string_view module) -> std::optional<std::string> {
    if (module == "Slow::Lookup") return std::string();
    if (!fixture_modules().contains(std::string(module))) return std::nullopt;
    std::string rel(module);
    for (std::size_t at = rel.find("::"); at != std::string::npos; at = rel.find("::")) rel.replace(at, 2, "/");
    return (fixture_root() / (rel + ".pm")).string();
  };
  return options;
}

std::vector<std::string> error_codes(std::string_view text) {
  auto outcome = parser::parse(text);
  std::vector<std::string> out;
  for (const auto& d : DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors,
                                                                                         text, with_fixtures()))
    if (d.severity == DiagnosticSeverity::Error) out.push_back(d.code.value_or("-"));
  return out;
}

using Codes = std::vector<std::string>;

TEST(ImportCertaintyTest, ErrorsOnlyWhereTheModuleShowsItsExports) {
  struct Case {
    const char* what;
    const char* text;
    Codes errors;
  };
  const Case cases[] = {
      {"constant exported through a tag built at run time", "use strict;\nuse Run::Time::Flags qw(:fields);\nmy $n = _arity;\nprint $n;\n", {}},
      {"constant pushed onto @EXPORT_OK in a loop", "use strict;\nuse Pushed::Flags qw(:all);\nmy $n = _a;\nprint $n;\n", {}},
      {"a tag whose names are written out does not hold the word",
       "use strict;\nuse Written::Flags qw(:fields);\nmy $n = _arity;\nprint $n;\n", {"PL109"}},
      {"a tag whose names are written out holds the word",
       "use strict;\nuse Written::Flags qw(:fields);\nmy $n = _f;\nprint $n;\n", {}},
      {"unreadable module with a tag", "use strict;\nuse Not::On::Disk qw(:all);\nmy $n = _arity;\nprint $n;\n", {}},
      {"variable made by the module's own import", "use strict;\nuse Own::Import qw(Request);\nprint $Request;\n", {}},
      {"own import: a word not in the list", "use strict;\nuse Own::Import qw(Request);\nprint $Reply;\n", {"PL103"}},
      {"Exporter module exporting a sub of that name", "use strict;\nuse Plain::Exporter qw(Request);\nprint $Request;\n",
       {"PL103"}},
      {"unreadable module, the word in its list", "use strict;\nuse Not::On::Disk qw(Request);\nprint $Request;\n", {}},
      {"Data::Dumper read, exports no variables", "use strict;\nuse Data::Dumper;\nprint $undeclared;\n", {"PL103"}},
      {"unreadable module hides an undeclared variable", "use strict;\nuse Not::On::Disk;\nprint $undeclared;\n", {}},
      {"global a package's module declares with use vars, read from another file of the package",
       "package Shared::Globals;\nuse strict;\nuse Shared::Globals ();\nprint $shared, @tables;\n", {}},
      {"a name the package's module does not declare",
       "package Shared::Globals;\nuse strict;\nuse Shared::Globals ();\nprint $other;\n", {"PL103"}},
      {"the package's module not found in time: perl finds it and its use vars declares the name",
       "package Slow::Lookup;\nuse strict;\nuse Slow::Lookup ();\nprint $declared, keys %tables;\n", {}},
      {"use vars with a list computed at compile time",
       "use strict;\nmy %vars;\nBEGIN { $vars{low} = [qw($digit)] }\nuse vars map {@$_} values %vars;\n$digit = 1;\n", {}},
      {"use vars with a written list", "use strict;\nuse vars qw($digit);\n$digit = 1;\n$letter = 2;\n", {"PL103"}},
      {"constant defined by XS loaded in an earlier BEGIN",
       "package Variable::Magic;\nuse strict;\nBEGIN {\n  require XSLoader;\n  XSLoader::load(__PACKAGE__, q(0.63));\n}\n"
       "my $local = MGf_LOCAL;\nprint $local;\n",
       {}},
      {"bareword before the BEGIN that loads XS",
       "package Variable::Magic;\nuse strict;\nmy $local = MGf_LOCAL;\nprint $local;\n"
       "BEGIN {\n  require XSLoader;\n  XSLoader::load(__PACKAGE__, q(0.63));\n}\n",
       {"PL109"}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_codes(c.text), c.errors) << c.what;
}

TEST(ImportCertaintyTest, TellsWrittenOutExportsFromBuiltOnes) {
  struct Case {
    const char* text;
    bool written_out;
  };
  const Case cases[] = {
      {"our @EXPORT_OK = qw(a b);\nour %EXPORT_TAGS = (all => [qw(a b)], one => ['a']);\n", true},
      {"our ( @ISA, @EXPORT );\nBEGIN { @EXPORT = qw(Dumper) }\nprint 1 if @EXPORT == 1;\n", true},
      {"use Exporter 'import';\nour @EXPORT = (\"x\", 'y');\n", true},
      {"sub import { 1 }\n", false},
      {"*import = \\&Exporter::import;\nour @EXPORT = qw(a);\n", false},
      {"push @EXPORT_OK, qw(a);\n", false},
      {"push(@{$EXPORT_TAGS{all}}, 'a');\n", false},
      {"our @EXPORT_OK = (@EXPORT, qw(b));\n", false},
      {"our @EXPORT_OK = map { \"_$_\" } qw(a b);\n", false},
      {"$EXPORT_TAGS{all} = [@EXPORT_OK];\n", false},
      {"our @EXPORT = (\"${prefix}x\");\n", false},
      // POD after __END__ says nothing.
      {"our @EXPORT = qw(a);\n__END__\n  push @EXPORT_OK, 'b';\n", true},
      {"sub importer { 1 }\nour @EXPORT = qw(a);\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(exports_written_out(c.text), c.written_out) << c.text;
}

// An unused `my $x` is one fact: the provider's warning keeps its severity
// and carries the dead-code hint's code; other hints stay.
TEST(ImportCertaintyTest, FoldsTheUnusedVariableHintIntoTheWarning) {
  DiagnosticList list;
  list.push_back(make_diagnostic({3, 10}, DiagnosticSeverity::Warning, "PL102", "declared but never used"));
  list.back().tags.push_back(DiagnosticTag::Unnecessary);
  list.push_back(make_diagnostic({20, 24}, DiagnosticSeverity::Hint, "dead-code-subroutine", "Unused subroutine: 'f'"));
  list.push_back(make_diagnostic({3, 10}, DiagnosticSeverity::Hint, "dead-code-variable", "Unused variable: '$unused'"));
  list.back().tags.push_back(DiagnosticTag::Unnecessary);
  // Another range: not the same fact.
  list.push_back(make_diagnostic({30, 32}, DiagnosticSeverity::Hint, "dead-code-variable", "Unused variable: '$y'"));
  fold_same_facts(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].code, "PL102");
  EXPECT_EQ(list[0].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(list[0].related_codes, (std::vector<std::string>{"dead-code-variable"}));
  EXPECT_EQ(list[0].tags, (std::vector<DiagnosticTag>{DiagnosticTag::Unnecessary}));
  EXPECT_EQ(list[1].code, "dead-code-subroutine");
  EXPECT_EQ(list[2].code, "dead-code-variable");
  EXPECT_TRUE(list[2].related_codes.empty());
}


// `use Module;` is used when the file names what the module exports by
// default: without the `use`, perl stops at "Undefined subroutine
// &main::listed_sub" or "Global symbol \"$listed_var\" requires explicit
// package name", and `const()` is undefined without Setup::Exporter.
TEST(ImportCertaintyTest, AModuleIsUsedThroughWhatItExportsByDefault) {
  struct Case {
    const char* what;
    const char* text;
    bool unused_hint;
  };
  const Case cases[] = {
      {"a sub it exports by default", "use Default::Listed;\nlisted_sub();\n", false},
      {"a variable it exports by default", "use strict;\nuse Default::Listed;\nprint $listed_var;\n", false},
      {"none of its exports named", "use Default::Listed;\nprint 1;\n", true},
      {"exports set up by a call are not read, so not judged", "use Setup::Exporter;\nconst my $x => 1;\n", false},
      {"a class that exports nothing", "use No::Exports;\nprint 1;\n", true},
      {"the search gave up before it knew", "use Slow::Lookup;\nprint 1;\n", false},
      {"not found: judged by its name alone", "use Not::On::Disk;\nprint 1;\n", true},
  };
  for (const auto& c : cases) {
    auto outcome = parser::parse(c.text);
    bool hint = false;
    for (const auto& d : DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(
             outcome.tree, outcome.errors, c.text, with_fixtures()))
      hint = hint || d.code == std::optional<std::string>("PL700");
    EXPECT_EQ(hint, c.unused_hint) << c.what;
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics
