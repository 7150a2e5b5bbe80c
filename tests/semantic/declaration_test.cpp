// Same-file declarations and the symbol under the cursor: byte spans of the
// answers, the faults of a walk that skipped children, sigils matched
// through element forms, and the package and import source of a name.
#include "parser/parse.hpp"
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vandrel::semantic {
namespace {

// Parses a fixture and moves the tree out of the outcome, so the caller shares ownership and node
// addresses stay valid for as long as it holds the pointer. A parse error is recorded as a failure
// but does not stop the test, and the tree is still returned.
std::shared_ptr<const parser::Node> tree_of(std::string_view code) {
  auto outcome = parser::parse(code);
  EXPECT_TRUE(outcome.errors.empty()) << "fixture does not parse cleanly: " << code;
  return std::make_shared<const parser::Node>(std::move(outcome.tree));
}

// Asks a new provider for the declaration of the name at `offset` and gives its link, or nothing
// when the provider has no answer. More than one link counts as a failure.
std::optional<LocationLink> declaration_at(std::string_view code, std::size_t offset) {
  DeclarationProvider provider(tree_of(code), std::string(code), "file:///t.pl", 1);
  // The version has to equal the one given to the constructor: on a mismatch the provider answers
  // nothing, as the stale version test shows.
  auto links = provider.find_declaration(offset, 1);
  if (!links) return std::nullopt;
  EXPECT_EQ(links->size(), 1u);
  return links->front();
}

// Spans are half-open, so {3, 5} in `my $x = 1;` gives `$x`.
std::string_view text(std::string_view code, base::ByteSpan span) { return code.substr(span.start, span.end - span.start); }

// The offset of the `nth` occurrence (from 0) of `marker`, plus `delta`.
std::size_t at(std::string_view code, std::string_view marker, int nth = 0, std::size_t delta = 0) {
  // The search resumes one byte after the last hit, so overlapping occurrences count too. The text
  // must hold at least `nth` + 1 of them.
  std::size_t pos = code.find(marker);
  for (int i = 0; i < nth; ++i) pos = code.find(marker, pos + 1);
  return pos + delta;
}

// The second line starts at byte 11, which puts the printed `$x` at 27 to 29. The cursor at 28 is
// on the letter, yet the origin span takes in the sigil. The target range is the whole declaration
// with its initializer, without the semicolon.
TEST(DeclarationProvider, VariableInIfBlock) {
  const std::string code = "my $x = 1;\nif ($c) { print $x }\n";
  const auto link = declaration_at(code, 28);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->origin_selection_range, (base::ByteSpan{27, 29}));
  EXPECT_EQ(link->target_selection_range, (base::ByteSpan{3, 5}));
  EXPECT_EQ(text(code, link->target_range), "my $x = 1");
  EXPECT_EQ(link->target_uri, "file:///t.pl");
}

TEST(DeclarationProvider, ExactRulesFromTheLanguage) {
  struct Case {
    std::string_view name;
    std::string code;
    std::size_t offset;
    std::optional<std::string_view> selection; // the selected text, nothing for no answer
    // As 0 means unchecked, a declaration whose name starts the file could not be verified by this
    // field.
    std::size_t selection_start = 0;           // 0: not checked
  };
  // `B;` with its semicolon matches only the use on the second line, since the declaration reads
  // `B =>`; the key itself lies at byte 23.
  const std::string constants = "use constant { A => 1, B => 2 };\nmy $v = B;\n";
  // Both packages declare `f`, at bytes 15 and 35. `B::f` must lead to the second, so the text
  // alone would not tell a right answer from a wrong one and the start is checked as well.
  const std::string packages = "package A;\nsub f {}\npackage B;\nsub f {}\nB::f();\n";
  // Two rules of Perl explain the less obvious rows. The sigil of an element is not that of its
  // container: `$x[0]` reads `@x` and `$h{a}` reads `%h`. A `my` variable is visible only from the
  // next statement on, so in `my $x = $x + 1` the right side still means the outer `$x` at byte 3.
  const std::vector<Case> cases = {
      {"goto label", "goto DONE;\nDONE: print 1;\n", 6, "DONE", 11},
      {"constant in a hash", constants, at(constants, "B;"), "B", 23},
      {"qualified call", packages, at(packages, "B::f"), "f", at(packages, "f", 1)},
      {"signature parameter", "use v5.36;\nsub f ($n) { return $n }\n", at("use v5.36;\nsub f ($n) { return $n }\n", "$n", 1), "$n", 18},
      {"list declaration", "my ($a1, $b1) = @_; print $b1;\n", 27, "$b1", 9},
      {"modifier name", "sub save {}\nbefore 'save' => sub { 1 };\n", 20, "save", 4},
      {"assignment", "my $x = 1;\n$x = 2;\n", 12, "$x", 3},
      {"elsif block", "my $x = 1;\nif (0) { } elsif (1) { print $x }\n", at("my $x = 1;\nif (0) { } elsif (1) { print $x }\n", "$x", 1, 1), "$x", 3},
      {"ternary", "my $x = 1;\nmy $y = $x ? $x : 0;\n", 24, "$x", 3},
      {"statement modifier", "my $x = 1;\nprint $x if $x;\n", 18, "$x", 3},
      {"array literal", "my $x = 1;\nmy @l = ($x, 2);\n", 21, "$x", 3},
      {"labelled loop", "my @l = (1);\nOUTER: for my $i (@l) { print $i }\n", at("my @l = (1);\nOUTER: for my $i (@l) { print $i }\n", "$i", 1), "$i", 27},
      {"right side reads the outer", "my $x = 1;\n{ my $x = $x + 1; }\n", at("my $x = 1;\n{ my $x = $x + 1; }\n", "$x", 2), "$x", 3},
      {"the declared variable itself", "my $x = 1;\n", 4, "$x", 3},
      {"element finds the array", "my $x = 1;\nmy @x = (1);\nprint $x[0];\n", at("my $x = 1;\nmy @x = (1);\nprint $x[0];\n", "$x[0]"), "@x", 14},
      {"hash element finds the hash", "my %h;\n$h{a} = 1;\n", 8, "%h", 3},
      {"array never finds a scalar", "my $x = 1;\nprint @x;\n", 18, std::nullopt},
      {"last index finds the array", "my @l = (1);\nprint $#l;\n", 19, "@l", 3},
      {"latest declaration wins", "my $x = 1;\nmy $x = 2;\nprint $x;\n", 29, "$x", 14},
      {"next gives no answer", "DONE: while (1) { next DONE }\n", 24, std::nullopt},
      {"package name", "package Foo;\nFoo->new;\nmy $c = Foo::;\n", at("package Foo;\nFoo->new;\nmy $c = Foo::;\n", "Foo->"), "Foo", 8},
  };
  for (const Case& c : cases) {
    const auto link = declaration_at(c.code, c.offset);
    // Rows without an expected answer end here, because the checks below dereference both the link
    // and the selection.
    if (!c.selection) {
      EXPECT_FALSE(link) << c.name;
      continue;
    }
    // A fatal check, since the link is dereferenced next; the other checks let the remaining rows
    // run.
    ASSERT_TRUE(link) << c.name;
    EXPECT_EQ(text(c.code, link->target_selection_range), *c.selection) << c.name;
    if (c.selection_start) {
      EXPECT_EQ(link->target_selection_range.start, c.selection_start) << c.name;
    }
  }
}

// The provider is built for version 3 and first asked with version 4. `$x` at byte 18 has a
// declaration, so the empty answer can come only from the mismatch.
TEST(DeclarationProvider, StaleVersionAnswersNothingAndWarns) {
  const std::string code = "my $x = 1;\nprint $x;\n";
  DeclarationProvider provider(tree_of(code), code, "file:///t.pl", 3);
  std::vector<std::pair<std::int32_t, std::int32_t>> warnings;
  // The sink gets the provider's own version first and the requested one second, hence the pair
  // {3, 4}; comparing the whole vector also proves that one warning was sent, not several.
  provider.set_warn_sink([&](std::string_view message, std::int32_t p, std::int32_t c) {
    EXPECT_EQ(message, "DeclarationProvider used after AST refresh — returning empty result");
    warnings.emplace_back(p, c);
  });
  EXPECT_FALSE(provider.find_declaration(18, 4));
  EXPECT_EQ(warnings, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 4}}));
  // A stale request does not spoil the provider: asked with its own version, it answers again.
  EXPECT_TRUE(provider.find_declaration(18, 3));
}

// Checks the parent map against an independent walk over `for_each_child`. The fixture nests an
// array in a hash list and a ternary in a labelled loop, so a node kind whose children the map
// builder skips shows up.
TEST(DeclarationProvider, ParentMapCoversEveryChild) {
  const auto tree = tree_of("my %h = (a => [1, $x]);\nOUTER: for (1) { $y ? $z : 0 }\n");
  ParentMap map;
  DeclarationProvider::build_parent_map(*tree, map);
  std::size_t nodes = 0;
  std::vector<const parser::Node*> stack{tree.get()};
  while (!stack.empty()) {
    const parser::Node* n = stack.back();
    stack.pop_back();
    ++nodes;
    n->for_each_child([&](const parser::Node& c) {
      // Keys are node addresses, so the tree must outlive the map. `at` throws for a child that is
      // absent, which also fails the test.
      EXPECT_EQ(map.at(&c), n);
      stack.push_back(&c);
    });
  }
  // The count catches what the walk cannot: entries for the root or for nodes outside the tree.
  EXPECT_EQ(map.size(), nodes - 1) << "every node but the root has a parent";
}

struct KeyCase {
  std::string_view name;
  std::string code;
  std::size_t offset;
  // Package, name, sigil and kind, in that order; nothing where the cursor is on no nameable
  // symbol.
  std::optional<SymbolKey> key;
};

TEST(SymbolAtCursor, KeysOfTheNameUnderTheCursor) {
  const std::string receiver = "my $obj = Foo::Bar->new;\n$obj->run;\n";
  // The assignment inside the `if` decides the receiver's package, although the block is closed
  // again before the call.
  const std::string rebound = "my $obj = Foo::Bar->new;\nif (1) { $obj = Baz->new; }\n$obj->run;\n";
  const std::string loader = "my $m = use_module('Foo::Bar');\n$m->import('baz');\nbaz();\n";
  const std::string required = "require Foo::Bar;\nFoo::Bar->import(qw(baz));\nbaz();\n";
  // The `use` list holds only a tag, so the function must be traced to its module through the
  // tag's members.
  const std::string posix = "use POSIX qw(:sys_wait_h);\nWIFEXITED($?);\n";
  const std::string flock = "use Fcntl qw(:flock);\nflock($fh, LOCK_EX);\n";
  const std::string list_util = "use List::Util qw(max);\n";
  const std::string parent = "use parent qw(Base);\n";
  // A short middleware name gets the `Plack::Middleware::` prefix, while `My::MW`, already
  // qualified, stays as written.
  const std::string builder = "builder { enable 'Deflater'; enable 'My::MW'; $app };\n";
  const std::string packages = "package A;\nmy @list;\npackage B { my $in; }\nmy $x;\n";
  const std::vector<KeyCase> cases = {
      {"receiver from a constructor", receiver, at(receiver, "run"), SymbolKey("Foo::Bar", "run", std::nullopt, SymKind::Sub)},
      {"later constructor in any block", rebound, at(rebound, "run"), SymbolKey("Baz", "run", std::nullopt, SymKind::Sub)},
      {"self takes the package", "package P;\n$self->save;\n", 19, SymbolKey("P", "save", std::nullopt, SymKind::Sub)},
      {"class method", "Foo->save;\n", 6, SymbolKey("Foo", "save", std::nullopt, SymKind::Sub)},
      {"module loader import", loader, at(loader, "baz();"), SymbolKey("Foo::Bar", "baz", std::nullopt, SymKind::Sub)},
      {"require then import", required, at(required, "baz();"), SymbolKey("Foo::Bar", "baz", std::nullopt, SymKind::Sub)},
      {"export tag", posix, at(posix, "WIFEXITED"), SymbolKey("POSIX", "WIFEXITED", std::nullopt, SymKind::Sub)},
      {"Fcntl's :flock tag", flock, at(flock, "LOCK_EX"), SymbolKey("Fcntl", "LOCK_EX", std::nullopt, SymKind::Sub)},
      {"name in a use list", list_util, at(list_util, "max"), SymbolKey("List::Util", "max", std::nullopt, SymKind::Sub)},
      {"module of a use", list_util, at(list_util, "Util"), SymbolKey("List::Util", "List::Util", std::nullopt, SymKind::Pack)},
      {"pragma-like use", parent, at(parent, "Base"), SymbolKey("parent", "parent", std::nullopt, SymKind::Pack)},
      {"qualified call", "Foo::Bar::baz();\n", 10, SymbolKey("Foo::Bar", "baz", std::nullopt, SymKind::Sub)},
      {"qualified sub", "sub Foo::bar { }\n", 5, SymbolKey("Foo", "bar", std::nullopt, SymKind::Sub)},
      {"anonymous sub", "my $f = sub { };\n", 12, std::nullopt},
      {"variable", packages, at(packages, "@list"), SymbolKey("A", "list", '@', SymKind::Var)},
      {"middleware", builder, at(builder, "Deflater"), SymbolKey("Plack::Middleware::Deflater", "Plack::Middleware::Deflater", std::nullopt, SymKind::Pack)},
      {"qualified middleware", builder, at(builder, "My::MW"), SymbolKey("My::MW", "My::MW", std::nullopt, SymKind::Pack)},
      {"outside the tree", "1;\n", 50, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    const auto tree = tree_of(c.code);
    // The key lookup takes the package from its caller, so the package in effect at the cursor is
    // worked out first; `main` is the fallback.
    const std::string package = package_in_node(*tree, c.offset, "main");
    const auto key = symbol_at_cursor_with_source(*tree, c.offset, package, c.code);
    // Presence is compared before anything is dereferenced, so an unexpected answer and a missing
    // one both stop here.
    ASSERT_EQ(key.has_value(), c.key.has_value()) << c.name;
    if (!key) continue;
    EXPECT_EQ(*key->pkg, *c.key->pkg) << c.name;
    EXPECT_EQ(*key->name, *c.key->name) << c.name;
    EXPECT_EQ(key->sigil, c.key->sigil) << c.name;
    EXPECT_EQ(key->kind, c.key->kind) << c.name;
  }
}

TEST(SymbolAtCursor, PackageInEffect) {
  const std::string code = "my $m;\npackage A;\npackage B { my $in; }\nmy $x;\n{ package C; my $c; }\nmy $after;\n";
  const auto tree = tree_of(code);
  // Before the first package statement the fallback passed in comes back unchanged.
  EXPECT_EQ(package_in_node(*tree, at(code, "$m"), "main"), "main");
  EXPECT_EQ(package_in_node(*tree, at(code, "$in"), "main"), "B");
  // The block form `package B { }` ends at its brace, so the earlier `package A;` is in effect
  // again.
  EXPECT_EQ(package_in_node(*tree, at(code, "$x"), "main"), "A");
  EXPECT_EQ(package_in_node(*tree, at(code, "$c"), "main"), "C");
  EXPECT_EQ(package_in_node(*tree, at(code, "$after"), "main"), "A") << "a package statement ends with its block";
}

} // namespace
} // namespace vandrel::semantic
