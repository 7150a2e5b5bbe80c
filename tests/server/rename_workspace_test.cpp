// A sub's rename over an indexed workspace, through the core as an editor
// asks it: each row is the workspace before (file blocks, the cursor on the
// sub) and after the edits, every file written out. The texts after were
// checked with `perl -c -Ilib` and run to print what the texts before print.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/store/config_store.hpp"
#include "server/features/rename.hpp"
#include "support/core_fixture.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace vandrel::server {
namespace {

using test::CoreWorkspace;
using test::FileBlocks;

// The workspace after the answer's edits, as file blocks.
std::string renamed(const FileBlocks& blocks, const ide::rename::RenameOutcome& outcome, const CoreWorkspace& ws) {
  std::string out;
  for (const auto& f : blocks.files) {
    std::string text = f.text;
    for (const auto& file : outcome.files) {
      if (file.uri != ws.uri(f.path)) continue;
      for (auto it = file.edits.rbegin(); it != file.edits.rend(); ++it)
        text.replace(it->start, it->end - it->start, it->new_text);
    }
    out += "--- " + f.path + "\n" + text;
  }
  return out;
}

TEST(CoreRename, ASubsUsesAcrossTheWorkspaceAndNothingElse) {
  struct Row {
    const char* name;
    const char* before;
    const char* new_name;
    const char* after;
  };
  const std::vector<Row> rows = {
      // Exporter's lists and the importer's `use` list name the sub; the
      // importer's plain call is a use (perl -c: without the list renamed,
      // `"helper" is not exported by the Exp module`).
      {"export lists and an import list",
       "--- lib/Exp.pm\npackage Exp;\nuse Exporter 'import';\nour @EXPORT = qw(helper);\nour @EXPORT_OK = ('helper');\n"
       "our %EXPORT_TAGS = (all => [qw(helper other)]);\nsub hel<|>per { 1 }\nsub other { 2 }\n1;\n"
       "--- bin/use.pl\nuse lib 'lib';\nuse Exp qw(helper);\nprint helper(), \"\\n\";\n",
       "assist",
       "--- lib/Exp.pm\npackage Exp;\nuse Exporter 'import';\nour @EXPORT = qw(assist);\nour @EXPORT_OK = ('assist');\n"
       "our %EXPORT_TAGS = (all => [qw(assist other)]);\nsub assist { 1 }\nsub other { 2 }\n1;\n"
       "--- bin/use.pl\nuse lib 'lib';\nuse Exp qw(assist);\nprint assist(), \"\\n\";\n"},
      // An imported constant called as a bare word, no parentheses (perl
      // -c with it left: Bareword "FLAG" not allowed while "strict subs").
      {"an imported sub called as a bare word",
       "--- lib/Flg.pm\npackage Flg;\nuse Exporter 'import';\nour @EXPORT_OK = qw(FLAG);\nsub FL<|>AG { 0 }\n1;\n"
       "--- bin/f.pl\nuse strict;\nuse lib 'lib';\nuse Flg qw(\n  FLAG\n);\nprint \"x\\n\" if FLAG && 1;\nmy %h = (FLAG => 1);\n",
       "MARK",
       "--- lib/Flg.pm\npackage Flg;\nuse Exporter 'import';\nour @EXPORT_OK = qw(MARK);\nsub MARK { 0 }\n1;\n"
       "--- bin/f.pl\nuse strict;\nuse lib 'lib';\nuse Flg qw(\n  MARK\n);\nprint \"x\\n\" if MARK && 1;\nmy %h = (FLAG => 1);\n"},
      // A block package ends at its brace: the `bar()` after it is main's
      // (perl: Undefined subroutine &main::bar), left alone.
      {"a block package ends at its brace",
       "--- lib/Blk.pm\npackage Blk {\n  sub b<|>ar { 1 }\n  bar();\n}\nbar() if 0;\n1;\n",
       "baz",
       "--- lib/Blk.pm\npackage Blk {\n  sub baz { 1 }\n  baz();\n}\nbar() if 0;\n1;\n"},
      // A `package` line in POD or in a string changes no package.
      {"package lines in POD and a string count for nothing",
       "--- lib/Pod.pm\npackage Pod1;\nsub b<|>ar { 1 }\nmy $s = \"\npackage Other;\n\";\n\n=pod\n\npackage Other;\n\n"
       "=cut\n\nbar();\n1;\n",
       "baz",
       "--- lib/Pod.pm\npackage Pod1;\nsub baz { 1 }\nmy $s = \"\npackage Other;\n\";\n\n=pod\n\npackage Other;\n\n"
       "=cut\n\nbaz();\n1;\n"},
      // The variables of the sub's name are other things.
      {"the sigils' variables stay",
       "--- lib/Sig.pm\npackage Sig;\nour ($bar, @bar, %bar);\nsub b<|>ar { 1 }\nbar(); $Sig::bar = 1; @Sig::bar = (); "
       "%Sig::bar = ();\n1;\n--- bin/s.pl\nuse lib 'lib';\nuse Sig;\nSig::bar(); print $Sig::bar, @Sig::bar;\n",
       "qux",
       "--- lib/Sig.pm\npackage Sig;\nour ($bar, @bar, %bar);\nsub qux { 1 }\nqux(); $Sig::bar = 1; @Sig::bar = (); "
       "%Sig::bar = ();\n1;\n--- bin/s.pl\nuse lib 'lib';\nuse Sig;\nSig::qux(); print $Sig::bar, @Sig::bar;\n"},
      // A message names no sub; the call beside it is one.
      {"a die message is text",
       "--- lib/Msg.pm\npackage Msg;\nuse Carp;\nsub che<|>ck { 1 }\ncheck() or croak \"check() failed\";\n1;\n",
       "verify",
       "--- lib/Msg.pm\npackage Msg;\nuse Carp;\nsub verify { 1 }\nverify() or croak \"check() failed\";\n1;\n"},
      // A sub declared in a file another file of its package loads first:
      // that file's bare word calls it (left, perl -c: Bareword "EINVAL"
      // not allowed while "strict subs" in use), and its export list names it.
      {"a bare word in another file entering the sub's package",
       "--- lib/Ev.pm\npackage Ev;\nrequire \"Ev/consts.pl\";\n1;\n"
       "--- lib/Ev/consts.pl\npackage Ev::Util;\nsub EIN<|>VAL() { 22 }\n1;\n"
       "--- lib/Ev/Util.pm\npackage Ev::Util;\nuse strict;\nuse Ev;\nuse Exporter 'import';\nour @EXPORT_OK = qw(EINVAL);\n"
       "sub code { return EINVAL + 0 }\n1;\n",
       "EBAD",
       "--- lib/Ev.pm\npackage Ev;\nrequire \"Ev/consts.pl\";\n1;\n"
       "--- lib/Ev/consts.pl\npackage Ev::Util;\nsub EBAD() { 22 }\n1;\n"
       "--- lib/Ev/Util.pm\npackage Ev::Util;\nuse strict;\nuse Ev;\nuse Exporter 'import';\nour @EXPORT_OK = qw(EBAD);\n"
       "sub code { return EBAD + 0 }\n1;\n"},
      // The same in BEGIN blocks: `\&name`
      // in a file of its package and `Pkg::name` in another (AnyEvent's
      // `*AF_INET6 = \&_AF_INET6`, `if (AnyEvent::WIN32)`); left, perl -c
      // says Bareword "Ev::Util::EINVAL" not allowed while "strict subs".
      {"a code reference and a qualified call in BEGIN blocks",
       "--- lib/Ev.pm\npackage Ev;\nrequire \"Ev/consts.pl\";\n1;\n"
       "--- lib/Ev/Loop.pm\npackage Ev::Loop;\nuse strict;\nuse Ev;\nBEGIN { our $E = Ev::Util::EINVAL + 1 }\n1;\n"
       "--- lib/Ev/Util.pm\npackage Ev::Util;\nuse strict;\nuse Ev;\nBEGIN { *EALIAS = \\&EINVAL if Ev::Util::EINVAL }\n"
       "sub code { return EALIAS() }\n1;\n"
       "--- lib/Ev/consts.pl\npackage Ev::Util;\nsub EIN<|>VAL() { 22 }\n1;\n",
       "EBAD",
       "--- lib/Ev.pm\npackage Ev;\nrequire \"Ev/consts.pl\";\n1;\n"
       "--- lib/Ev/Loop.pm\npackage Ev::Loop;\nuse strict;\nuse Ev;\nBEGIN { our $E = Ev::Util::EBAD + 1 }\n1;\n"
       "--- lib/Ev/Util.pm\npackage Ev::Util;\nuse strict;\nuse Ev;\nBEGIN { *EALIAS = \\&EBAD if Ev::Util::EBAD }\n"
       "sub code { return EALIAS() }\n1;\n"
       "--- lib/Ev/consts.pl\npackage Ev::Util;\nsub EBAD() { 22 }\n1;\n"},
      // A package variable spelled qualified in a BEGIN block of a module
      // loading its package (AnyEvent::Util's `$AnyEvent::PROTOCOL{ipv6}`):
      // left, perl -MO=Deparse shows the block reading another hash.
      {"a qualified package variable in another file's BEGIN block",
       "--- lib/Pa.pm\npackage Pa;\nour %P<|>ROTO;\nBEGIN { $PROTO{x} = 1 }\n1;\n"
       "--- lib/Pa/B.pm\npackage Pa::B;\nuse Pa;\nBEGIN { delete $Pa::PROTO{x} if $Pa::PROTO{x} }\n"
       "sub f { return $Pa::PROTO{y} }\n1;\n",
       "%KIND",
       "--- lib/Pa.pm\npackage Pa;\nour %KIND;\nBEGIN { $KIND{x} = 1 }\n1;\n"
       "--- lib/Pa/B.pm\npackage Pa::B;\nuse Pa;\nBEGIN { delete $Pa::KIND{x} if $Pa::KIND{x} }\n"
       "sub f { return $Pa::KIND{y} }\n1;\n"},
      // A sub declared by its qualified name and named like a builtin: its
      // method, qualified and `&` calls are its own, `eval { }` perl's (both
      // print e12e13e145). It was answered with nothing.
      {"a qualified sub named like a builtin",
       "--- lib/Calc.pm\npackage Calc;\nsub Calc::Op::ev<|>al { my $r = eval { 1 }; return \"e$r$_[1]\" }\npackage main;\n"
       "print Calc::Op->eval(2), Calc::Op::eval(undef, 3), &Calc::Op::eval(undef, 4), eval \"5\", \"\\n\";\n",
       "run",
       "--- lib/Calc.pm\npackage Calc;\nsub Calc::Op::run { my $r = eval { 1 }; return \"e$r$_[1]\" }\npackage main;\n"
       "print Calc::Op->run(2), Calc::Op::run(undef, 3), &Calc::Op::run(undef, 4), eval \"5\", \"\\n\";\n"},
      // `Readonly our $X` is perl's `&Readonly(\our $X, ...)`: the name there
      // is the package variable's (left, strict rejects the renamed uses).
      {"a package variable declared through Readonly",
       "--- lib/Cfg.pm\npackage Cfg;\nuse strict;\nuse Readonly;\nReadonly our $LI<|>MIT => 3;\n"
       "sub limit { return $LIMIT . $Cfg::LIMIT }\n1;\n"
       "--- bin/c.pl\nuse strict;\nuse lib q(lib);\nuse Cfg;\nprint Cfg::limit(), $Cfg::LIMIT, \"\\n\";\n",
       "$BOUND",
       "--- lib/Cfg.pm\npackage Cfg;\nuse strict;\nuse Readonly;\nReadonly our $BOUND => 3;\n"
       "sub limit { return $BOUND . $Cfg::BOUND }\n1;\n"
       "--- bin/c.pl\nuse strict;\nuse lib q(lib);\nuse Cfg;\nprint Cfg::limit(), $Cfg::BOUND, \"\\n\";\n"},
      // An imported sub is a method of the importing class and of its
      // subclasses (HTML::FormFu's `__PACKAGE__->mk_attrs` in
      // Element/Fieldset.pm): left, perl dies `Can't locate object method
      // "mk" via package "Be"`; both print m2m3m4m5.
      {"method calls reaching the sub through an import",
       "--- lib/Ex.pm\npackage Ex;\nuse Exporter 'import';\nour @EXPORT_OK = qw(mk);\nsub m<|>k { \"m$_[1]\" }\n1;\n"
       "--- lib/Al.pm\npackage Al;\nuse Ex qw(mk);\n__PACKAGE__->mk(1);\n"
       "sub f { my $self = shift; return $self->mk(2) . Al->mk(3) }\n1;\n"
       "--- lib/Be.pm\npackage Be;\nuse parent 'Al';\nsub g { return __PACKAGE__->mk(4) . Be->mk(5) }\n1;\n"
       "--- bin/run.pl\nuse lib q(lib);\nuse Be;\nprint Be->f, Be->g, \"\\n\";\n",
       "make",
       "--- lib/Ex.pm\npackage Ex;\nuse Exporter 'import';\nour @EXPORT_OK = qw(make);\nsub make { \"m$_[1]\" }\n1;\n"
       "--- lib/Al.pm\npackage Al;\nuse Ex qw(make);\n__PACKAGE__->make(1);\n"
       "sub f { my $self = shift; return $self->make(2) . Al->make(3) }\n1;\n"
       "--- lib/Be.pm\npackage Be;\nuse parent 'Al';\nsub g { return __PACKAGE__->make(4) . Be->make(5) }\n1;\n"
       "--- bin/run.pl\nuse lib q(lib);\nuse Be;\nprint Be->f, Be->g, \"\\n\";\n"},
      // DBIx::Class::_Util: a `package` in a BEGIN block ends at its brace,
      // so the export list after it is Ut's (left, perl stops at `use Ut
      // qw(quiet)`: "Can't continue after import errors").
      {"an export list after a block package",
       "--- lib/Ut.pm\npackage # hide\n  Ut;\nBEGIN {\n  package Ut::_ENV_;\n  our $X = 1;\n}\nuse Exporter 'import';\n"
       "our @EXPORT_OK = qw(sil);\nsub s<|>il { 1 }\n1;\n"
       "--- lib/Us.pm\npackage Us;\nuse Ut qw(sil);\nsil();\n1;\n",
       "quiet",
       "--- lib/Ut.pm\npackage # hide\n  Ut;\nBEGIN {\n  package Ut::_ENV_;\n  our $X = 1;\n}\nuse Exporter 'import';\n"
       "our @EXPORT_OK = qw(quiet);\nsub quiet { 1 }\n1;\n"
       "--- lib/Us.pm\npackage Us;\nuse Ut qw(quiet);\nquiet();\n1;\n"},
      // The same through a default export (`use Ex;`): both print m1m2.
      {"method calls reaching a sub a bare use imports",
       "--- lib/Ex.pm\npackage Ex;\nuse Exporter 'import';\nour @EXPORT = qw(mk);\nsub m<|>k { \"m$_[1]\" }\n1;\n"
       "--- lib/Al.pm\npackage Al;\nuse Ex;\nsub f { return Al->mk(1) . __PACKAGE__->mk(2) }\n1;\n"
       "--- bin/run.pl\nuse lib q(lib);\nuse Al;\nprint Al->f, \"\\n\";\n",
       "make",
       "--- lib/Ex.pm\npackage Ex;\nuse Exporter 'import';\nour @EXPORT = qw(make);\nsub make { \"m$_[1]\" }\n1;\n"
       "--- lib/Al.pm\npackage Al;\nuse Ex;\nsub f { return Al->make(1) . __PACKAGE__->make(2) }\n1;\n"
       "--- bin/run.pl\nuse lib q(lib);\nuse Al;\nprint Al->f, \"\\n\";\n"},
      // Another module's export list names its own sub of the name (CPAN's
      // `sub getcwd {Cwd::getcwd();}`): renamed there, perl stops at
      // `use Cwd 'getcwd'` ("Can't continue after import errors").
      {"another module exporting a sub of the name",
       "--- lib/Cw.pm\npackage Cw;\nuse Exporter 'import';\nour @EXPORT = qw(getcw);\nsub getcw { \"c\" }\n1;\n"
       "--- lib/Cp.pm\npackage Cp;\nuse Cw ();\nsub get<|>cw { Cw::getcw() }\n1;\n"
       "--- lib/Pa.pm\npackage Pa;\nuse Cw 'getcw';\nsub f { getcw() }\n1;\n",
       "here",
       "--- lib/Cw.pm\npackage Cw;\nuse Exporter 'import';\nour @EXPORT = qw(getcw);\nsub getcw { \"c\" }\n1;\n"
       "--- lib/Cp.pm\npackage Cp;\nuse Cw ();\nsub here { Cw::getcw() }\n1;\n"
       "--- lib/Pa.pm\npackage Pa;\nuse Cw 'getcw';\nsub f { getcw() }\n1;\n"},
      // `$::x` is `$main::x` in any package, `local` or not (Parse::
      // RecDescent's `local $::RD_HINT` in its own package).
      {"main's variable localized in another package",
       "--- bin/h.pl\npackage Hint;\nuse strict;\nsub f { local $::HI<|>NT = defined $::HINT ? $::HINT : 1; "
       "return $::HINT . $main::HINT }\npackage main;\nuse vars qw($HINT);\n$::HINT = 2;\nprint Hint::f(), $HINT, \"\\n\";\n",
       "TIP",
       "--- bin/h.pl\npackage Hint;\nuse strict;\nsub f { local $::TIP = defined $::TIP ? $::TIP : 1; "
       "return $::TIP . $main::TIP }\npackage main;\nuse vars qw($TIP);\n$::TIP = 2;\nprint Hint::f(), $TIP, \"\\n\";\n"},
  };
  for (const auto& row : rows) {
    const auto blocks = FileBlocks::parse(row.before);
    CoreWorkspace ws(blocks);
    const auto answer = ws.core().rename({ws.at_cursor(), row.new_name}, base::CancelToken::create());
    ASSERT_TRUE(answer && answer->has_value()) << row.name;
    const auto& o = answer->value().outcome;
    ASSERT_EQ(o.status, ide::rename::RenameStatus::Edits) << row.name << ": " << o.reason << " " << o.message;
    EXPECT_EQ(renamed(blocks, o, ws), row.after) << row.name;
  }
}

// Renames that would break a use no site shows are refused with their
// reason, never answered with nothing.
TEST(CoreRename, RefusesWithItsReason) {
  struct Row {
    const char* name;
    const char* before;
    const char* new_name;
    ide::rename::RenameStatus status;
    const char* message; // the error's text, or the receipt's reason
  };
  using S = ide::rename::RenameStatus;
  const std::vector<Row> rows = {
      // The importer's `$LIMIT` is the module's under that name: renamed
      // alone, perl -c says `"$BOUND" is not exported by the Cfg module`.
      {"a variable an export list names",
       "--- lib/Cfg.pm\npackage Cfg;\nuse Exporter 'import';\nour @EXPORT_OK = qw($LIMIT);\nour $LI<|>MIT = 3;\n1;\n"
       "--- bin/c.pl\nuse lib q(lib);\nuse Cfg qw($LIMIT);\nprint $LIMIT;\n",
       "BOUND", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity ('$LIMIT' is named in an export list at line 3 of "
       "{lib/Cfg.pm}: the files importing it are not followed)"},
      {"the same declared through Readonly",
       "--- lib/Cfg.pm\npackage Cfg;\nuse Readonly;\nuse Exporter 'import';\nour @EXPORT_OK = qw($LIMIT);\n"
       "Readonly our $LI<|>MIT => 3;\n1;\n--- bin/c.pl\nuse lib q(lib);\nuse Cfg qw($LIMIT);\nprint $LIMIT;\n",
       "BOUND", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity ('$LIMIT' is named in an export list at line 4 of "
       "{lib/Cfg.pm}: the files importing it are not followed)"},
      // Renamed in the importer alone, `print $LIMIT` prints "" instead of
      // 3: the name was Cfg's variable there (encoding.pm's `%Config`).
      {"a variable the file imports",
       "--- lib/Cfg.pm\npackage Cfg;\nuse Exporter 'import';\nour @EXPORT_OK = qw($LIMIT);\nour $LIMIT = 3;\n1;\n"
       "--- bin/c.pl\nuse strict;\nuse lib q(lib);\nuse Cfg qw($LIMIT);\nour $LI<|>MIT;\nprint $LIMIT;\n",
       "BOUND", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity ('$LIMIT' is imported from Cfg in {bin/c.pl}: the "
       "module's variable, whose importers are not followed)"},
      {"a variable a bare use imports by default",
       "--- lib/Cfg.pm\npackage Cfg;\nuse Exporter 'import';\n@Cfg::EXPORT = qw(%Config);\nour %Config = (a => 1);\n1;\n"
       "--- bin/c.pl\nuse strict;\nuse lib q(lib);\nuse Cfg;\nsub f { our %Con<|>fig; return $Config{a} }\n",
       "Setup", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity ('%Config' is imported from Cfg in {bin/c.pl}: the "
       "module's variable, whose importers are not followed)"},
      // A subclass of the importing class defines its own: `$self->mk` in
      // Al reaches either, by the object's class.
      {"an importing class's relative defining a sub of the name",
       "--- lib/Ex.pm\npackage Ex;\nuse Exporter 'import';\nour @EXPORT_OK = qw(mk);\nsub m<|>k { 1 }\n1;\n"
       "--- lib/Al.pm\npackage Al;\nuse Ex qw(mk);\nsub f { my $self = shift; $self->mk }\n__PACKAGE__->mk;\n1;\n"
       "--- lib/Ov.pm\npackage Ov;\nuse parent 'Al';\nsub mk { 2 }\n1;\n",
       "make", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity ('mk' is defined in Ov too, a class inheriting from Al, "
       "which imports it: a method call may reach either)"},
      // The builtin's word, where the file declares a sub of its name.
      {"the builtin a sub is named like", "--- lib/Calc.pm\npackage Calc;\nsub eval { 1 }\nprint ev<|>al { 2 };\n1;\n",
       "run", S::Refused, "builtin_call"},
  };
  for (const auto& row : rows) {
    const auto blocks = FileBlocks::parse(row.before);
    CoreWorkspace ws(blocks);
    const auto answer = ws.core().rename({ws.at_cursor(), row.new_name}, base::CancelToken::create());
    ASSERT_TRUE(answer && answer->has_value()) << row.name;
    const auto& o = answer->value().outcome;
    EXPECT_EQ(o.status, row.status) << row.name << ": " << o.reason << " " << o.message;
    std::string expected = row.message;
    if (const auto at = expected.find("{lib/Cfg.pm}"); at != std::string::npos)
      expected.replace(at, 12, ws.uri("lib/Cfg.pm"));
    if (const auto at = expected.find("{bin/c.pl}"); at != std::string::npos)
      expected.replace(at, 10, ws.uri("bin/c.pl"));
    EXPECT_EQ(row.status == S::Refused ? o.reason : o.message, expected) << row.name;
    EXPECT_TRUE(o.files.empty()) << row.name;
  }
}

// A module loading a shared object that calls one of its subs by name, as
// Encode.so calls `Encode::define_encoding`: renamed or deleted, that call
// finds nothing. The fixture's object holds the name between NULs.
TEST(CoreRename, ASubCompiledCodeCallsByNameIsNeitherRenamedNorDeleted) {
  test_support::TempDir dir("vandrel-compiled");
  const std::string text =
      "package Foo;\nrequire XSLoader;\nXSLoader::load('Foo');\nsub cb { 1 }\nsub unused { 2 }\n"
      "our $hook = 1;\nour $plain = 2;\nprint $hook, $plain;\n1;\n";
  dir.write("lib/Foo.pm", text);
  dir.write("lib/auto/Foo/Foo.so", std::string_view("\x7f" "ELF\0\0Foo::cb\0Foo::hook\0", 24));
  server::Core core(CoreWorkspace::options());
  core.config()->with_folders(
      [&](auto& folders) { folders.push_back(config::WorkspaceFolderState::make(dir.uri())); });
  const std::string uri = dir.uri() + "/lib/Foo.pm";
  auto& coordinator = *core.index_coordinator();
  ASSERT_TRUE(coordinator.index().index_file_with_generation(uri, text, 1));
  coordinator.transition_to_ready(1, 0);
  core.did_open({uri, text, 1, "perl"});

  const auto cb = core.rename({{uri, std::nullopt, {3, 5}}, "callback"}, base::CancelToken::create());
  ASSERT_TRUE(cb && cb->has_value());
  EXPECT_EQ(cb->value().outcome.status, ide::rename::RenameStatus::Ambiguous);
  EXPECT_EQ(cb->value().outcome.message,
            "Workspace rename refused: ambiguous symbol identity (compiled code calls 'Foo::cb' by name (" +
                (dir.path() / "lib/auto/Foo/Foo.so").string() + "))");
  const auto unused = core.rename({{uri, std::nullopt, {4, 5}}, "spare"}, base::CancelToken::create());
  ASSERT_TRUE(unused && unused->has_value());
  EXPECT_EQ(unused->value().outcome.status, ide::rename::RenameStatus::Edits) << unused->value().outcome.message;
  // A package variable the object reads by name (`get_sv("Foo::hook", 0)`)
  // keeps its name too; one it never names is renamed.
  const auto hook = core.rename({{uri, std::nullopt, {5, 6}}, "$handler"}, base::CancelToken::create());
  ASSERT_TRUE(hook && hook->has_value());
  EXPECT_EQ(hook->value().outcome.status, ide::rename::RenameStatus::Ambiguous);
  EXPECT_EQ(hook->value().outcome.message,
            "Workspace rename refused: ambiguous symbol identity (compiled code reads '$Foo::hook' by name (" +
                (dir.path() / "lib/auto/Foo/Foo.so").string() + "))");
  const auto plain = core.rename({{uri, std::nullopt, {6, 6}}, "$simple"}, base::CancelToken::create());
  ASSERT_TRUE(plain && plain->has_value());
  EXPECT_EQ(plain->value().outcome.status, ide::rename::RenameStatus::Edits) << plain->value().outcome.message;

  const auto blocked = core.safe_delete({uri, std::nullopt, {3, 5}}, false, base::CancelToken::create());
  ASSERT_TRUE(blocked.blockers);
  ASSERT_EQ(blocked.blockers->size(), 1u);
  EXPECT_EQ(blocked.blockers->front().reason, "DynamicBoundary");
  EXPECT_EQ(blocked.blockers->front().message,
            "compiled code calls 'Foo::cb' by name (" + (dir.path() / "lib/auto/Foo/Foo.so").string() + ")");
  const auto allowed = core.safe_delete({uri, std::nullopt, {4, 5}}, false, base::CancelToken::create());
  ASSERT_TRUE(allowed.blockers);
  EXPECT_TRUE(allowed.blockers->empty());
}

TEST(CoreRename, AFileRenameOnlyPlansTheIndexFollowsTheMove) {
  CoreWorkspace ws("--- lib/Foo/Bar.pm\npackage Foo::Bar;\nsub hi { 1 }\n1;\n--- bin/app.pl\nuse Foo::Bar;\nFoo::Bar::hi();\n");
  const auto& index = ws.core().index_coordinator()->index();
  const std::string old_uri = ws.uri("lib/Foo/Bar.pm");
  test_support::TempDir moved("vandrel-moved");
  moved.write("lib/Foo/Baz.pm", "package Foo::Baz;\nsub hi { 1 }\n1;\n");
  const std::string new_uri = moved.uri() + "/lib/Foo/Baz.pm";

  const auto plan = ws.core().plan_file_renames({{old_uri, new_uri}});
  EXPECT_EQ(plan.changes.size(), 2u);
  EXPECT_TRUE(index.contains(old_uri)) << "planning moves nothing";
  EXPECT_FALSE(index.contains(new_uri));
  EXPECT_EQ(index.find_dependents("Foo::Bar"), std::vector<std::string>{ws.uri("bin/app.pl")});

  ws.core().files_renamed({{old_uri, new_uri}});
  EXPECT_FALSE(index.contains(old_uri));
  EXPECT_TRUE(index.contains(new_uri));
}

// Each line the plan names replaced whole by its new text.
std::string with_lines_replaced(const std::string& text, const std::vector<FileRenameLineEdit>& edits) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start = at + 1))
    lines.push_back(text.substr(start, at - start));
  std::string tail = text.substr(start);
  for (const auto& e : edits)
    if (e.line < lines.size()) lines[e.line] = e.new_text;
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out + tail;
}

TEST(CoreRename, AMovedMojoModuleStillWorksOnceItsPlanIsApplied) {
  // Debian's Mojo::DOM::CSS moved to Mojo/DOM/Selector.pm: the plan's
  // edits applied to DOM.pm and the moved file, both put ahead of the
  // installed Mojolicious, Mojo::DOM still finds its elements.
  const std::filesystem::path css = test::kSystemMojoDom.parent_path() / "DOM" / "CSS.pm";
  const std::string dom_text = test::read_file(test::kSystemMojoDom), css_text = test::read_file(css);
  if (dom_text.empty() || css_text.empty()) GTEST_SKIP() << "Mojolicious is not installed";
  FileBlocks blocks;
  blocks.files = {{"Mojo/DOM.pm", dom_text}, {"Mojo/DOM/CSS.pm", css_text}};
  CoreWorkspace ws(std::move(blocks), {"Mojo/DOM.pm", "Mojo/DOM/CSS.pm"});
  const auto plan = ws.core().plan_file_renames({{ws.uri("Mojo/DOM/CSS.pm"), ws.uri("Mojo/DOM/Selector.pm")}});
  ASSERT_EQ(plan.changes.size(), 2u);
  const auto& dom_edits = plan.changes.at(ws.uri("Mojo/DOM.pm"));
  ASSERT_EQ(dom_edits.size(), 2u);
  EXPECT_EQ(dom_edits[0].line, 12u);
  EXPECT_EQ(dom_edits[0].new_text, "use Mojo::DOM::Selector;");
  EXPECT_EQ(dom_edits[1].line, 252u);
  EXPECT_EQ(dom_edits[1].new_text, "sub _css { Mojo::DOM::Selector->new(tree => shift->tree) }");
  const auto& css_edits = plan.changes.at(ws.uri("Mojo/DOM/CSS.pm"));
  ASSERT_FALSE(css_edits.empty());
  EXPECT_EQ(css_edits[0].line, 0u);
  EXPECT_EQ(css_edits[0].new_text, "package Mojo::DOM::Selector;");

  test_support::TempDir copy("vandrel-mojo-move");
  copy.write("Mojo/DOM.pm", with_lines_replaced(dom_text, dom_edits));
  copy.write("Mojo/DOM/Selector.pm", with_lines_replaced(css_text, css_edits));
  const std::string command = "cd / && timeout 20 perl -I'" + copy.str() +
                              "' -MMojo::DOM -e 'print Mojo::DOM->new(q(<p>x</p>))->at(q(p))->text, "
                              "exists $INC{q(Mojo/DOM/CSS.pm)} ? q( CSS) : q()' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  EXPECT_EQ(out, "x");
}

} // namespace
} // namespace vandrel::server
