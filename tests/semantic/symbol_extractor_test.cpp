/*
 * Runs the symbol extractor over small Perl sources and checks the SymbolTable that comes back:
 * symbols and references listed by name, scopes by id, and the package and scope stack left once
 * the walk ends. Most tests go through extract(), look names up with symbols_named and
 * references_named, and turn a stored byte span back into source text with text_at, so positions
 * are compared as readable text. A few parse the source themselves because they need the parse
 * outcome or a single node of its tree. Tests share no state, since each builds its own tables.
 */
#include "extractor_support.hpp"

#include <algorithm>

namespace vandrel::semantic {
namespace {

// Uses EXPECT, so a wrong count fails the test but lets it run on: with no match the caller gets a
// default Symbol, with several the first. The result is a copy, which lets callers pass a
// temporary table's symbols and still bind the result to a const reference.
Symbol only(const std::vector<Symbol>& symbols, std::string_view what) {
  EXPECT_EQ(symbols.size(), 1u) << what;
  return symbols.empty() ? Symbol{} : symbols.front();
}

TEST(SymbolExtractor, EmptyFileHoldsOnlyTheFileScope) {
  const SymbolTable table = extract("");
  EXPECT_TRUE(table.symbols.empty());
  EXPECT_TRUE(table.references.empty());
  // Scope 0 is the file scope. It exists even when there is nothing to walk, and it stays at the
  // bottom of the stack after extraction.
  EXPECT_EQ(table.scopes.size(), 1u);
  EXPECT_EQ(table.scope_stack, std::vector<ScopeId>{0});
}

TEST(SymbolExtractor, VariableListSharesTheLeadingComment) {
  const std::string code = "# args\nmy ($a, @b, %c) = @_;\n";
  const SymbolTable table = extract(code);
  // Names are stored without their sigil, and the kind carries what the sigil said: `@b` is found
  // under "b" as an ArrayVariable.
  const std::pair<const char*, SymbolKind> expected[] = {
      {"a", SymbolKind::ScalarVariable}, {"b", SymbolKind::ArrayVariable}, {"c", SymbolKind::HashVariable}};
  for (const auto& [name, kind] : expected) {
    const Symbol& s = only(symbols_named(table, name), name);
    EXPECT_EQ(s.kind, kind) << name;
    EXPECT_EQ(s.declaration, "my") << name;
    EXPECT_EQ(s.documentation, "args") << name;
    // The span covers the sigil and the name, so dropping one byte of "$a" must leave "a". A span
    // over the whole `my (...)` list would fail here.
    EXPECT_EQ(text_at(code, s.location).substr(1), name) << "located at its own variable";
    EXPECT_EQ(s.qualified_name, name);
  }
  EXPECT_EQ(references_named(table, "_").size(), 1u) << "the initializer is walked";
}

TEST(SymbolExtractor, QualifiedNamesFollowTheCurrentPackage) {
  // One source holds each declaration form, so the rule shows side by side: `our` variables, subs,
  // formats and BEGIN take the "Foo::" prefix, while `my` variables and labels keep their bare
  // name because they do not live in a package. The line with a lone dot ends the format.
  const SymbolTable table = extract("package Foo;\nour $VERSION = 1;\nmy $x;\nsub run { }\nformat OUT =\n.\nBEGIN { }\nL: 1;\n");
  EXPECT_EQ(only(symbols_named(table, "VERSION"), "VERSION").qualified_name, "Foo::VERSION");
  EXPECT_EQ(only(symbols_named(table, "x"), "x").qualified_name, "x");
  const Symbol& run = only(symbols_named(table, "run"), "run");
  EXPECT_EQ(run.qualified_name, "Foo::run");
  EXPECT_EQ(run.kind, SymbolKind::Subroutine);
  // The declaration field holds the declaring keyword of a variable, such as "my" or "our". A
  // named sub leaves it unset.
  EXPECT_FALSE(run.declaration);
  EXPECT_EQ(only(symbols_named(table, "OUT"), "OUT").kind, SymbolKind::Format);
  EXPECT_EQ(only(symbols_named(table, "OUT"), "OUT").qualified_name, "Foo::OUT");
  EXPECT_EQ(only(symbols_named(table, "BEGIN"), "BEGIN").qualified_name, "Foo::BEGIN");
  const Symbol& label = only(symbols_named(table, "L"), "L");
  EXPECT_EQ(label.kind, SymbolKind::Label);
  EXPECT_EQ(label.qualified_name, "L");
  const Symbol& package = only(symbols_named(table, "Foo"), "Foo");
  EXPECT_EQ(package.kind, SymbolKind::Package);
  EXPECT_EQ(package.qualified_name, "Foo");
}

// `package NAME VERSION` names the package alone (perl's __PACKAGE__ is
// "Foo::Bar" there, and Foo::Bar::run is the sub perl compiles).
TEST(SymbolExtractor, VersionedPackagesQualifyByTheirNameAlone) {
  // Covers a plain number with the statement form and a v-string with the block form. In both, the
  // version must stay out of the package's own name and out of the prefix given to run.
  for (const char* code : {"package Foo::Bar 0.63;\nsub run { }\n", "package Foo::Bar v1.2.3 {\nsub run { }\n}\n"}) {
    const SymbolTable table = extract(code);
    EXPECT_EQ(only(symbols_named(table, "run"), code).qualified_name, "Foo::Bar::run") << code;
    EXPECT_EQ(only(symbols_named(table, "Foo::Bar"), code).kind, SymbolKind::Package) << code;
  }
}

TEST(SymbolExtractor, LeadingComments) {
  struct Case {
    const char* code;
    // No value means that no comment was found. An empty string means that there was a comment
    // with no text, as in the row with a bare `#`.
    std::optional<std::string> doc;
  };
  // Blank lines between the comment and the sub are skipped, but a blank line inside the comments
  // ends the block, so "upper" is dropped and "lower" kept. Markers and the blanks around the text
  // go, yet the trailing blanks of an inner line stay: "# kept  " then "# last  " gives "kept
  // \nlast". Code earlier on the sub's own line hides the comment above it, and a comment that
  // trails code is not taken.
  const Case cases[] = {
      {"# one\n# two\n\n\nsub foo { }\n", "one\ntwo"},
      {"# upper\n\n# lower\nsub foo { }\n", "lower"},
      {"## text\nsub foo { }\n", "text"},
      {"  #   indented  \r\n  sub foo { }\n", "indented"},
      {"# kept  \r\n# last  \r\nsub foo { }\n", "kept  \nlast"},
      {"1; # trailing\nsub foo { }\n", std::nullopt},
      {"sub foo { }\n", std::nullopt},
      {"#\nsub foo { }\n", ""},
      {"# above\n1; sub foo { }\n", std::nullopt},
      {"# above\n  sub foo { }\n", "above"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(only(symbols_named(extract(c.code), "foo"), c.code).documentation, c.doc) << c.code;
  // Lines longer than a line start is looked for back: the comment line is
  // still read from its own start, and code before the sub still hides one.
  const std::string far = std::string(5000, 'c');
  // Here an empty second column stands for no documentation at all, unlike in the table above. In
  // the second row 5000 spaces separate `1;` from the sub, so a look back that stopped among the
  // spaces would miss the code and wrongly take "head".
  const std::string long_lines[][2] = {
      {"1;\n# " + far + "\nsub foo { }\n", far},
      {"# head\n1;" + std::string(5000, ' ') + "sub foo { }\n", ""},
  };
  for (const auto& [code, doc] : long_lines)
    EXPECT_EQ(only(symbols_named(extract(code), "foo"), "long line").documentation,
              doc.empty() ? std::nullopt : std::optional(doc))
        << code.substr(0, 20);

  // The offset is where the declaration starts, and what counts is the text before it. At 0 the
  // comment lies after that point, so nothing is found.
  EXPECT_EQ(SymbolExtractor::extract_leading_comment("# x\n", 0), std::nullopt);
  EXPECT_EQ(SymbolExtractor::extract_leading_comment("# x\n", 999), "x") << "an offset past the end reads as the end";
  EXPECT_EQ(SymbolExtractor::extract_leading_comment(" \n\t", 3), std::nullopt);
}

TEST(SymbolExtractor, PackageDocumentationFromPodName) {
  // The first paragraph under NAME documents the package if it begins with the package's name. The
  // declaration may come well before the POD, even with `__END__` between them.
  const char* pod_fits = "package Foo::Bar;\n1;\n__END__\n=head1 NAME\n\nFoo::Bar - does things\n\n=head1 SYNOPSIS\n";
  // Dashes in the POD may stand for `::`, blanks around the NAME title are ignored, and the
  // paragraph's lines are joined by a space, which gives "Foo-Bar helper".
  const char* pod_dashed = "package Foo::Bar;\n\n=head1  NAME \n\nFoo-Bar\nhelper\n\n=cut\n";
  const char* pod_other = "package Foo::Bar;\n\n=head1 NAME\n\nSomething else\n\n=cut\n";
  // Both sources of documentation are present here, and the comment directly above the package
  // statement takes precedence over the POD.
  const char* comment_wins = "=head1 NAME\n\nFoo::Bar - pod\n\n=cut\n\n# comment\npackage Foo::Bar;\n";
  EXPECT_EQ(only(symbols_named(extract(pod_fits), "Foo::Bar"), "fits").documentation, "Foo::Bar - does things");
  EXPECT_EQ(only(symbols_named(extract(pod_dashed), "Foo::Bar"), "dashed").documentation, "Foo-Bar helper");
  EXPECT_EQ(only(symbols_named(extract(pod_other), "Foo::Bar"), "other").documentation, std::nullopt);
  EXPECT_EQ(only(symbols_named(extract(comment_wins), "Foo::Bar"), "comment").documentation, "comment");
  // Only a `=head1` that starts its line, and only the first whose title is
  // NAME; the POD may open the file or end its lines with CR LF.
  const struct {
    const char* code;
    std::optional<std::string> documentation;
  } cases[] = {
      {"my $s = \"=head1 NAME\";\npackage Foo::Bar;\n1;\n__END__\n=head1 NAME\n\nFoo::Bar - real\n", "Foo::Bar - real"},
      {"=head1 NAMES\n\nFoo::Bar - no\n\n=head1 NAME\n\nFoo::Bar - yes\n\n=cut\n\npackage Foo::Bar;\n", "Foo::Bar - yes"},
      {"=head1 NAME\r\n\r\nFoo::Bar - crlf\r\n\r\n=cut\r\n\r\npackage Foo::Bar;\r\n", "Foo::Bar - crlf"},
      {"package Foo::Bar;\nmy $s = '=head1 NAME';\n1;\n", std::nullopt},
      // Near misses before the command (its `h` and `=` alone, cut-off
      // commands), a section that ends the text and a command that does.
      {"package Foo::Bar;\nmy $h = \"h=he\";\n1;\n__END__\n=hea\n=head\n\n=head1 NAME\n\nFoo::Bar - last",
       "Foo::Bar - last"},
      {"package Foo::Bar;\n1;\n__END__\n=head1", std::nullopt},
      {"package Foo::Bar;\n1;\n__END__\n=head", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(only(symbols_named(extract(c.code), "Foo::Bar"), c.code).documentation, c.documentation) << c.code;
}

TEST(SymbolExtractor, PackageStatementsEndWithTheirBlock) {
  // As in perl: `{ package Inner; }` leaves `main` in effect after the block.
  const SymbolTable table = extract("{ package Inner; sub i { } }\nsub a { }\npackage Outer { sub b { } }\nsub c { }\n"
                                    "sub Foo::bar { }\n");
  EXPECT_EQ(only(symbols_named(table, "i"), "i").qualified_name, "Inner::i");
  EXPECT_EQ(only(symbols_named(table, "a"), "a").qualified_name, "main::a");
  EXPECT_EQ(only(symbols_named(table, "b"), "b").qualified_name, "Outer::b");
  EXPECT_EQ(only(symbols_named(table, "c"), "c").qualified_name, "main::c");
  // The table is keyed by the name as written, so this sub is listed under "Foo::bar" and gets no
  // "main::" in front, although main is the package in effect.
  EXPECT_EQ(only(symbols_named(table, "Foo::bar"), "Foo::bar").qualified_name, "Foo::bar") << "a qualified name is its own";
  const Symbol& outer = only(symbols_named(table, "Outer"), "Outer");
  const Symbol& b = only(symbols_named(table, "b"), "b");
  // b's scope is the sub's enclosing block, inside the package scope.
  const Scope& block = table.scopes.at(b.scope_id);
  ASSERT_TRUE(block.parent);
  EXPECT_EQ(table.scopes.at(*block.parent).kind, ScopeKind::Package);
  // The package symbol and the scope its block opens carry the same span, which ties the one to
  // the other.
  EXPECT_EQ(table.scopes.at(*block.parent).location, outer.location);
  EXPECT_EQ(table.current_package, "main");
  EXPECT_EQ(table.scope_stack, std::vector<ScopeId>{0}) << "every opened scope is closed";

  // Nested, each block gives back the package in effect where it opened.
  const SymbolTable nested = extract("package A { { package B; sub x { } } sub y { } }\n"
                                     "{ package C; { package D; sub w { } } sub v { } }\nsub z { }\n");
  // For example, y comes after the inner block that switched to B has closed, so it reads in A
  // again, and z comes after both outer blocks, so it reads in main.
  for (const auto& [name, qualified] : {std::pair{"x", "B::x"}, {"y", "A::y"}, {"w", "D::w"}, {"v", "C::v"}, {"z", "main::z"}})
    EXPECT_EQ(only(symbols_named(nested, name), name).qualified_name, qualified);
  EXPECT_EQ(nested.current_package, "main");
}

TEST(SymbolExtractor, ScopesOpenInSourceOrder) {
  const std::string code =
      "sub f { my $x; }\nmy $s = sub { my $y; };\nif ($c) { my $t; } elsif ($d) { my $e; } else { my $z; }\n"
      "for my $i (@l) { }\nwhile (1) { }\nfor (my $j = 0; $j < 1; $j++) { }\n";
  const SymbolTable table = extract(code);
  std::vector<std::pair<ScopeKind, std::string_view>> opened;
  // Ids are handed out as scopes open, starting at 1 because 0 is the file, and next_scope_id is
  // one past the last. Counting up therefore replays the opening order, and at() throws if an id
  // was skipped. Six bytes of text are enough to tell the scopes apart.
  for (ScopeId id = 1; id < table.next_scope_id; ++id)
    opened.emplace_back(table.scopes.at(id).kind, text_at(code, table.scopes.at(id).location).substr(0, 6));
  // The scopes come in eight pairs. A sub opens one scope for itself and one for its body, and
  // both kinds of `for` do the same from the keyword on. The branches and the `while` body open
  // two scopes over the same braces. No scope starts at `if` or `while` here because no condition
  // declares a lexical; the next test covers those that do.
  const std::vector<std::pair<ScopeKind, std::string_view>> expected{
      {ScopeKind::Subroutine, "sub f "}, {ScopeKind::Block, "{ my $"}, // f and its body
      {ScopeKind::Subroutine, "sub { "}, {ScopeKind::Block, "{ my $"}, // the anonymous sub
      {ScopeKind::Block, "{ my $"},      {ScopeKind::Block, "{ my $"}, // then: scope, then the block itself
      {ScopeKind::Block, "{ my $"},      {ScopeKind::Block, "{ my $"}, // elsif
      {ScopeKind::Block, "{ my $"},      {ScopeKind::Block, "{ my $"}, // else
      {ScopeKind::Block, "for my"},      {ScopeKind::Block, "{ }"},    // foreach
      {ScopeKind::Block, "{ }"},         {ScopeKind::Block, "{ }"},    // while
      {ScopeKind::Block, "for (m"},      {ScopeKind::Block, "{ }"},    // C-style for
  };
  EXPECT_EQ(opened, expected);
  EXPECT_TRUE(symbols_named(table, "s").size() == 1 && symbols_named(table, "y").size() == 1);
  EXPECT_EQ(table.scopes.at(only(symbols_named(table, "e"), "e").scope_id).kind, ScopeKind::Block)
      << "an elsif block's declarations are recorded";
  const Symbol& i = only(symbols_named(table, "i"), "i");
  EXPECT_EQ(i.declaration, "my") << "foreach my $i declares the loop variable";
  // The loop variable belongs to the scope that starts at `for`, not to the body's block or to the
  // file.
  EXPECT_EQ(text_at(code, table.scopes.at(i.scope_id).location).substr(0, 6), "for my");
  EXPECT_EQ(text_at(code, i.location), "$i");
}

// A `my` in an `if`/`elsif`/`while` condition lives in a scope of the whole
// statement, which the code after it is outside of (perl -c under strict
// rejects `if ((my $v = 1)) { } print $v` and accepts `$v` in every branch).
TEST(SymbolExtractor, AConditionsLexicalIsScopedToItsStatement) {
  // The expected scope starts at the first keyword of the statement even when the `my` sits in a
  // later condition: `$e` is declared in the elsif, but its scope begins at "if ($c".
  const struct {
    const char* code;
    const char* name;
    const char* scope; // the declaring scope's first bytes
  } cases[] = {
      {"if ((my $v = 1)) { print $v } print 1;", "v", "if ((m"},
      {"if ($c) { 1 } elsif (my $e = 2) { $e } else { $e }", "e", "if ($c"},
      {"unless (my $u = 0) { 1 }", "u", "unless"},
      {"while (my $w = 0) { 1 } continue { $w }", "w", "while "},
  };
  for (const auto& c : cases) {
    const std::string code = c.code;
    const SymbolTable table = extract(code);
    const Symbol& s = only(symbols_named(table, c.name), c.name);
    EXPECT_EQ(text_at(code, table.scopes.at(s.scope_id).location).substr(0, 6), c.scope) << c.code;
    // the statement's end: nothing after it is inside
    EXPECT_LE(table.scopes.at(s.scope_id).location.end, code.find(" print 1")) << c.code;
  }
}

// The elements of lists and the arguments of calls are walked one after
// another in source order, each with its own scopes, however long the list.
TEST(SymbolExtractor, ListElementsAndArgumentsAreWalkedInSourceOrder) {
  const std::string code = "my @l = (sub { my $a1 }, sub { my $b1 }, 1);\nsub foo {}\n"
                           "foo(sub { my $c1 }, my $d1, sub { my $e1 });\ntie my %h, \"P\", sub { my $f1 };\n"
                           "my $o = new Foo(sub { my $g1 }, 2);\n";
  const SymbolTable table = extract(code);
  std::vector<std::string> declared_in_subs;
  // Going through the scopes by id gives the names in the order their subs were opened, whatever
  // order the map holds them in. Starting at 1 leaves out the file scope, and with it `$o` and
  // `$d1`.
  for (ScopeId id = 1; id < table.next_scope_id; ++id) {
    for (const auto& [name, symbols] : table.symbols)
      for (const Symbol& s : symbols)
        if (s.scope_id == id && s.kind == SymbolKind::ScalarVariable) declared_in_subs.push_back(name);
  }
  EXPECT_EQ(declared_in_subs, (std::vector<std::string>{"a1", "b1", "c1", "e1", "f1", "g1"}));
  EXPECT_EQ(only(symbols_named(table, "d1"), "d1").scope_id, 0u) << "an argument's my is the file's";

  std::string list = "my @n = (";
  // Large enough that a walk using a stack frame for each element would run out of stack. The sub
  // at the end of the list shows that the walk got that far, and `$after` shows that it came back
  // to the file scope.
  constexpr int elements = 300000;
  for (int i = 0; i < elements; ++i) list += "$x, ";
  list += "sub { my $last });\nmy $after;\n";
  const auto outcome = parser::parse(list);
  // A parse error could drop elements, so the counts below say something about the walk only if
  // the source parsed cleanly.
  ASSERT_TRUE(outcome.errors.empty());
  const SymbolTable long_list = extract_symbols(list, outcome.tree);
  EXPECT_EQ(references_named(long_list, "x").size(), static_cast<std::size_t>(elements));
  EXPECT_NE(only(symbols_named(long_list, "last"), "last").scope_id, 0u);
  EXPECT_EQ(only(symbols_named(long_list, "after"), "after").scope_id, 0u) << "the sub's scopes are closed after it";
}

TEST(SymbolExtractor, FindSymbolSeesTheBlockThenTheFile) {
  const SymbolTable table = extract("my $x = 1;\n{ my $x = 2; print $x; }\n");
  const auto uses = references_named(table, "x");
  // Declarations are not recorded as references, so of the three `$x` in the source the printed
  // one is the single use.
  ASSERT_EQ(uses.size(), 1u);
  const auto found = table.find_symbol("x", uses[0].scope_id, SymbolKind::ScalarVariable);
  // The lookup goes from the inner scope outwards and does not stop at the first hit: the shadowed
  // file-level `$x` is returned too, after the one in the block. A caller that wants the visible
  // variable takes the first.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0]->scope_id, 0u);
  EXPECT_EQ(found[1]->scope_id, 0u);
  // `$x` and `@x` would share the key "x", so the kind is what keeps a lookup for the array from
  // returning the scalar.
  EXPECT_TRUE(table.find_symbol("x", uses[0].scope_id, SymbolKind::ArrayVariable).empty());
}

TEST(SymbolExtractor, MethodsAndClasses) {
  const std::string code = "# a point\nclass Point :isa(Base) {\n  field $x;\n  # move it\n  method move :lvalue ($dx) { }\n}\n";
  const SymbolTable table = extract(code);
  const Symbol& point = only(symbols_named(table, "Point"), "Point");
  // A class is recorded under the same kind as a package; there is no separate kind for it in this
  // check.
  EXPECT_EQ(point.kind, SymbolKind::Package);
  EXPECT_EQ(point.documentation, "a point");
  const Symbol& move = only(symbols_named(table, "move"), "move");
  EXPECT_EQ(move.kind, SymbolKind::Method);
  // The source writes only `:lvalue`. The extractor puts "method" in front for a method
  // declaration, and the written attributes follow.
  EXPECT_EQ(move.attributes, (std::vector<std::string>{"method", "lvalue"}));
  EXPECT_EQ(move.documentation, "move it");
  EXPECT_EQ(move.qualified_name, "main::move") << "a class body keeps the current package";
  EXPECT_EQ(only(symbols_named(table, "x"), "x").declaration, "field");
}

TEST(SymbolExtractor, TryCatchDeclaresTheExceptionVariable) {
  const std::string code = "try { f() } catch ($err) { warn $err } finally { g() }\n";
  const SymbolTable table = extract(code);
  const Symbol& err = only(symbols_named(table, "err"), "err");
  EXPECT_EQ(err.declaration, "my");
  // This is a fixed text supplied by the extractor, since the source has no comment for the
  // variable.
  EXPECT_EQ(err.documentation, "Exception variable bound by catch");
  EXPECT_EQ(text_at(code, err.location), "$err");
  EXPECT_EQ(table.scopes.at(err.scope_id).kind, ScopeKind::Block);
  EXPECT_EQ(references_named(table, "err").size(), 1u);
  EXPECT_EQ(references_named(table, "g").size(), 1u) << "finally is walked";

  // A name with `::` is a package variable, which catch cannot declare as a lexical, so no symbol
  // is recorded for it.
  EXPECT_TRUE(symbols_named(extract("try { 1 } catch ($Foo::e) { 2 }\n"), "Foo::e").empty());
}

TEST(SymbolExtractor, InterpolatedStringsRecordWhatPerlInterpolates) {
  // As `perl -Mstrict -c` sees them: `@arr` and `$esc` after an escaped
  // backslash are undeclared globals, `\$esc` is two characters. A name runs
  // on over `::` and over `'` before a word (perl -MO=Deparse prints
  // "$A::b:: $o::s ${x}'1").
  const std::string code =
      "print \"Hello ${name} and $obj->{k} $1 @arr \\$esc \\\\$late $A::b:: $$ $o's $x'1\";\n";
  // The C++ literal doubles its backslashes. Perl sees `\$esc`, an escaped dollar that names no
  // variable, and `\\$late`, an escaped backslash followed by a variable that does interpolate.
  const SymbolTable table = extract(code);
  // The name is normalised while the span keeps the source text: `$o's` is listed under "o::s" but
  // still reads "$o's". In `$x'1` the quote is followed by a digit, so the name ends at x.
  for (const auto& [name, text, kind] : std::vector<std::tuple<const char*, const char*, SymbolKind>>{
           {"name", "${name}", SymbolKind::ScalarVariable},
           {"obj", "$obj", SymbolKind::ScalarVariable},
           {"arr", "@arr", SymbolKind::ArrayVariable},
           {"late", "$late", SymbolKind::ScalarVariable},
           {"A::b::", "$A::b::", SymbolKind::ScalarVariable},
           {"o::s", "$o's", SymbolKind::ScalarVariable},
           {"x", "$x", SymbolKind::ScalarVariable}}) {
    const auto refs = references_named(table, name);
    ASSERT_EQ(refs.size(), 1u) << name;
    EXPECT_EQ(refs[0].kind, kind) << name;
    EXPECT_EQ(text_at(code, refs[0].location), text) << name;
  }
  EXPECT_TRUE(references_named(table, "esc").empty());
  EXPECT_TRUE(references_named(table, "1").empty());
  EXPECT_TRUE(references_named(table, "o").empty());
  // The size counts distinct names, not uses. It also shows that `$$` left no entry, just as `$1`
  // did not.
  EXPECT_EQ(table.references.size(), 8u) << "name, obj, arr, late, A::b::, o::s, x, and print";
}

TEST(SymbolExtractor, PatternsAndCallsThroughScalarsRecordTheirVariables) {
  // A row gives a source, the name to look up and the text of each reference expected under it. An
  // empty list means that the name must not be referenced: single quotes as delimiters of a match
  // or a heredoc tag turn interpolation off, and `$x's` names another variable. An escaped `\$x`
  // does not count either, so the qr row expects one reference and not two.
  struct Row {
    const char* code;
    const char* name;
    std::vector<std::string> texts; // each reference's text, in order
  };
  // What `perl -Mstrict -c` reports undeclared in each, with `my $x` taken away.
  const std::vector<Row> rows = {
      {"my $x; $_ =~ m/a$x|b$/;\n", "x", {"$x"}},
      {"my $x; s{$x}{<$x>}g;\n", "x", {"$x", "$x"}},
      {"my $x; my $r = qr/^$x\\$x/;\n", "x", {"$x"}},
      {"my $x; my @p = split /$x[^,]/, 'a';\n", "x", {"$x"}},
      {"my @x; print 'a' =~ /@x/;\n", "x", {"@x"}},
      {"my $x; print 'a' =~ m'$x';\n", "x", {}},
      // `$x::` and `$x::s`, other variables.
      {"my $x; print 'a' =~ /^$x::$/, 'b' =~ /$x's/;\n", "x", {}},
      {"my $x; print &$x(1), &$x;\n", "x", {"$x", "$x"}},
      {"my $x; main->$x(1);\n", "x", {"$x"}},
      {"my $x; my @l = <$x>;\n", "x", {"$x"}},
      {"my $x; my @x; print <<\"E\";\na=$x @x\nE\n", "x", {"$x", "@x"}},
      {"my $x; print <<~E;\n  a=$x\n  E\n", "x", {"$x"}},
      {"my $x; print <<'E';\na=$x\nE\n", "x", {}},
  };
  for (const auto& row : rows) {
    const SymbolTable table = extract(row.code);
    std::vector<std::string> texts;
    // References of different kinds share one list under the bare name, so the kinds are filtered
    // to variables. In the heredoc row `$x` and `@x` both sit under "x" and come out in source
    // order.
    for (const auto& r : references_named(table, row.name))
      if (r.kind == SymbolKind::ScalarVariable || r.kind == SymbolKind::ArrayVariable)
        texts.emplace_back(text_at(row.code, r.location));
    EXPECT_EQ(texts, row.texts) << row.code;
  }
}

TEST(SymbolExtractor, CallsAndMethodNames) {
  const std::string code =
      "foo(1);\n$obj->method(2);\n$obj # a long comment that pushes the method name far away from its receiver, "
      "well past the search window of the walk, so far that it cannot be found at all by the walk of the method call\n  ->far;\nnew Foo(3);\n"
      "goto &bar;\ngoto LABEL;\nnext LABEL;\n";
  const SymbolTable table = extract(code);
  const auto method = references_named(table, "method");
  ASSERT_EQ(method.size(), 1u);
  EXPECT_EQ(text_at(code, method[0].location), "method");
  const auto far = references_named(table, "far");
  // The reference is recorded even when the name cannot be placed near its receiver. What changes
  // is the span, which widens from the method name to the call.
  ASSERT_EQ(far.size(), 1u);
  EXPECT_TRUE(text_at(code, far[0].location).starts_with("$obj # a long")) << "falls back to the whole call";
  EXPECT_EQ(references_named(table, "foo").at(0).kind, SymbolKind::Subroutine);
  // The indirect object form is listed under the method name, "new", but its span is the whole
  // expression, unlike `$obj->method`, where the span is the name alone.
  EXPECT_EQ(text_at(code, references_named(table, "new").at(0).location), "new Foo(3)");
  // The `&` makes the target of goto a subroutine reference, while a bare word after goto is
  // recorded as a label.
  EXPECT_EQ(references_named(table, "bar").at(0).kind, SymbolKind::Subroutine);
  const auto label = references_named(table, "LABEL");
  ASSERT_EQ(label.size(), 1u) << "goto LABEL only; next LABEL records nothing";
  EXPECT_EQ(label[0].kind, SymbolKind::Label);
}

TEST(SymbolExtractor, LocalDeclaresItsVariableAndWalksTheValue) {
  const std::string code = "local $/ = $sep;\n";
  const SymbolTable table = extract(code);
  // Punctuation variables are keyed like others, by what follows the sigil, so `$/` is found under
  // "/".
  const Symbol& sep = only(symbols_named(table, "/"), "/");
  EXPECT_EQ(sep.declaration, "local");
  EXPECT_EQ(text_at(code, sep.location), "$/");
  EXPECT_EQ(references_named(table, "sep").size(), 1u);
}

TEST(SymbolExtractor, SubroutineAttributesAndAnonymousSubs) {
  const SymbolTable table = extract("sub f :lvalue :method { }\nmy $cb = sub { my $inner; };\n");
  EXPECT_EQ(only(symbols_named(table, "f"), "f").attributes, (std::vector<std::string>{"lvalue", "method"}));
  const Symbol& inner = only(symbols_named(table, "inner"), "inner");
  // The variable's own scope is the body's block, and the Subroutine scope is that block's parent,
  // so the check has to go up one level.
  ASSERT_TRUE(table.scopes.at(inner.scope_id).parent);
  EXPECT_EQ(table.scopes.at(*table.scopes.at(inner.scope_id).parent).kind, ScopeKind::Subroutine);
  // The three names are f, cb and inner.
  EXPECT_EQ(table.symbols.size(), 3u) << "the anonymous sub adds no symbol";
}

TEST(SymbolExtractor, HasIsAnOrdinaryCallWithoutAnObjectSystem) {
  // Nothing before it loads an object system, so `has` is treated like any other function: the
  // call is recorded as a reference and its first argument declares no attribute.
  const SymbolTable table = extract("package Foo;\nhas name => (is => 'ro');\n");
  EXPECT_EQ(only(symbols_named(table, "Foo"), "Foo").kind, SymbolKind::Package);
  EXPECT_TRUE(symbols_named(table, "name").empty());
  EXPECT_EQ(references_named(table, "has").size(), 1u);
}

TEST(SymbolExtractor, UnhandledKindsAreReportedAndSkipped) {
  // A bare signature never reaches the walk from real code; feed one directly.
  const auto outcome = parser::parse("sub f ($a) { }");
  const auto* program = outcome.tree.kind.get_if<parser::kinds::Program>();
  ASSERT_TRUE(program);
  const auto* sub = program->statements.at(0).kind.get_if<parser::kinds::Subroutine>();
  ASSERT_TRUE(sub && sub->signature);
  std::vector<std::string> events;
  // The extractor gets the same text that was parsed, because the node's spans are offsets into
  // it.
  auto extractor = SymbolExtractor::new_with_source("sub f ($a) { }");
  // The lambda holds events by reference, so events has to outlive the extraction.
  extractor.set_warn_sink([&](std::string_view message, std::string_view kind) {
    events.push_back(std::string(message) + ": " + std::string(kind));
  });
  // extract() is called on an rvalue, so the extractor is given up here and must not be used
  // again.
  const SymbolTable table = std::move(extractor).extract(*sub->signature);
  // One event for the whole signature shows that the walk does not go into a node it does not
  // handle; the `$a` inside adds neither a warning nor a symbol.
  EXPECT_EQ(events, std::vector<std::string>{"Unhandled node type in symbol extractor: Signature"});
  EXPECT_TRUE(table.symbols.empty());
}

TEST(SymbolExtractor, DeepNestingDoesNotExhaustTheStack) {
  std::string code;
  // The `.` operator groups to the left, so each one puts the expression so far one level deeper,
  // and the tree ends up about this many levels deep. A walk that recursed once a level would
  // overflow the stack.
  constexpr int depth = 200000;
  for (int i = 0; i < depth; ++i) code += "$x . ";
  code += "1;\n";
  const auto outcome = parser::parse(code);
  const SymbolTable table = extract_symbols(code, outcome.tree);
  // The parser may give up on such input. The extraction above runs on whatever tree it returned,
  // and the count is checked only when the parse was not cut short.
  if (!outcome.fatal) {
    EXPECT_EQ(references_named(table, "x").size(), static_cast<std::size_t>(depth));
  }
}

} // namespace
} // namespace vandrel::semantic
