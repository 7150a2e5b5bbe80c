// The uses a safe delete must see though no reference lists them. Each row
// is a program perl ran with and without the sub's line: a "named" row is
// one whose output or exit changes when the sub is gone (perl's words in
// the comment), a row with no use one whose output stays the same.
#include "ide/rename/delete_guard.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::rename {
namespace {

TEST(DeleteGuard, CodeNamingTheSubForACallByName) {
  struct Row {
    const char* name;
    const char* text;
    const char* sub;
    const char* how; // nullptr: no use
  };
  const std::vector<Row> rows = {
      // Without the sub: prints nothing.
      {"can with a string", "sub go { print 'went' }\nmy $c = __PACKAGE__->can('go'); $c->() if $c;\n", "go", "string"},
      // Prints 0 instead of 1.
      {"can with a qualified name", "sub go { print 'went' }\nprint main->can(\"main::go\") ? 1 : 0;\n", "go",
       "string"},
      // Undefined subroutine &main::go called.
      {"code reference", "sub go { print 'went' }\nmy $f = \\&go; $f->();\n", "go", "code reference"},
      {"dispatch table", "sub go { print 'went' }\nmy %t = (run => \\&go); $t{run}->();\n", "go", "code reference"},
      // Goto undefined subroutine &main::go.
      {"goto", "sub go { print 'went' }\nsub run { goto &go }\nrun();\n", "go", "code reference"},
      // Prints 0 instead of 1.
      {"defined &", "sub go { 1 }\nprint defined &go ? 1 : 0;\n", "go", "code reference"},
      // Prints nothing.
      {"glob", "sub go { print 'went' }\n*alias = *go; alias() if defined &alias;\n", "go", "glob"},
      // Undefined sort subroutine "main::by_num" called.
      {"sort sub", "sub by_num { $a <=> $b }\nprint sort by_num 3, 1, 2;\n", "by_num", "sort"},
      // Can't locate object method "go" via package "main".
      {"method name in a variable", "sub go { print 'went' }\nmy $m = 'go'; main->$m;\n", "go", "string"},
      {"method names in qw", "sub go { print 'went' }\nfor (qw(stop go)) { main->$_ if $_ eq 'go' }\n", "go",
       "quoted word"},
      // Can't resolve method "str" overloading """" in package "P".
      {"overload target", "package P; sub str { 's' }\nuse overload '\"\"' => 'str';\npackage main; print bless({}, 'P');\n",
       "str", "string"},
      // Can't locate object method "tag" via package "a": `tag $1` is read
      // as `$1->tag` once the sub is gone.
      {"a call in the code of s///e",
       "sub tag { uc $_[0] }\nmy $s = 'ab';\n$s =~ s{(\\w)}\n{ my $x = tag $1; $x }ge;\nprint $s;\n", "tag",
       "substitution code"},
      // Prints 5 instead of 6: the subscript of `"$s->[K]"` is code, and
      // without the sub `K` is the string "K", index 0.
      {"a constant in a string's subscript", "sub K () { 1 }\nmy $s = [5, 6];\nprint \"$s->[K]\";\n", "K",
       "interpolated code"},
      // Undefined subroutine &main::ARRAY_go called.
      {"a code reference of a name built at run time",
       "sub ARRAY_go { \"went\" }\n*go = \\&{\"ARRAY_$_\"} for \"go\";\nprint go(), \"\\n\";\n", "ARRAY_go", "built name"},
      // Prints "" instead of "d1": the eval'd string calls it.
      {"code in a string", "sub Decode { \"d$_[0]\" }\nmy %t = (PrintConv => 'main::Decode($val)');\nmy $val = 1;\n"
       "print eval($t{PrintConv}), \"\\n\";\n", "Decode", "code in a string"},
      // Undefined subroutine &main::label called: a format's argument line
      // is code.
      {"a call in a format's arguments",
       "sub label { \"L$_[0]\" }\nmy $n = 3;\nformat STDOUT =\n@<<<<<\nlabel($n)\n.\nwrite;\n", "label", "format code"},
      // Undefined subroutine &main::go called: the quote in the picture line
      // is text, the code after the format still code.
      {"a code reference after a format whose picture holds a quote",
       "sub go { print \"went\\n\" }\nmy $x = 1;\nformat STDOUT =\nBob's @<<<\n$x\n.\nwrite;\nmy $m = \\&go; $m->();\n",
       "go", "code reference"},
      // Output unchanged: a hash key, a comment, POD, a longer string or name.
      {"a bare key alone in a string's braces", "sub K () { 1 }\nmy %h = (K => 2);\nprint \"$h{K} $h{ K }\";\n", "K",
       nullptr},
      {"hash keys", "sub go { 1 }\nmy %h = ('go' => 1); print $h{'go'}, $h{go};\n", "go", nullptr},
      {"comment, POD, a longer string", "sub go { 1 }\n# go('x')\nprint \"go away\";\n\n=head1 go\n\n=cut\n", "go",
       nullptr},
      {"a longer name", "sub go { 1 }\nsub gone { 2 }\nprint \\&gone == \\&gone ? 1 : 0;\n", "go", nullptr},
  };
  for (const auto& row : rows) {
    const auto uses = sub_named_in_code(row.text, row.sub);
    if (!row.how) {
      EXPECT_TRUE(uses.empty()) << row.name << ": " << (uses.empty() ? "" : uses.front().how);
      continue;
    }
    ASSERT_FALSE(uses.empty()) << row.name;
    EXPECT_EQ(uses.front().how, row.how) << row.name;
    const std::string_view text = row.text;
    // A built name holds only a part of the sub's (`"ARRAY_$_"`).
    const std::string_view spelled = std::string_view(row.how) == "built name" ? "ARRAY_" : row.sub;
    EXPECT_NE(text.substr(uses.front().at).find(spelled), std::string_view::npos) << row.name;
    EXPECT_GT(uses.front().at, text.find('\n')) << row.name << ": the declaration is no use";
  }
}

TEST(DeleteGuard, CallsWithoutParenthesesInTheDeclaringFile) {
  struct Row {
    const char* text;
    const char* sub;
    const char* how; // in the declaring file; nullptr: no use
  };
  const std::vector<Row> rows = {
      // Prints 2 instead of 3.
      {"sub PUBLIC () { 1 }\nprint PUBLIC | 2;\n", "PUBLIC", "bare word"},
      // Prints "go" instead of "went".
      {"sub go { 'went' }\nmy $v = eval { go }; print $v;\n", "go", "bare word"},
      // Can't locate object method "go" via package "P" (in any file).
      {"package P; sub go { print 'went' }\npackage main; my $o = bless {}, 'P'; $o->go;\n", "go", "method call"},
      // Output unchanged: `next` is perl's loop control, never the sub.
      {"sub next { 1 }\nfor (1, 2) { next if $_ == 1; print $_ }\n", "next", nullptr},
      {"sub go;\nsub go { 1 }\nmy %h = (go => 1); print $h{go};\n", "go", nullptr},
      // Prints "" instead of "BB": the eval's code calls the sub the
      // variable names, here `_go`.
      {"sub _go { 'B' }\nsub f { my $m = '_' . shift; eval(\"$m\" . '(1)') }\nsub g { my $m = shift; eval \"$m(1)\" }\n"
       "print f('go'), g('_go');\n",
       "_go", "string eval of a built name"},
      {"sub _go { 'B' }\nsub g { my $m = shift; eval \"${m} (1)\" }\nprint g('_go');\n", "_go",
       "string eval of a built name"},
      // Output unchanged: the eval loads a module, or calls a method of a
      // class the variable names; a single-quoted string builds no name.
      {"sub go { 1 }\nmy $m = 'strict'; eval \"require $m\"; eval \"$m->VERSION\"; eval '$m(1)';\n", "go", nullptr},
  };
  for (const auto& row : rows) {
    const auto uses = sub_named_in_code(row.text, row.sub, true);
    if (!row.how) {
      EXPECT_TRUE(uses.empty()) << row.text << ": " << (uses.empty() ? "" : uses.front().how);
      continue;
    }
    ASSERT_FALSE(uses.empty()) << row.text;
    EXPECT_EQ(uses.front().how, row.how) << row.text;
  }
  // In another file a bare word may be another package's sub or a builtin.
  EXPECT_TRUE(sub_named_in_code("print PUBLIC | 2;\n", "PUBLIC").empty());
  // Written with its package it is the sub in any file: without
  // `sub Foo::cs`, `BEGIN { Foo::cs }` is a bare string and the program
  // prints "Foo::cs" instead of "1". A package name, a key and a longer
  // name are none.
  EXPECT_EQ(sub_named_in_code("BEGIN { Foo::cs }\nprint Foo::cs, \"\\n\";\n", "cs").size(), 2u);
  EXPECT_EQ(sub_named_in_code("BEGIN { Foo::cs }\n", "cs").front().how, "bare word");
  EXPECT_TRUE(sub_named_in_code("package Foo::cs;\nmy %h = (Foo::cs => 1);\nprint Foo::css;\n", "cs").empty());
  // Another file entering the sub's package calls it by a bare word
  // (AnyEvent::Socket's `defined TCP_CONGESTION`, declared in a file of its
  // own); a file of another package does not.
  const char* other_file = "package P;\nprint defined TCP_CONGESTION ? 1 : 0;\n";
  EXPECT_EQ(sub_named_in_code(other_file, "TCP_CONGESTION", false, "P").size(), 1u);
  EXPECT_TRUE(sub_named_in_code(other_file, "TCP_CONGESTION", false, "Q").empty());
}

TEST(DeleteGuard, SubstitutionCodeSites) {
  struct Row {
    const char* text;
    std::vector<std::size_t> sites;
  };
  const std::vector<Row> rows = {
      {"s/x/f($1)/e;", {4}},
      {"s/x/f($1)/;", {}}, // no /e: a string
      {"s{x} # why\n  {f $1 . P::f()}gex;", {14, 24}},
      {"s(x)<$f . $P::f . $h{f} . g(f => 1) . ff()>e;", {}}, // variables, a key, a longer name
      {"print 'f'; s/f/g/e;", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(substitution_code_sites(row.text, "f"), row.sites) << row.text;
}

TEST(DeleteGuard, StringsNamingASubOfAPackage) {
  // What each string is to `P::go`, as perl resolves it (checked with perl:
  // after `package P { ... }` the package is main again and `&{"go"}` is
  // `&main::go`; `Q->can("P::go")` is `P::go` whatever the receiver; a
  // `use overload` target is a method of the package's objects).
  struct Row {
    const char* text;
    const char* found; // "proven: how", "maybe: how", or nullptr: none
  };
  const std::vector<Row> rows = {
      {"package P;\nsub go {1}\nuse overload '\"\"' => 'go';\n", "proven: a 'use overload' method name"},
      {"package Q;\nuse overload '\"\"' => 'go';\n", "maybe: a 'use overload' method name"},
      {"package P { sub go {1} }\nmy $f = \\&{\"go\"};\n", nullptr},
      {"package P { my $f = \\&{'go'}; }\n", "proven: a symbolic code reference"},
      {"package Q;\nprint Q->can('P::go') ? 1 : 0;\n", "proven: a method name given to 'can'"},
      {"package Q;\nprint Q->can('go') ? 1 : 0;\n", "maybe: a method name given to 'can'"},
      {"package Q;\nprint Q->can('Q::go') ? 1 : 0;\n", nullptr},
      {"package P;\nmy $m = 'SUPER::go';\n", "maybe: a string"},
      {"package P;\nuse Exporter 'import';\nour @EXPORT_OK = ('go', qw(go));\nuse constant X => 'go';\n", nullptr},
      {"package P;\nour %EXPORT_TAGS = (all => [qw(go x)]);\nour @EXPORT = qw(go);\n", nullptr},
      {"package P;\nmy %h = (go => 1, 'go' => 2);\nprint $h{'go'}, $0 eq 'go', 'go' ne $0;\n", nullptr},
      {"package P;\nno strict 'refs';\n*{\"P::go\"} = sub {1};\n", "proven: a glob named by a string"},
      {"package P;\nno strict 'refs';\n*{$pkg . '::go'} = sub {1};\n", "maybe: a glob named by an expression"},
      {"package P;\nmy $s = \"${x}::go\";\n", "maybe: a string"},
      // A glob given references to variables keeps its sub (perl: `local
      // *{"main::b"} = \$x` leaves `defined &main::b` true; Mojo::Collection's
      // sort sets `$a`/`$b` so).
      {"package P;\nlocal (*{\"${c}::a\"}, *{\"${c}::go\"}) = (\\$a, \\$b);\n", nullptr},
      {"package P;\n*{\"P::go\"} = \\@list;\n", nullptr},
      {"package P;\n*{\"P::go\"} = \\&other;\n", "proven: a glob named by a string"},
      // An emitter's event name is a key of its subscribers' hash (with sub
      // `finish` renamed, `emit('finish')` left as it was still fires the
      // `on(finish => ...)` subscriber, and edited it fires none); what
      // follows it goes to the subscribers.
      {"package P;\n$self->emit('go');\n$self->once('go', sub {1});\n", nullptr},
      {"package P;\n$self->emit('progress', 'go');\n", "maybe: a string"},
      // A slice's keys; a method name given to a collection's `map` is called.
      {"package P;\n@$self{qw(x go)} = (1, 2);\ndelete @{$h}{qw(go)};\n", nullptr},
      {"package P;\nprint $list->map('go')->join;\n", "maybe: a string"},
      // The eval calls the sub of the package in effect the variable names.
      {"package P;\nsub f { my $m = shift; eval(\"$m\".'(@_)') }\nsub go {1}\n",
       "maybe: a string eval calling a sub by a name built at run time"},
      // A namespace cleaner removes the package's sub of that name at the
      // end of compilation; another package's list names another sub.
      {"package P;\nuse namespace::autoclean -also => ['go'];\n", "proven: a name given to a namespace cleaner"},
      {"package P;\nuse namespace::clean -except => [qw(go)];\n", "proven: a name given to a namespace cleaner"},
      {"package Q;\nuse namespace::autoclean -also => ['go'];\n", nullptr},
  };
  for (const auto& row : rows) {
    const auto found = strings_naming_sub(row.text, "P", "go");
    if (!row.found) {
      EXPECT_TRUE(found.empty()) << row.text << ": " << (found.empty() ? "" : found.front().how);
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << row.text;
    EXPECT_EQ((found.front().proven ? "proven: " : "maybe: ") + found.front().how, row.found) << row.text;
    const std::string_view spelled = found.front().how.find("eval") != std::string::npos ? "ev" : "go";
    EXPECT_EQ(std::string_view(row.text).substr(found.front().at, 2), spelled) << row.text;
  }
}

TEST(DeleteGuard, ACommentNamingTheSubOutsideItsLines) {
  // The offset of the mention a delete would leave behind, or -1.
  struct Row {
    const char* name;
    const char* text;
    const char* skip; // the sub's own lines, skipped; nullptr: none
    long at;
  };
  const std::vector<Row> rows = {
      {"a comment above", "# unused is never called\nsub unused { 2 }\n", "sub unused { 2 }\n", 2},
      {"after a sigil and a package separator", "# see $unused\nsub unused { 2 }\n", nullptr, 7},
      {"qualified", "sub unused { 2 }\n# P::unused here\n", "sub unused { 2 }\n", 22},
      {"inside its own body", "sub unused {\n  # unused calls nothing\n  2\n}\n", "sub unused {\n  # unused calls nothing\n  2\n}\n", -1},
      {"a longer word", "# unused2 and un_unused and unusedness\nsub unused { 2 }\n", nullptr, -1},
      {"a string or POD is no comment",
       "my $s = '# unused';\n\n=pod\n\nunused\n\n=cut\n\nsub unused { 2 }\n", nullptr, -1},
      {"a second mention after a longer word", "# unusedx, unused\nsub unused { 2 }\n", nullptr, 11},
  };
  for (const auto& row : rows) {
    const std::string_view text = row.text;
    std::size_t from = 0, to = 0;
    if (row.skip) {
      from = text.find(row.skip);
      to = from + std::string_view(row.skip).size();
    }
    const auto at = sub_named_in_comment(text, "unused", from, to);
    EXPECT_EQ(at ? static_cast<long>(*at) : -1L, row.at) << row.name;
  }
}

TEST(DeleteGuard, AMessagePerlPrintsNamesNoSub) {
  // Each program run by perl with and without `sub go`: a message of `die`,
  // `warn` or Carp's words is printed alike (`go(1) failed at -e line 1.`);
  // where the string reaches code that may compile it, the program prints
  // "went" only with the sub.
  struct Row {
    const char* name;
    const char* text;
    const char* delete_how; // sub_named_in_code's first use; nullptr: none
    const char* rename;     // strings_naming_sub for P::go; nullptr: none
  };
  const std::vector<Row> rows = {
      {"die", "package P;\nsub go { 1 }\ndie \"go() failed\\n\" if $0 eq 'x';\n", nullptr, nullptr},
      {"warn with the name alone", "package P;\nsub go { 1 }\nwarn 'go', \"\\n\";\n", nullptr, nullptr},
      {"carp of joined strings", "package P;\nuse Carp;\nsub go { 1 }\ncarp(\"go() is deprecated. Pass \" . \"a name to go()\");\n",
       nullptr, nullptr},
      {"croak of a list with variables", "package P;\nuse Carp qw(croak);\nsub go { 1 }\nmy $x = 1;\ncroak 'go(', $x, ') failed' if !$x;\n",
       nullptr, nullptr},
      {"Carp's croak written out, a sprintf format",
       "package P;\nsub go { 1 }\nrequire Carp;\nCarp::croak(sprintf(\"go(%s) failed\", 1)) if !1;\n", nullptr, nullptr},
      // The code a message interpolates runs: "Undefined subroutine &P::go".
      {"a call a message interpolates", "package P;\nsub go { 'x' }\nwarn \"@{[ go() ]}\\n\";\n", "interpolated code",
       nullptr},
      // Not Carp's `croak`: the file's own evals its argument.
      {"a croak of the file's own", "package P;\nsub croak { eval $_[0] }\nuse Carp ();\nsub go { print \"went\\n\" }\ncroak(\"go()\");\n",
       "code in a string", "maybe: a string of code calling it"},
      // Without `use Carp`, `croak` is a sub from elsewhere, which may do
      // anything with its argument.
      {"croak without Carp", "package P;\nsub go { print \"went\\n\" }\ncroak(\"go()\");\n", "code in a string",
       "maybe: a string of code calling it"},
      // A method of unknown class given the string (BioPerl's `throw`).
      {"a method given the string",
       "package P;\nsub go { print \"went\\n\" }\nsub E::throw { eval $_[1] }\nmy $e = bless {}, 'E';\n$e->throw(\"go()\");\n",
       "code in a string", "maybe: a string of code calling it"},
      {"a message built by eval", "package P;\nsub go { print \"went\\n\" }\nwarn eval('go()') ? \"\\n\" : '';\n",
       "code in a string", "maybe: a string of code calling it"},
      // Code beside a message is still code: without the sub, "no go".
      {"can in a die statement", "package P;\nsub go { 1 }\ndie 'no go' unless P->can('go');\n", "string",
       "proven: a method name given to 'can'"},
      // Mojo::Base's `has [qw(a b)]` makes methods of those names.
      {"accessor names of has", "package P;\nsub go { 1 }\nhas [qw(go x)];\n", "quoted word", "maybe: a quoted word"},
  };
  for (const auto& row : rows) {
    const auto uses = sub_named_in_code(row.text, "go");
    if (!row.delete_how) {
      EXPECT_TRUE(uses.empty()) << row.name << ": " << (uses.empty() ? "" : uses.front().how);
    } else {
      ASSERT_FALSE(uses.empty()) << row.name;
      EXPECT_EQ(uses.front().how, row.delete_how) << row.name;
    }
    const auto found = strings_naming_sub(row.text, "P", "go");
    if (!row.rename) {
      EXPECT_TRUE(found.empty()) << row.name << ": " << (found.empty() ? "" : found.front().how);
    } else {
      ASSERT_EQ(found.size(), 1u) << row.name;
      EXPECT_EQ((found.front().proven ? "proven: " : "maybe: ") + found.front().how, row.rename) << row.name;
      EXPECT_EQ(std::string_view(row.text).substr(found.front().at, 2), "go") << row.name;
    }
  }
}

TEST(DeleteGuard, BarewordsBeforeAnArrow) {
  // perl -MO=Deparse of a file importing `curfile` reads `curfile->sibling`
  // as `curfile()->sibling`; without the import, as `'curfile'->sibling`.
  const std::string text = "my $t = curfile->sibling(1);\n$o->curfile->x;\nFoo::curfile->y;\nmy $u = curfile ->z;\n"
                           "print curfile(), $curfile;\n";
  EXPECT_EQ(bareword_invocant_sites(text, "curfile"), (std::vector<std::size_t>{8, 70}));
}

TEST(DeleteGuard, NamesPerlCallsOnItsOwn) {
  // With the sub gone perl's output changes: DESTROY ("freed" no longer
  // printed), AUTOLOAD (Can't locate object method "anything"), import
  // ("imported" no longer printed by BEGIN { P->import }), FETCH of a tied
  // scalar (Can't locate object method "FETCH").
  for (const char* name : {"DESTROY", "AUTOLOAD", "import", "unimport", "FETCH", "TIEHASH", "CLONE", "END", "can"})
    EXPECT_TRUE(perl_calls_by_name(name).has_value()) << name;
  for (const char* name : {"new", "destroy", "fetch", "go", "Import", ""})
    EXPECT_FALSE(perl_calls_by_name(name).has_value()) << name;
  EXPECT_EQ(perl_calls_by_name("DESTROY").value(), "perl calls 'DESTROY' by its name when an object is freed");
}

} // namespace
} // namespace vandrel::ide::rename
