// Symbol cards of a parsed document: variables with their declaration,
// scope and type lines, subroutines with their complexity, framework and
// phase cards, method calls, and the fall-through to the token hover.
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include "ide/hover/hover_cards.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "ide/hover/token_hover.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/types/inference_cache.hpp"

namespace {

namespace hv = vandrel::ide::hover;

// Members are declared in the order they depend on each other. C++ initialises them in declaration
// order, so `text` is filled before `outcome` parses it. Moving `outcome` above `text` would parse
// a string not yet constructed.
struct Parsed {
  std::string text;
  vandrel::parser::ParseOutcome outcome;
  std::shared_ptr<const hv::HoverAnalysis> analysis;

  // `analysis` is set in the body, once both the tree and the text exist. No cancel token is
  // passed, and `at` dereferences the result without a check.
  explicit Parsed(std::string source) : text(std::move(source)), outcome(vandrel::parser::parse(text)) {
    analysis = hv::analyze_for_hover(outcome.tree, text);
  }
  hv::HoverOutcome at(std::size_t offset) const {
    return hv::extract_symbol_hover(outcome.tree, text, offset, *analysis);
  }
  // The outcome with the cursor `delta` bytes into the `nth` occurrence of `needle`.
  hv::HoverOutcome on(std::string_view needle, std::size_t delta = 0, int nth = 0) const {
    // `nth` counts from 0, and each further search starts one byte after the last hit, so
    // overlapping occurrences count too. Tests use it to choose between a declaration and a later
    // use of the same name.
    std::size_t found = text.find(needle);
    while (nth-- > 0) found = text.find(needle, found + 1);
    EXPECT_NE(found, std::string::npos) << needle;
    return at(found + delta);
  }
  // The byte offset of a 0-based line and column (ASCII lines).
  std::size_t offset_of(std::size_t line, std::size_t column) const {
    std::size_t at = 0;
    for (std::size_t i = 0; i < line; ++i) at = text.find('\n', at) + 1;
    return at + column;
  }
};

// Outcomes that are not a card, such as a request for the workspace, become a fixed marker. A
// wrong kind of outcome then fails as a readable text difference instead of throwing from the
// variant.
std::string symbol_card_of(const hv::HoverOutcome& outcome) {
  if (const auto* card = std::get_if<hv::HoverCard>(&outcome)) return card->markdown;
  return "<no card>";
}

TEST(SymbolHover, VariableCards) {
  const Parsed doc("use strict;\n\nmy $count = 3;\nsub work {\n  my @items = (1, 2);\n  return scalar @items;\n}\n"
                   "method m { my $inner = 1; }\n");
  EXPECT_EQ(symbol_card_of(doc.on("$count", 1)),
            "**Scalar Variable**\n\n`$count`\n**Declaration**: `my`\n**Declared at**: line 3\n**Scope**: file scope"
            "\n**Type**: `Int`");
  EXPECT_EQ(symbol_card_of(doc.on("@items", 2, 1)),
            "**Array Variable**\n\n`@items`\n**Declaration**: `my`\n**Declared at**: line 5\n"
            "**Scope**: lexical in subroutine `work`\n**Type**: `Array[Int]`");
}

// Two subs each declare their own `$v`, so a type looked up by name alone would give both cards
// the same answer. Occurrences 0 and 2 are the two declarations; 1 and 3 are the `return` uses.
TEST(SymbolHover, TypeLineIsThisDeclarations) {
  const Parsed doc("sub a {\n  my $v = 'text';\n  return $v;\n}\nsub b {\n  my $v = 42;\n  return $v;\n}\n");
  const std::string first = symbol_card_of(doc.on("$v", 1, 0));
  const std::string second = symbol_card_of(doc.on("$v", 1, 2));
  EXPECT_NE(first.find("\n**Type**: `Str`"), std::string::npos) << first;
  EXPECT_NE(second.find("\n**Type**: `Int`"), std::string::npos) << second;
}

TEST(SymbolHover, SubroutineCardsWithComplexity) {
  const Parsed doc("sub add {\n  my ($x, $y) = @_;\n  return $x unless $y;\n  if ($x) { 1 } elsif ($y) { 2 } else { 3 }\n"
                   "  return $x + $y;\n}\nadd(1, 2);\nsub sig ($a, $b = 2, @rest) { $a ? 1 : 0 }\n");
  // The needle `add(1` matches only the call, since the definition has a space after the name; the
  // card still describes the definition. Its parameters come from the `my (...) = @_` line. The
  // four branches are the `unless` plus one each for `if`, `elsif` and `else`.
  EXPECT_EQ(symbol_card_of(doc.on("add(1")),
            "**Subroutine**\n\n`sub add($x, $y)`\n\n**Complexity**: Medium | Lines: 6 | Branches: 4");
  // With a real signature the parameters are listed without their defaults, so `$b = 2` shows as
  // `$b`. The ternary is the single branch.
  EXPECT_EQ(symbol_card_of(doc.on("sig", 1)),
            "**Subroutine**\n\n`sub sig($a, $b, @rest)`\n\n**Complexity**: Low | Lines: 1 | Branches: 1");
}

// A cursor in the body lies within the sub's source range but must not bring up the sub's card:
// `ref` and `return` get their builtin cards, and only the name gives the subroutine card. `my
// $self = shift` adds no parameter list, so the title is plain `sub attr`.
TEST(SymbolHover, InsideABodyIsNotOnTheName) {
  const Parsed doc("sub attr {\n  my $self = shift;\n  return ref $self;\n}\n");
  EXPECT_EQ(symbol_card_of(doc.on("ref")), *hv::builtin_card("ref"));
  EXPECT_EQ(symbol_card_of(doc.on("attr")).substr(0, 28), "**Subroutine**\n\n`sub attr`\n\n");
  EXPECT_EQ(symbol_card_of(doc.on("return")), *hv::builtin_card("return"));
}

// perl calls its own `length` even where the file defines `sub length`
// (perl -e 'sub length { "mine" } print length("abc")' prints 3); `&length`
// calls the sub.
TEST(SymbolHover, PerlsOwnFunctionOverASameNamedSub) {
  const Parsed doc("sub length { 1 }\nprint length('abc');\n&length();\n");
  EXPECT_EQ(symbol_card_of(doc.on("length(")), *hv::builtin_card("length"));
  // `length()` with empty parentheses first occurs in `&length()`, so the cursor is on the name
  // behind the ampersand. The prefix of 30 bytes ends before the complexity line.
  EXPECT_EQ(symbol_card_of(doc.on("length()")).substr(0, 30), "**Subroutine**\n\n`sub length`\n\n");
  // Once `use subs` imports it, a bare `close STDOUT` calls the sub (perl
  // -e 'use subs "close"; sub close { print "mine" } close STDOUT' prints
  // "mine"); without it, perl's close.
  const Parsed imported("use subs 'close';\nsub close { 1 }\nclose STDOUT;\n");
  EXPECT_EQ(symbol_card_of(imported.on("close STDOUT")).substr(0, 29), "**Subroutine**\n\n`sub close`\n\n");
  const Parsed plain("sub close { 1 }\nclose STDOUT;\n");
  EXPECT_EQ(symbol_card_of(plain.on("close STDOUT")), *hv::builtin_card("close"));
}

TEST(SymbolHover, PhaseBlocksAndMethodCalls) {
  const Parsed doc("package Foo;\nBEGIN { my $x = 1; }\nsub new { my $self = shift; $self->helper; Foo::Bar->make; }\n");
  EXPECT_EQ(symbol_card_of(doc.on("BEGIN")).substr(0, 28), "**Phase Block: `BEGIN`**\n\n_C");
  // The variable sits inside the `BEGIN` block but gets its own card, so the phase card belongs to
  // the keyword and not to the whole block. `rfind(prefix, 0)` can match only at position 0, which
  // makes it a starts-with test.
  EXPECT_NE(symbol_card_of(doc.on("$x", 1)).rfind("**Scalar Variable**", 0), std::string::npos);
  // No `helper` is defined in this file, so the outcome is a request to look it up elsewhere.
  // `$self` resolves to the enclosing package `Foo`, while the next call takes its class from the
  // written name `Foo::Bar`.
  EXPECT_EQ(doc.on("helper"), (hv::HoverOutcome{hv::InheritedMethodRequest{"Foo", "helper"}}));
  EXPECT_EQ(doc.on("make"), (hv::HoverOutcome{hv::InheritedMethodRequest{"Foo::Bar", "make"}}));
  EXPECT_NE(symbol_card_of(doc.on("$self->", 1)).rfind("**Scalar Variable**", 0), std::string::npos);
}

TEST(SymbolHover, FrameworkDeclarations) {
  const Parsed doc("package P;\nuse Moo;\nhas count => (is => 'ro', isa => 'Int', required => 1);\n"
                   "before run => sub { 1 };\nsub run { 1 }\nour $VERSION = '1.0';\n");
  // The accessor card is built from the `has` options: `isa` gives the type, `ro` reads as
  // read-only and `required => 1` as yes.
  EXPECT_EQ(symbol_card_of(doc.on("count", 1)),
            "**Moo/Moose Attribute Accessor**\n\n**Attribute**: `count`\n**Type**: `Int`\n**Access**: read-only\n"
            "**Required**: yes");
  // `run =>` picks the modifier line, not `sub run` below it. Only the start of the card is
  // compared, so the text after the modifier's description is left open.
  EXPECT_EQ(symbol_card_of(doc.on("run =>", 1)).rfind("**Method Modifier (`before`)**\n\n`run` — runs **before** the "
                                                      "method — use for preconditions and logging\n\n",
                                                      0),
            0u);
  // A package variable declared with `our` outside a sub is reported with file scope, and the
  // quoted '1.0' is typed as a string, not a number.
  EXPECT_EQ(symbol_card_of(doc.on("$VERSION", 2)),
            "**Scalar Variable**\n\n`$VERSION`\n**Declaration**: `our`\n**Declared at**: line 6\n"
            "**Scope**: file scope\n**Type**: `Str`");
}

// The analysis made of the server's background table and inference
// answers as the whole model does, at every offset: variables with types,
// subs, `has` accessors and modifiers, methods found along the file's own
// classes (parents, AUTOLOAD, `SUPER::`) or left to the workspace.
TEST(SymbolHover, TheTableAndInferenceAnswerAsTheWholeModel) {
  std::vector<std::string> texts{
      "package Animal;\nsub new { my ($class, %a) = @_; return bless {%a}, $class }\nsub speak { 'generic' }\n"
      "sub AUTOLOAD { 1 }\npackage Dog;\nuse parent -norequire, 'Animal';\nsub speak { my $self = shift; "
      "$self->SUPER::speak(); $self->bark; $self->fetch; }\npackage main;\nmy $d = Dog->new(name => 'x');\n"
      "$d->speak;\nmy @list = (1, 2);\nmy %h = (a => 1);\nprint scalar(@list), $h{a};\n",
      "package P;\nuse Moo;\nhas count => (is => 'ro', isa => 'Int', required => 1);\n"
      "before run => sub { 1 };\nsub run { my $self = shift; return $self->count + length('x') }\n"
      "our $VERSION = '1.0';\nBEGIN { my $x = 1; }\n",
      "use strict;\nmy $count = 3;\nsub work {\n  my @items = (1, 2);\n  return scalar @items;\n}\n"
      "sub length { 1 }\nprint length('abc');\n&length();\nFoo::Bar->make;\n",
  };
  // The installed module joins the list only where it exists, so the test still runs on the three
  // inline texts without it.
  if (std::filesystem::exists(vandrel::test::kSystemMojoDom))
    texts.push_back(vandrel::test::read_file(vandrel::test::kSystemMojoDom));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const Parsed doc(text);
    const auto table = vandrel::semantic::extract_symbols(doc.text, doc.outcome.tree);
    // The types are inferred only when a card reads them, once however many do.
    auto inferences = std::make_shared<int>(0);
    // The lambda is mutable but stored as const, so only a copy of it can be called. The counter
    // sits behind a shared pointer so that calls through such a copy are still seen here. `made`
    // keeps the first result, so a repeated request within one copy does not infer again.
    const auto inferred = [&doc, inferences, made = std::shared_ptr<const vandrel::semantic::types::FileInference>()]() mutable {
      if (!made) {
        ++*inferences;
        made = vandrel::semantic::types::InferenceCache::infer_uncached(doc.outcome.tree);
      }
      return made;
    };
    // Class models built already are read as they are; else built here.
    auto models = std::make_shared<const std::vector<vandrel::semantic::classes::ClassModel>>(
        vandrel::semantic::classes::ClassModelBuilder().build(doc.outcome.tree));
    // Odd indexes pass the models built above and even ones pass null, so both ways of getting
    // class models are run: texts 1 and 3 against texts 0 and 2. The empty braces stand for a
    // default cancel token.
    const auto light =
        hv::hover_analysis_from(doc.outcome.tree, nullptr, table, inferred, {}, i % 2 ? std::move(models) : nullptr);
    ASSERT_NE(light, nullptr);
    // Building the analysis must not infer types by itself; the count may rise only once a hover
    // asks for them.
    EXPECT_EQ(*inferences, 0);
    // A long file is sampled: every offset of it costs minutes.
    const std::size_t stride = doc.text.size() > 4096 ? 7 : 1;
    // The bound is inclusive, so with a stride of 1 the offset just past the last byte is tried
    // too, where a cursor at the end of the file stands. `doc.at` uses the separate full analysis,
    // whose own inference is not counted.
    for (std::size_t offset = 0; offset <= doc.text.size(); offset += stride)
      ASSERT_EQ(hv::extract_symbol_hover(doc.outcome.tree, doc.text, offset, *light), doc.at(offset))
          << "offset " << offset << " of " << doc.text.substr(0, 40);
    // Exactly one means that some card in each text did need a type, and that all later cards
    // shared the same result.
    EXPECT_EQ(*inferences, 1);
  }
  const auto cancel = vandrel::base::CancelToken::create();
  cancel.cancel();
  const Parsed doc(texts.front());
  const auto inference = vandrel::semantic::types::InferenceCache::infer_uncached(doc.outcome.tree);
  const vandrel::semantic::SymbolTable empty;
  // The token is cancelled before the call, so the result must be null even though the inference
  // is already at hand.
  EXPECT_EQ(hv::hover_analysis_from(doc.outcome.tree, nullptr, empty, [inference] { return inference; }, cancel),
            nullptr);
}

// A method called on a package named outright (`Animal->speak`, also in a
// comment) is looked up without the file's types; one called on a variable
// infers them. The cards are the whole model's either way.
TEST(SymbolHover, ABarePackageReceiverInfersNoTypes) {
  const Parsed doc(
      "package Animal;\nsub new { bless {}, shift }\nsub speak { 1 }\npackage main;\n"
      "# call Animal->speak() or Foo::Bar->make()\nAnimal->speak;\nFoo::Bar->make;\nmy $d = Animal->new;\n"
      "$d->fetch;\n");
  const auto table = vandrel::semantic::extract_symbols(doc.text, doc.outcome.tree);
  int inferences = 0;
  // Unlike the test above, this callback keeps no result, so the counter shows every request made
  // of it. It captures by reference, which holds because `doc` and `inferences` are declared
  // before `light` and outlive it.
  const auto light = hv::hover_analysis_from(doc.outcome.tree, nullptr, table, [&] {
    ++inferences;
    return vandrel::semantic::types::InferenceCache::infer_uncached(doc.outcome.tree);
  });
  ASSERT_NE(light, nullptr);
  // Finds the second letter of the method name: it searches back from the needle's last byte to
  // the `>` of the arrow and adds 2. In `Animal->speak` the `>` is at 7, so the cursor lands at 9,
  // on the `p`.
  const auto on = [&](std::string_view needle, int nth) {
    std::size_t found = doc.text.find(needle);
    for (int i = 0; i < nth; ++i) found = doc.text.find(needle, found + 1);
    return doc.text.find_last_of('>', found + needle.size() - 1) + 2;
  };
  // Occurrence 0 of the `speak` and `make` calls is the one in the comment and occurrence 1 the
  // statement, so both comment and code are covered.
  for (const auto& [needle, nth] : std::vector<std::pair<std::string_view, int>>{
           {"Animal->speak", 0}, {"Foo::Bar->make", 0}, {"Animal->speak", 1}, {"Foo::Bar->make", 1}, {"Animal->new", 0}}) {
    const std::size_t offset = on(needle, nth);
    EXPECT_EQ(hv::extract_symbol_hover(doc.outcome.tree, doc.text, offset, *light), doc.at(offset)) << needle;
  }
  EXPECT_EQ(inferences, 0);
  // The class of `$d` is known only through its assignment from `Animal->new`, so this hover is
  // the first to need inference. The count goes from 0 to 1 here.
  const std::size_t offset = on("$d->fetch", 0);
  EXPECT_EQ(hv::extract_symbol_hover(doc.outcome.tree, doc.text, offset, *light), doc.at(offset));
  EXPECT_EQ(inferences, 1);
}

TEST(SymbolHover, CancelledAnalysisGivesNothing) {
  const auto parsed = vandrel::parser::parse("my $x = 1;\n");
  const auto cancel = vandrel::base::CancelToken::create();
  // The same token is passed before and after cancelling. A live token must not disturb the
  // result, and a cancelled one gives null instead of a partial analysis.
  EXPECT_NE(hv::analyze_for_hover(parsed.tree, "my $x = 1;\n", cancel), nullptr);
  cancel.cancel();
  EXPECT_EQ(hv::analyze_for_hover(parsed.tree, "my $x = 1;\n", cancel), nullptr);
}

TEST(HoverCards, FrameworkCards) {
  // Options arrive as `key=value` strings. `predicate=1` asks for the default name, built as
  // `has_` plus the attribute, and a key without a line of its own, here `handles`, is gathered
  // under Options.
  EXPECT_EQ(hv::format_moo_accessor_hover("count", {"is=ro", "isa=Int", "required=1", "predicate=1", "handles=x"}),
            "**Moo/Moose Attribute Accessor**\n\n**Attribute**: `count`\n**Type**: `Int`\n**Access**: read-only\n"
            "**Required**: yes\n**Predicate**: `has_count`\n**Options**: handles=x");
  // Edge cases of the option list: the first of two `isa` entries wins, an entry without `=` is
  // dropped, and `clearer=0` is shown as written instead of as a default name. The card's lines
  // keep their own order, so Type comes first although `isa` is given late.
  EXPECT_EQ(hv::format_moo_accessor_hover("a", {"is=rwp", "builder=make_it", "clearer=0", "lazy=off", "isa=A",
                                                "isa=B", "flag"}),
            "**Moo/Moose Attribute Accessor**\n\n**Attribute**: `a`\n**Type**: `A`\n**Access**: read-write private\n"
            "**Builder**: `make_it`\n**Clearer**: `0`\n**Lazy**: off");
  // Surrounding spaces and letter case do not matter when a flag is read as true.
  EXPECT_EQ(hv::moo_truthy(" TRUE "), "yes");
  EXPECT_EQ(hv::method_modifier_hover("around", "run", ""),
            "**Method Modifier (`around`)**\n\n`run` — wraps the method — receives `$orig` as first arg, must call "
            "`$orig->($self, @_)`\n\n");
  // Modifier names are matched with their case, so `Around` falls back to the generic description.
  // The documentation text is escaped, which turns `a_b` into `a\_b`.
  EXPECT_EQ(hv::method_modifier_hover("Around", "run", "a_b"),
            "**Method Modifier (`Around`)**\n\n`run` — modifies the method\n\na\\_b");
  EXPECT_EQ(hv::escape_markdown_text("a_b `c` |d| 1.5+2"), "a\\_b \\`c\\` \\|d\\| 1.5+2");
}

TEST(HoverCards, PhaseBlockUnderTheCursor) {
  const std::string text = "BEGIN {\n  END { 1 }\n  my $x = 1;\n}\nsub f { BEGIN { 2 } }\nif (1) { BEGIN { 3 } }\n"
                           "package Q { INIT { 4 } }\n";
  const auto parsed = vandrel::parser::parse(text);
  // Steps one byte into the match, so the cursor is inside the keyword and not on its edge.
  const auto phase_at = [&](std::string_view needle, int nth) {
    std::size_t at = text.find(needle);
    while (nth-- > 0) at = text.find(needle, at + 1);
    return hv::find_phase_block_at_offset(parsed.tree, at + 1);
  };
  EXPECT_EQ(phase_at("BEGIN", 0), std::optional<std::string>("BEGIN"));
  EXPECT_EQ(phase_at("END", 0), std::optional<std::string>("END"));
  // Inside a phase block but off its keyword there is no match, though the nested `END` above is
  // found.
  EXPECT_EQ(phase_at("my $x", 0), std::nullopt);
  // Blocks nested in a sub or an `if` are not reported, while one inside a `package` block is, as
  // the `INIT` case shows.
  EXPECT_EQ(phase_at("BEGIN", 1), std::nullopt);
  EXPECT_EQ(phase_at("BEGIN", 2), std::nullopt);
  EXPECT_EQ(phase_at("INIT", 0), std::optional<std::string>("INIT"));
  // A missing card becomes an empty string, in which the prefix is not found, so the check fails
  // cleanly instead of reading an empty optional.
  EXPECT_EQ(hv::phase_block_card("END").value_or("").rfind("**Phase Block: `END`**\n\n_Program-exit cleanup_\n\n", 0), 0u);
  EXPECT_NE(hv::phase_block_card("BEGIN").value_or("").find(
                "\n\n[perlmod — Special Subroutines](https://perldoc.perl.org/perlmod#BEGIN%2C-UNITCHECK%2C-CHECK%2C-INIT-"
                "and-END)"),
            std::string::npos);
  // Phase names are case-sensitive.
  EXPECT_FALSE(hv::phase_block_card("begin"));
}

TEST(HoverCards, BranchesAndTies) {
  const auto count = [](std::string text) {
    const auto outcome = vandrel::parser::parse(text);
    return hv::count_branches(outcome.tree);
  };
  // Each arm of a chain counts, the final `else` included: 1 + 2 + 1 = 4. A loop modifier counts
  // as none, and a nested ternary adds one per level.
  EXPECT_EQ(count("if ($a) {} elsif ($b) {} elsif ($c) {} else {}"), 4u);
  EXPECT_EQ(count("print 1 unless $x;"), 1u);
  EXPECT_EQ(count("print for @x;"), 0u);
  EXPECT_EQ(count("my $v = $a ? ($b ? 1 : 2) : 3;"), 2u);

  const auto tree = vandrel::parser::parse("tie my %h, 'My::Tie';\nsub f { tie my %g, 'Other'; }\n");
  // The sigil and the name are passed apart and both must match, so `$h` is not taken for `%h`.
  // The `tie` inside `sub f` is not found, which leaves `%g` without a class.
  EXPECT_EQ(hv::find_tied_class(tree.tree, "%", "h"), std::optional<std::string>("My::Tie"));
  EXPECT_EQ(hv::find_tied_class(tree.tree, "%", "g"), std::nullopt);
  EXPECT_EQ(hv::find_tied_class(tree.tree, "$", "h"), std::nullopt);
}

// Debian's Mojolicious 9.31: the positions an editor user hovers first.
TEST(SymbolHover, MojoDomPositions) {
  const std::filesystem::path& path = vandrel::test::kSystemMojoDom;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "Mojolicious is not installed";
  const Parsed doc(vandrel::test::read_file(path));
  // These positions are 0-based lines and byte columns in that one release's text; another release
  // of the module could move them.
  EXPECT_EQ(symbol_card_of(doc.at(doc.offset_of(42, 16))), *hv::builtin_card("ref"));
  const std::string tree_card = symbol_card_of(doc.at(doc.offset_of(35, 15)));
  EXPECT_EQ(tree_card.rfind("**Scalar Variable**\n\n`$tree`\n**Declaration**: `my`\n**Declared at**: line 35\n"
                            "**Scope**: lexical in subroutine `attr`",
                            0),
            0u)
      << tree_card;
  EXPECT_EQ(symbol_card_of(doc.at(doc.offset_of(59, 55))),
            "**Subroutine**\n\n`sub _nodes`\n\n**Complexity**: Low | Lines: 5 | Branches: 2");
  EXPECT_EQ(symbol_card_of(doc.at(doc.offset_of(34, 22))),
            "**Subroutine**\n\n`sub tree`\n\n**Complexity**: Low | Lines: 1 | Branches: 1");
}

} // namespace

namespace {

// Writes an outcome as one line, with a different first word for each kind so that two kinds with
// equal content cannot compare equal. This also gives readable text when a comparison fails.
std::string outcome_text(const hv::HoverOutcome& outcome) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        // `if constexpr` is needed here: each alternative has different members, and a plain `if`
        // would have to compile `o.markdown` for all of them.
        if constexpr (std::is_same_v<T, hv::HoverCard>) return "card " + o.markdown;
        else if constexpr (std::is_same_v<T, hv::ModuleRequest>) return "module " + o.module;
        else if constexpr (std::is_same_v<T, hv::InheritedMethodRequest>)
          return "inherited " + o.package + "->" + o.method + (o.super ? " super" : "");
        else return "nothing";
      },
      outcome);
}

} // namespace

// A word in a comment between statements is answered without the file's
// symbols and models only where they could not change the card.
TEST(QuietTextHover, TakenOnlyWhereTheAnalysisCannotMatter) {
  const Parsed doc(
      "package Here;\n"
      "# use Elsewhere->make() to build one\n"                   // a class named nowhere else
      "sub make { 1 }\n"
      "# Here->make() and $obj->make() and SUPER::make()\n"       // a class the file declares; a variable
      "sub run {\n  # make() inside a sub\n  return 1;\n}\n"       // inside a statement
      "=pod\n\nHere->run is documented\n\n=cut\n"
      "# plain words only\n"
      "1;\n__END__\n# after the end: make\n");
  struct Case {
    std::string_view needle;
    // Added to the match as a byte offset into the needle, not used as an occurrence count: 6 in
    // `Here->make` reaches the `m` of `make`.
    int nth;
    bool quiet; // answered without the analysis
  };
  // The text after a word selects which occurrence is meant: `make() and SUPER` lands on the
  // `make` called on `$obj`, and `make() and $obj` on the one called on `Here`. On `Here->` itself
  // the quiet path answers, but on the method behind it the file's own subs matter, so it
  // declines.
  const Case cases[] = {
      {"Elsewhere->", 0, true}, {"make() to", 0, true},  {"Here->", 0, true}, {"Here->make", 6, false},
      {"make() and $obj", 0, false}, {"make() and SUPER", 0, false}, {"::make()", 2, true},
      {"make() inside", 0, false}, {"run is documented", 0, false}, {"plain words", 0, true},
      {"end: make", 5, false},
  };
  for (const auto& c : cases) {
    std::size_t at = doc.text.find(c.needle);
    ASSERT_NE(at, std::string::npos) << c.needle;
    at += static_cast<std::size_t>(c.nth);
    // An empty optional means the quiet path declines and the full analysis has to run. That
    // differs from a filled one whose outcome is that there is nothing to show.
    const auto quiet = hv::quiet_text_hover(doc.outcome.tree, doc.text, at);
    EXPECT_EQ(quiet.has_value(), c.quiet) << c.needle;
    if (quiet) {
      EXPECT_EQ(outcome_text(*quiet), outcome_text(doc.at(at))) << c.needle;
    }
  }
}

// Over real files of the Perl library, wherever the quiet path answers, its
// outcome is the one the full analysis gives.
TEST(QuietTextHover, SameOutcomeAsTheFullAnalysisOnInstalledFiles) {
  const auto files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS, {"Math/BigFloat.pm", "Text/Wrap.pm", "Getopt/Long.pm", "CPAN/Shell.pm"});
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  std::size_t answered = 0;
  for (const auto& path : files) {
    const Parsed doc(vandrel::test::read_file(path));
    // Every third word start on a line that holds a comment or POD.
    std::size_t seen = 0;
    for (std::size_t at = 0; at < doc.text.size(); ++at) {
      // An underscore is not alphanumeric, so `foo_bar` holds two word starts. The casts are
      // needed because these functions are undefined for negative `char` values, which bytes above
      // 127 can be.
      const bool word_start = std::isalpha(static_cast<unsigned char>(doc.text[at])) &&
                              (at == 0 || !std::isalnum(static_cast<unsigned char>(doc.text[at - 1])));
      if (!word_start) continue;
      const std::size_t line = doc.text.rfind('\n', at) == std::string::npos ? 0 : doc.text.rfind('\n', at) + 1;
      const std::string_view head = std::string_view(doc.text).substr(line, at - line);
      // Keeps a word when a `#` stands before it on the line, when the line begins with `=`, or
      // when it is the first word of the line. In `my $x; # add one`, the words `my`, `add` and
      // `one` pass and `x` does not. First words of code lines are therefore tried as well.
      if (head.find('#') == std::string_view::npos && doc.text[line] != '=' && !head.empty() &&
          head.find_first_not_of(" \t") != std::string_view::npos)
        continue;
      // Counts only the words that passed the filter, starting afresh for each file, so candidates
      // 0, 3, 6 and so on are tried.
      if (seen++ % 3 != 0) continue;
      const auto quiet = hv::quiet_text_hover(doc.outcome.tree, doc.text, at);
      if (!quiet) continue;
      ++answered;
      ASSERT_EQ(outcome_text(*quiet), outcome_text(doc.at(at))) << path << " at byte " << at;
    }
  }
  // Declined positions are skipped without failing, so this makes sure that at least one
  // comparison took place over all the files.
  EXPECT_GT(answered, 0u);
}
