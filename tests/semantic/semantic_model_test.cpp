// The per-file semantic model: hover map, documentation, tokens, generated
// members, definitions and references, method resolution and inherited
// method cards.
#include "semantic/docs/builtin_docs.hpp"
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic/types/inference_engine.hpp"
#include "semantic_fixture.hpp"

#include <gtest/gtest.h>

namespace vandrel::semantic::model {
namespace {

using testing::parse_fixture;
using Names = std::vector<std::string>;

// Turns short Perl snippets into a semantic model and compares its hovers, tokens, generated
// members, definitions and method resolution with exact expected values. Most tests go through
// analyze, which keeps the parse result beside the model, and then find entries by searching the
// model's source for a piece of text, so expectations follow the snippet and not hand-counted
// offsets. Resolution tests work on models keyed by class name or on hover cards cut down to
// signature and details. The last tests cover the documentation tables and very deep trees.
struct Analyzed {
  testing::Parsed parsed;
  SemanticAnalyzer model;
};

// Parse errors are recorded as non-fatal failures by the fixture helper, so a model is still built
// and returned for a broken snippet.
Analyzed analyze(std::string_view code) {
  auto p = parse_fixture(code);
  SemanticAnalyzer m = SemanticAnalyzer::analyze_with_source(p.tree(), p.code);
  return Analyzed{std::move(p), std::move(m)};
}

// The hover entry whose span starts at the first occurrence of `needle`
// (plus `skip` bytes) and, when several do, the shortest.
const HoverInfo* hover_at(const SemanticAnalyzer& m, std::string_view needle, std::size_t occurrence = 0) {
  // Occurrences count from zero, and each further search restarts one byte after the last hit. If
  // the text runs out, the position is npos, no span starts there and the result is null.
  std::size_t at = std::string_view(m.source).find(needle);
  for (std::size_t i = 0; i < occurrence && at != std::string_view::npos; ++i)
    at = std::string_view(m.source).find(needle, at + 1);
  const HoverInfo* best = nullptr;
  std::size_t best_len = SIZE_MAX;
  for (const auto& [span, info] : m.hover_info)
    if (span.start == at && span.len() < best_len) {
      // The strict comparison keeps the first entry among equally short ones. Preferring the
      // shortest picks a variable over a longer construct that starts at the same byte.
      best = &info;
      best_len = span.len();
    }
  return best;
}

TEST(SemanticModel, EmptyFile) {
  const auto a = analyze("");
  EXPECT_TRUE(a.model.semantic_tokens.empty());
  EXPECT_TRUE(a.model.hover_info.empty());
  EXPECT_TRUE(a.model.class_models.empty());
  EXPECT_TRUE(a.model.package_edges.empty());
}

// The table pins which text counts as documentation. Adjacent comment lines are joined with a
// space, a blank line before the sub cuts them off, and of two indented comment lines only the
// nearest is kept. With several POD blocks the last one before the sub wins, and a block inside
// the body also counts. Signatures leave out parameter defaults, so "$y = 1" shows as "$y".
TEST(SemanticModel, HoverAndDocumentation) {
  const struct {
    const char* code;
    const char* needle;
    std::size_t occurrence;
    const char* signature;
    // No value and an empty string are different results: a sub with no comment has none, while
    // one under bare "#" lines has an empty text.
    std::optional<std::string> documentation;
    Names details;
  } cases[] = {
      {"# Adds numbers together\nsub add($x, $y = 1, @rest) { }", "sub add", 0, "sub add($x, $y, @rest)",
       "Adds numbers together", {}},
      {"# Adds numbers together\n\nsub add { }", "sub add", 0, "sub add", std::nullopt, {}},
      {"# first\n# second\nsub f { }", "sub f", 0, "sub f", "first second", {}},
      {"    # one\n    # two\n    sub f { }", "sub f", 0, "sub f", "two", {}},
      {"#\n#\nsub f { }", "sub f", 0, "sub f", "", {}},
      {"=head2 f\n\nDoes f.\n\n=cut\n\nsub f { }", "sub f", 0, "sub f", "=head2 f\n\nDoes f.\n\n=cut", {}},
      {"sub f {\n=pod\n\nInside.\n\n=cut\n}", "sub f", 0, "sub f", "=pod\n\nInside.\n\n=cut", {}},
      // `$x=5` earlier in the file never starts a sub's documentation.
      {"my $x=5;\nmy $y = 1;\n=head1 F\n\n=cut\nsub f { }", "sub f", 0, "sub f", "=head1 F\n\n=cut", {}},
      {"my $x=5;\n=pod\n\nA\n\n=cut\nmy $z;\n=pod\n\nB\n\n=cut\nsub f { }", "sub f", 0, "sub f", "=pod\n\nB\n\n=cut", {}},
      {"my $count = 1;\nprint $count;", "$count", 1, "my $count", std::nullopt, {"Defined at line 1"}},
      {"\n\n  my $x = 1;\n$x;", "$x", 1, "my $x", std::nullopt, {"Defined at line 3"}},
      {"print <STDERR>;", "<STDERR>", 0, "<STDERR>", "Standard error filehandle", {}},
      {"my $l = <STDIN>;", "<STDIN>", 0, "<STDIN>", "Standard input filehandle", {}},
      {"my $l = <$fh>;", "<$fh>", 0, "<$fh>", "Read from filehandle $fh", {}},
      {"my $f = sub ($n) { 1 };", "sub", 0, "sub($n) { ... }", std::nullopt, {"Anonymous subroutine (closure)"}},
      {"state $s = 1;", "$s", 0, "state $s", std::nullopt, {}},
      {"my $v :shared = 1;", "$v", 0, "my $v", std::nullopt, {"Attributes: shared"}},
      {"# the count\nmy $n = 1;", "$n", 0, "my $n", "the count", {}},
      {"format STDOUT =\n.\n", "format", 0, "format STDOUT =", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto a = analyze(c.code);
    const HoverInfo* h = hover_at(a.model, c.needle, c.occurrence);
    // Fatal, because the checks below dereference the entry.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->signature, c.signature);
    EXPECT_EQ(h->documentation, c.documentation);
    EXPECT_EQ(h->details, c.details);
  }
}

// A variable used in a sub body, an if block or a loop is looked up from
// the innermost scope holding it.
TEST(SemanticModel, VariableHoverInInnerScopes) {
  const char* code =
      "sub f {\n"
      "  my $a = 1;\n"
      "  if ($a) {\n"
      "    my $b = 2;\n"
      "    for my $i (1) {\n"
      "      my $c = $b + $i;\n"
      "      print $c;\n"
      "    }\n"
      "  }\n"
      "}\n";
  const auto a = analyze(code);
  const struct {
    const char* needle;
    std::size_t occurrence;
    const char* line;
  } cases[] = {{"$a", 1, "Defined at line 2"}, {"$b", 1, "Defined at line 4"}, {"$c", 1, "Defined at line 6"}};
  for (const auto& c : cases) {
    const HoverInfo* h = hover_at(a.model, c.needle, c.occurrence);
    ASSERT_NE(h, nullptr) << c.needle;
    EXPECT_EQ(h->details, Names{c.line}) << c.needle;
  }
}

TEST(SemanticModel, BuiltinCallsAndTokens) {
  const auto a = analyze("print 'x'; CORE::print 'y'; die 'z'; CORE::exit 0; foo(1); -e $f; !$x; not $x;");
  const HoverInfo* print = hover_at(a.model, "print");
  ASSERT_NE(print, nullptr);
  // Twenty characters are enough to tell this form apart; the full signature goes on with further
  // call forms on later lines.
  EXPECT_EQ(print->signature.substr(0, 20), "print FILEHANDLE LIS");
  EXPECT_EQ(print->documentation, "Prints a string or list of strings. If FILEHANDLE is omitted, prints to the last "
                                  "selected output handle (STDOUT by default).");
  const HoverInfo* core_print = hover_at(a.model, "CORE::print");
  ASSERT_NE(core_print, nullptr);
  EXPECT_EQ(core_print->signature, print->signature);
  // A call to a sub that is neither built in nor defined in the snippet gets no hover, though it
  // does get a token, as checked below.
  EXPECT_EQ(hover_at(a.model, "foo"), nullptr);
  // Looks only at the first place the text occurs and matches on the start offset, so the needle
  // may be shorter or longer than the token itself.
  auto token_at = [&](std::string_view needle) -> const SemanticToken* {
    const std::size_t at = a.model.source.find(needle);
    for (const auto& t : a.model.semantic_tokens)
      if (t.location.start == at) return &t;
    return nullptr;
  };
  EXPECT_EQ(token_at("print")->token_type, SemanticTokenType::Function);
  EXPECT_EQ(token_at("print")->modifiers, std::vector<SemanticTokenModifier>{SemanticTokenModifier::DefaultLibrary});
  // Built-ins that change control flow are classed as control keywords and lack the
  // default-library modifier that print carries. The CORE:: prefix does not alter this, as exit
  // shows.
  EXPECT_EQ(token_at("die")->token_type, SemanticTokenType::KeywordControl);
  EXPECT_TRUE(token_at("die")->modifiers.empty());
  EXPECT_EQ(token_at("CORE::exit")->token_type, SemanticTokenType::KeywordControl);
  EXPECT_TRUE(token_at("foo")->modifiers.empty());
  EXPECT_EQ(token_at("-e")->token_type, SemanticTokenType::Operator);
  EXPECT_EQ(token_at("!$x")->token_type, SemanticTokenType::Operator);
  // The word operator yields no token, unlike its symbolic counterpart "!" just above.
  EXPECT_EQ(token_at("not"), nullptr);
}

TEST(SemanticModel, DeclarationTokens) {
  const auto a = analyze("my ($a, $b); state $s; our $o; my $h :shared;");
  std::vector<std::pair<SemanticTokenType, std::vector<SemanticTokenModifier>>> got;
  // Keeping only tokens with modifiers leaves the declarations, in the order the model stores
  // them.
  for (const auto& t : a.model.semantic_tokens)
    if (!t.modifiers.empty()) got.emplace_back(t.token_type, t.modifiers);
  using TT = SemanticTokenType;
  using TM = SemanticTokenModifier;
  // The list form gives one entry for each variable. A variable declared with our is a plain
  // variable and not a variable declaration, and the shared attribute adds the same Static
  // modifier as state does.
  const std::vector<std::pair<SemanticTokenType, std::vector<SemanticTokenModifier>>> want = {
      {TT::VariableDeclaration, {TM::Declaration}},
      {TT::VariableDeclaration, {TM::Declaration}},
      {TT::VariableDeclaration, {TM::Declaration, TM::Static}},
      {TT::Variable, {TM::Declaration}},
      {TT::VariableDeclaration, {TM::Declaration, TM::Static}},
  };
  EXPECT_EQ(got, want);
  // Variables declared together in parentheses still get a signature of their own, without the
  // rest of the list.
  EXPECT_EQ(hover_at(a.model, "$a")->signature, "my $a");
  EXPECT_EQ(hover_at(a.model, "$b")->signature, "my $b");
  EXPECT_EQ(hover_at(a.model, "$o")->signature, "our $o");
}

TEST(SemanticModel, PackageHoverFromPodName) {
  const auto a = analyze("package My::Module;\npackage Other;\n1;\n__END__\n=head1 NAME\n\nMy-Module - does things\n\n=cut\n");
  // The name in the POD is written with a dash where the package has "::", and the two still
  // match. The POD sits after __END__, so documentation is found beyond the end of the code.
  EXPECT_EQ(hover_at(a.model, "package My::Module")->documentation, "My-Module - does things");
  // The NAME section belongs to the package it names and must not spread to others in the file.
  EXPECT_EQ(hover_at(a.model, "package Other")->documentation, std::nullopt);
}

TEST(SemanticModel, GeneratedMembers) {
  // Pins one id to an exact value. The loop below calls the same function for its expected ids, so
  // it alone would not notice a change in how they are computed.
  EXPECT_EQ(generated_member_id("Foo", "has_bar", 0), 0x7e9ec3c42bd59c66ull);
  // Covers the ways a name comes about: "has_bar" is given outright, while a value of 1 for
  // clearer and builder derives "clear_qux" and "_build_qux". The bare attribute generates
  // nothing, and the accessor call outside Moose generates a writer.
  const auto a = analyze(
      "package Foo; use Moose;\n"
      "has bar => (is => 'ro', predicate => 'has_bar');\n"
      "has baz => (is => 'bare');\n"
      "has qux => (is => 'rw', clearer => 1, builder => 1);\n"
      "package Acc; use parent 'Class::Accessor'; __PACKAGE__->mk_wo_accessors('w');\n");
  const std::size_t anchor = a.model.source.find("has bar");
  std::vector<std::tuple<std::string, std::string, GeneratedMemberKind>> got;
  for (const auto& m : a.model.generated_members) {
    got.emplace_back(m.package, m.name, m.member_kind);
    EXPECT_EQ(m.confidence, Confidence::Medium);
    EXPECT_EQ(m.provenance, Provenance::FrameworkSynthesis);
    // The id depends on package, name and declaration offset alone, so it can be recomputed from
    // the member's own fields.
    EXPECT_EQ(m.id, generated_member_id(m.package, m.name, m.declaration_start));
  }
  using K = GeneratedMemberKind;
  // Members follow source order, and within one attribute the accessor comes before its predicate,
  // clearer and builder.
  const std::vector<std::tuple<std::string, std::string, GeneratedMemberKind>> want = {
      {"Foo", "bar", K::Reader},        {"Foo", "has_bar", K::Predicate}, {"Foo", "qux", K::Accessor},
      {"Foo", "clear_qux", K::Clearer}, {"Foo", "_build_qux", K::Builder}, {"Acc", "w", K::Writer},
  };
  EXPECT_EQ(got, want);
  // Both members generated by one has statement point to the start of that statement, not to the
  // attribute name or the predicate option.
  EXPECT_EQ(a.model.generated_members[0].declaration_start, anchor);
  EXPECT_EQ(a.model.generated_members[1].declaration_start, anchor);
}

TEST(SemanticModel, Definitions) {
  {
    const char* code = "my $x = 1;\nsub f { my $x = 2; return $x }\nprint $x;";
    const auto a = analyze(code);
    const std::string_view src = a.model.source;
    // Adding 7 steps over "return " and lands on the sigil of the variable.
    const std::size_t inner_use = src.find("return $x") + 7;
    const Symbol* inner = a.model.find_definition(inner_use);
    ASSERT_NE(inner, nullptr);
    // The use inside the sub binds to the inner declaration although an outer variable has the
    // same name; the use after the sub binds to the outer one.
    EXPECT_EQ(inner->location.start, src.find("$x = 2"));
    const Symbol* outer = a.model.find_definition(src.find("print $x") + 6);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->location.start, src.find("$x = 1"));
    // The end offset of a reference's span still selects it.
    EXPECT_EQ(a.model.find_definition(inner_use + 2), inner);
    // With the flag set, the declaration comes first and the use second. The outer variable of the
    // same name adds nothing, and without the flag only the use remains.
    const auto refs = a.model.find_all_references(inner_use, true);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0], inner->location);
    EXPECT_EQ(a.model.find_all_references(inner_use, false).size(), 1u);
  }
  {
    // The offset points past "Foo::" into the qualified name. The call is made from another
    // package, and the symbol found carries the bare name.
    const auto a = analyze("package Foo;\nsub bar { 1 }\npackage main;\nFoo::bar();\n");
    const Symbol* s = a.model.find_definition(a.model.source.find("Foo::bar()") + 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, "bar");
  }
  {
    // The sigil is part of a variable's identity: a search for the scalar must not return the
    // array of the same name.
    const auto a = analyze("my @x; my $x; print $x;");
    for (const auto& span : a.model.find_all_references(a.model.source.find("print $x") + 6, true))
      EXPECT_NE(span.start, a.model.source.find("@x"));
  }
}

ModelsByName models_for(std::string_view code) { return analyze(code).model.models_by_name(); }

TEST(MethodResolution, OrdersOfTheDiamond) {
  const char* diamond =
      "package A; use parent -norequire; sub hello {}\n"
      "package B; use parent -norequire, 'A';\n"
      "package C; use parent -norequire, 'A'; sub hello {}\n"
      "package D; use parent -norequire, 'B', 'C';\n";
  const auto models = models_for(diamond);
  // Depth first follows B down to A before turning to C. A is reached again through C but is
  // listed once, and D itself is not part of the order.
  EXPECT_EQ(SemanticAnalyzer::dfs_ancestor_order("D", models), (Names{"B", "A", "C"}));
  // C3 merges B's order (B, A), C's order (C, A) and the parent list (B, C). After B, A has to
  // wait because it still stands behind C, so C goes first.
  EXPECT_EQ(SemanticAnalyzer::c3_ancestor_order("D", models), (Names{"B", "C", "A"}));
  EXPECT_EQ(SemanticAnalyzer::dfs_ancestor_order("B", models), (Names{"A"}));
  // A parent from another file is listed but has no ancestors of its own.
  EXPECT_EQ(SemanticAnalyzer::dfs_ancestor_order("X", models_for("package X; use parent -norequire, 'Ext';")),
            Names{"Ext"});
}

TEST(MethodResolution, CyclesAndInconsistentHierarchies) {
  // A class naming itself as parent must not appear among its own ancestors, which leaves both
  // orders empty.
  const auto self = models_for("package A; our @ISA = ('A');");
  EXPECT_TRUE(SemanticAnalyzer::dfs_ancestor_order("A", self).empty());
  EXPECT_TRUE(SemanticAnalyzer::c3_ancestor_order("A", self).empty());
  // Each class is the other's parent, so the walk from A takes B and has to stop on coming back to
  // A.
  const auto two = models_for("package A; our @ISA = ('B'); package B; our @ISA = ('A');");
  EXPECT_EQ(SemanticAnalyzer::dfs_ancestor_order("A", two), Names{"B"});
  EXPECT_EQ(SemanticAnalyzer::c3_ancestor_order("A", two), Names{"B"});
  // X and Y disagree on the order of P and Q: the merged prefix, then the
  // heads of what is left.
  const auto bad = models_for(
      "package P; our @ISA = ('Base'); package Q; our @ISA = ('Base');\n"
      "package X; our @ISA = ('P', 'Q'); package Y; our @ISA = ('Q', 'P');\n"
      "package Z; our @ISA = ('X', 'Y');\n");
  // X and Y merge cleanly. Then the lists P, Q, Base and Q, P, Base block each other, as each head
  // stands in the tail of the other. The heads P and Q are appended and Base, which is no head, is
  // left out.
  EXPECT_EQ(SemanticAnalyzer::c3_ancestor_order("Z", bad), (Names{"X", "Y", "P", "Q"}));
  // A deep chain stops at the depth bound instead of exhausting the stack.
  std::string chain;
  // Every package inherits from the next, so K0 has 1100 ancestors from K1 to K1100, the last
  // being named as a parent but not declared. That is more than the 1024 the depth-first order
  // returns.
  for (int i = 0; i < 1100; ++i)
    chain += "package K" + std::to_string(i) + "; our @ISA = ('K" + std::to_string(i + 1) + "');\n";
  const auto deep = models_for(chain);
  EXPECT_EQ(SemanticAnalyzer::dfs_ancestor_order("K0", deep).size(), 1024u);
  // For C3 only a non-empty result is required; its length on such a chain is not fixed here.
  EXPECT_FALSE(SemanticAnalyzer::c3_ancestor_order("K0", deep).empty());
}

struct Card {
  std::string signature;
  Names details;
};

// Keeps the signature and details and drops the documentation, so a case can pass whatever
// documentation the hover carries. No hover gives no card.
std::optional<Card> card(const SemanticAnalyzer& m, std::string_view cls, std::string_view method) {
  const auto h = m.resolve_inherited_method_hover(cls, method);
  if (!h) return std::nullopt;
  return Card{h->signature, h->details};
}

TEST(MethodResolution, InheritedCards) {
  // The two diamond cases hold the same classes and differ only in "use mro 'c3'" in D. By default
  // the order B, A, C finds hello in A; under C3 the order B, C, A finds it in C. A parent that is
  // not declared in the snippet does not keep the UNIVERSAL methods from being found.
  const struct {
    const char* name;
    const char* code;
    const char* cls;
    const char* method;
    // No value means that resolution has to fail, and the details of such a case are not looked
    // at.
    std::optional<std::string> signature;
    Names details;
  } cases[] = {
      {"parent", "package Base; sub greet {}\npackage Child; use parent -norequire, 'Base';", "Child", "greet",
       "sub Base::greet", {"Inherited from Base"}},
      {"@ISA", "package Base; sub greet {}\npackage Child; our @ISA = ('Base');", "Child", "greet", "sub Base::greet",
       {"Inherited from Base"}},
      {"Moose extends", "package Base; use Moose; sub greet {}\npackage Child; use Moose; extends 'Base';", "Child",
       "greet", "sub Base::greet", {"Inherited from Base"}},
      {"Moose without extends", "package Base; use Moose; sub greet {}\npackage Child; use Moose;", "Child", "greet",
       std::nullopt, {}},
      {"diamond dfs",
       "package A; use parent -norequire; sub hello {}\npackage B; use parent -norequire, 'A';\n"
       "package C; use parent -norequire, 'A'; sub hello {}\npackage D; use parent -norequire, 'B', 'C';",
       "D", "hello", "sub A::hello", {"Inherited from A"}},
      {"diamond c3",
       "package A; use parent -norequire; sub hello {}\npackage B; use parent -norequire, 'A';\n"
       "package C; use parent -norequire, 'A'; sub hello {}\npackage D; use mro 'c3'; use parent -norequire, 'B', 'C';",
       "D", "hello", "sub C::hello", {"Inherited from C"}},
      {"AUTOLOAD", "package P; use parent -norequire; sub AUTOLOAD {}\npackage Q; use parent -norequire, 'P';", "Q",
       "anything", "sub P::AUTOLOAD", {"Resolved via inherited AUTOLOAD from P", "Requested method: anything"}},
      {"own AUTOLOAD", "package Q; use parent -norequire, 'P'; sub AUTOLOAD {}", "Q", "x", "sub Q::AUTOLOAD",
       {"Resolved via AUTOLOAD in Q", "Requested method: x"}},
      // The whole order is searched for the method before any AUTOLOAD.
      {"method before AUTOLOAD",
       "package G; use parent -norequire; sub m {}\npackage P; use parent -norequire, 'G'; sub AUTOLOAD {}\n"
       "package Q; use parent -norequire, 'P';",
       "Q", "m", "sub G::m", {"Inherited from G"}},
      {"UNIVERSAL::can", "package Foo; use parent -norequire, 'Bar';", "Foo", "can", "sub UNIVERSAL::can",
       {"Defined in UNIVERSAL"}},
      {"UNIVERSAL for a plain package", "package Foo; sub x {}", "Foo", "isa", "sub UNIVERSAL::isa",
       {"Defined in UNIVERSAL"}},
      {"own method", "package Foo; use Moose; sub run {}", "Foo", "run", "sub Foo::run", {"Defined in Foo"}},
      // A package's own sub is defined in it, never inherited from itself.
      {"plain package own sub", "package Foo; sub run {}", "Foo", "run", "sub Foo::run", {"Defined in Foo"}},
      // The sections of a re-opened package are one class.
      {"re-opened package",
       "package Base; sub greet {}\npackage Foo; use parent -norequire, 'Base';\npackage Other;\npackage Foo; sub more {}",
       "Foo", "greet", "sub Base::greet", {"Inherited from Base"}},
      {"unknown", "package Foo; use Moose;", "Foo", "nothing", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = analyze(c.code);
    const auto got = card(a.model, c.cls, c.method);
    // Checks presence both ways, so an unexpected card fails just as a missing one does. It is
    // fatal because the signatures are dereferenced next.
    ASSERT_EQ(got.has_value(), c.signature.has_value());
    if (!got) continue;
    EXPECT_EQ(got->signature, *c.signature);
    EXPECT_EQ(got->details, c.details);
  }
}

TEST(MethodResolution, InheritedLocations) {
  const char* code =
      "package G; use parent -norequire; sub m {} sub only_g {}\n"
      "package P; use parent -norequire, 'G'; sub AUTOLOAD {}\n"
      "package Q; use parent -norequire, 'P'; sub own {}\n";
  const auto a = analyze(code);
  const std::string_view src = a.model.source;
  // A method the class defines itself has no inherited location. The hover lookup differs here and
  // reports such a method as defined in the class.
  EXPECT_FALSE(a.model.resolve_inherited_method_location("Q", "own"));
  const auto m = a.model.resolve_inherited_method_location("Q", "m");
  ASSERT_TRUE(m);
  // G is farther away than P, which has an AUTOLOAD, but a real method anywhere in the order wins
  // over it.
  EXPECT_EQ(m->start, src.find("sub m"));
  // No class defines this name, so the location falls back to the AUTOLOAD that Q inherits from P.
  const auto any = a.model.resolve_inherited_method_location("Q", "zzz");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->start, src.find("sub AUTOLOAD"));
  EXPECT_FALSE(a.model.resolve_inherited_method_location("Nope", "m"));
  // A file can define a UNIVERSAL method itself. The lookup then leads to that sub at offset 0,
  // even though the parent Bar is not declared.
  const auto u = analyze("sub UNIVERSAL::can { 1 }\npackage Foo; use parent -norequire, 'Bar';\n");
  const auto can = u.model.resolve_inherited_method_location("Foo", "can");
  ASSERT_TRUE(can);
  EXPECT_EQ(can->start, 0u);
}

TEST(SemanticModel, SecondRunIsTheSame) {
  const char* code =
      "package Foo; use Moose; extends 'Bar'; has x => (is => 'ro', predicate => 1);\n"
      "# doc\nsub run { my $self = shift; print $self->x; }\n";
  // The snippet is parsed anew for each model, so a difference between two parses would show up
  // here as well.
  const auto a = analyze(code);
  const auto b = analyze(code);
  EXPECT_EQ(a.model.semantic_tokens, b.model.semantic_tokens);
  EXPECT_EQ(a.model.hover_info, b.model.hover_info);
  EXPECT_EQ(a.model.class_models, b.model.class_models);
  EXPECT_EQ(a.model.generated_members, b.model.generated_members);
  EXPECT_EQ(a.model.package_edges, b.model.package_edges);
}

TEST(BuiltinDocs, Lookups) {
  using docs::get_builtin_documentation;
  using docs::get_moose_type_documentation;
  using docs::is_builtin_function;
  ASSERT_TRUE(get_builtin_documentation("my"));
  EXPECT_EQ(get_builtin_documentation("my")->description,
            "Declares lexically scoped variables. Variables are visible only within the enclosing block.");
  // Alternative call forms share one signature string, separated by newlines.
  EXPECT_EQ(get_builtin_documentation("my")->signature, "my VARLIST\nmy TYPE VARLIST");
  EXPECT_EQ(get_builtin_documentation("print")->signature, "print FILEHANDLE LIST\nprint LIST\nprint");
  // The CORE:: prefix is ignored in the lookup, so both spellings lead to the same entry.
  EXPECT_EQ(get_builtin_documentation("CORE::print")->signature, get_builtin_documentation("print")->signature);
  EXPECT_EQ(get_builtin_documentation("ref")->signature, "ref EXPR\nref");
  EXPECT_EQ(get_builtin_documentation("BEGIN")->signature, "BEGIN { BLOCK }");
  EXPECT_EQ(get_builtin_documentation("FETCH")->description,
            "Called on every access of a tied scalar or array/hash element. Returns the value.");
  EXPECT_EQ(get_builtin_documentation("croak")->signature, "croak LIST");
  EXPECT_EQ(get_builtin_documentation("eval")->signature, "eval BLOCK\neval EXPR");
  // Lookup is case-sensitive and needs the whole name: a bare prefix, the CORE::GLOBAL namespace
  // and a known name with one letter added all find nothing.
  for (const char* none : {"CORE::", "CORE::GLOBAL::print", "Print", "PRINT", "x", "utf8::native_to_unicodeX"})
    EXPECT_FALSE(get_builtin_documentation(none)) << none;
  EXPECT_TRUE(get_builtin_documentation("utf8::native_to_unicode"));
  EXPECT_TRUE(get_builtin_documentation("keys"));
  // Having documentation and counting as a built-in function are separate questions, so one lookup
  // cannot stand in for the other; keys passes the first and fails the second.
  EXPECT_FALSE(is_builtin_function("keys"));
  EXPECT_TRUE(is_builtin_function("CORE::print"));
  EXPECT_TRUE(is_builtin_function("blessed"));
  // These descriptions end in a Perl code block. It needs a blank line before it and nothing after
  // the closing fence, not even a newline.
  for (const char* fenced : {"grep", "join", "map", "pop", "push", "shift", "split", "unshift"}) {
    const std::string_view d = get_builtin_documentation(fenced)->description;
    EXPECT_NE(d.find("\n\n```perl\n"), std::string_view::npos) << fenced;
    EXPECT_TRUE(d.ends_with("\n```")) << fenced;
  }
  // Whatever stands in the brackets is replaced by TYPE in the signature, and a space before the
  // bracket is accepted.
  EXPECT_EQ(get_moose_type_documentation("ArrayRef[Int]")->signature, "ArrayRef[TYPE]");
  EXPECT_EQ(get_moose_type_documentation("HashRef [Str]")->signature, "HashRef[TYPE]");
  EXPECT_EQ(get_moose_type_documentation("Maybe[Str]")->signature, "Maybe[TYPE]");
  // Unions, names in the wrong case, a parameter without a base type and an empty string have no
  // entry.
  for (const char* none : {"Int|Str", "str", "[Str]", ""}) EXPECT_FALSE(get_moose_type_documentation(none)) << none;
}

// Long operator and call chains are as deep as the file is long; neither
// the model nor inference may exhaust the stack on them.
TEST(SemanticModel, DeepTreesDoNotExhaustTheStack) {
  std::string sum = "my $x = 1";
  // The operator groups to the left, so each addition wraps the one before it and the tree ends up
  // about 20000 levels deep.
  for (int i = 0; i < 20000; ++i) sum += " + 1";
  sum += ";\nmy $o = Foo->new";
  for (int i = 0; i < 120; ++i) sum += "->m";
  sum += ";\n";
  const auto outcome = parser::parse(sum);
  // The checks below only mean something for a tree from a completed parse, so a fatal parse error
  // stops the test here.
  ASSERT_FALSE(outcome.fatal);
  const auto model = SemanticAnalyzer::analyze_with_source(outcome.tree, sum);
  EXPECT_FALSE(model.semantic_tokens.empty());
  types::TypeInferenceEngine engine;
  (void)engine.infer(outcome.tree);
  // Variables are stored without their sigil. Finding this one shows that inference recorded the
  // declaration whose initializer is the deep sum.
  EXPECT_TRUE(engine.env.variables.contains("x"));
}

} // namespace
} // namespace vandrel::semantic::model
