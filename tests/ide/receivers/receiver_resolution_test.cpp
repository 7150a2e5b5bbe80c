// The receiver ladder: probe, type environment, receiver shape, assignments.
#include "ide/receivers/receiver_resolution.hpp"

#include "parser/parse.hpp"
#include "semantic/types/perl_type.hpp"
#include "semantic/types/receiver_facts.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::receivers {
namespace {

using semantic::types::PerlType;
using semantic::types::TypeEnvironment;
using Outcome = ReceiverResolution::Outcome;

// The document is `text` followed by `prefix` at its end (the cursor).
ReceiverResolution resolve(std::string text_before, std::string_view prefix, std::string_view package = "main",
                           const TypeEnvironment* env = nullptr) {
  // Static storage keeps the document alive after the call returns. Each call overwrites it, so
  // nothing that views the text of an earlier call may be used after the next one.
  static std::string text;
  text = std::move(text_before);
  // Taken before the prefix is appended, so it is the offset of the prefix's first byte. With `my
  // $obj = Foo->new;` and a newline before it, `$obj->` starts at 20 and the cursor is at 26.
  const std::size_t start = text.size();
  text += prefix;
  ReceiverQuery q;
  q.prefix = prefix;
  q.prefix_start = start;
  q.position = text.size();
  q.current_package = package;
  q.text = text;
  // Null by default, which leaves the answer to the text alone.
  q.environment = env;
  return resolve_method_receiver(q);
}

// Without a type environment, the class has to come from the receiver's spelling or from the
// assignments before the cursor. Each row gives that text, the prefix being typed and the
// enclosing package.
TEST(ReceiverResolution, ShapesAndAssignments) {
  struct Case {
    const char* before;
    const char* prefix;
    const char* package;
    Outcome outcome;
    const char* resolved;
    // Compared only on resolved rows; elsewhere the value is a filler.
    ReceiverEvidence evidence;
  };
  // The assignment nearest the cursor decides if it says something about the class. `bless {},
  // $class` after `Foo->new` therefore ends in `DynamicBless` rather than falling back to `Foo`,
  // while the string `'bless {}'` is passed over. A comparison, or a store under the key `$obj`,
  // is no assignment to `$obj`. `main` is not taken as the class of `$self`, `shift` or
  // `__PACKAGE__`.
  const Case cases[] = {
      {"", "Foo::Bar->", "main", Outcome::Resolved, "Foo::Bar", ReceiverEvidence::StaticPackage},
      // A call chain names no package by its shape.
      {"", "Foo::Bar->new->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"", "Foo->new()->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"", "$self->", "My::Class", Outcome::Resolved, "My::Class", ReceiverEvidence::SelfThis},
      {"", "$this->", "My::Class", Outcome::Resolved, "My::Class", ReceiverEvidence::SelfThis},
      {"", "$self->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"my $obj = My::Widget->new(\n  size => 3,\n);\n", "$obj->", "main", Outcome::Resolved, "My::Widget",
       ReceiverEvidence::ConstructorAssignment},
      {"my $obj = bless {}, 'My::Obj';\n", "$obj->", "main", Outcome::Resolved, "My::Obj",
       ReceiverEvidence::LiteralBless},
      {"my $obj = bless({ a => 1 }, \"My::Obj\");\n", "$obj->", "main", Outcome::Resolved, "My::Obj",
       ReceiverEvidence::LiteralBless},
      {"my $obj = Foo->new;\nmy $obj = bless {}, $class;\n", "$obj->", "main", Outcome::DynamicBless, "",
       ReceiverEvidence::StaticPackage},
      {"my $obj = Foo->new;\nmy $obj = 'bless {}';\n", "$obj->", "main", Outcome::Resolved, "Foo",
       ReceiverEvidence::ConstructorAssignment},
      {"my $obj = Foo->new;\nif ($obj == 1) {\n$h{$obj} = Bar->new;\n", "$obj->", "main", Outcome::Resolved, "Foo",
       ReceiverEvidence::ConstructorAssignment},
      {"my $obj = $factory->make;\n", "$obj->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"my $obj = shift->new;\n", "$obj->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"", "@list->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"", "%h->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"", "__PACKAGE__->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"", "__PACKAGE__->", "My::Class", Outcome::Resolved, "My::Class", ReceiverEvidence::StaticPackage},
      {"my $obj = __PACKAGE__->new;\n", "$obj->", "My::Class", Outcome::Resolved, "My::Class",
       ReceiverEvidence::ConstructorAssignment},
      // The invocant of a method: shift, $_[0], the first of `@_` unpacked.
      {"sub m {\n  my $s = shift;\n", "$s->", "My::Class", Outcome::Resolved, "My::Class", ReceiverEvidence::SelfThis},
      {"sub m {\n  my $s = $_[0];\n", "$s->", "My::Class", Outcome::Resolved, "My::Class", ReceiverEvidence::SelfThis},
      {"sub m {\n  my ($class, %args) = @_;\n", "$class->", "My::Class", Outcome::Resolved, "My::Class",
       ReceiverEvidence::SelfThis},
      {"sub m {\n  my ($x, $obj) = @_;\n", "$obj->", "My::Class", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      {"my $s = shift;\n", "$s->", "main", Outcome::Unresolved, "", ReceiverEvidence::StaticPackage},
      // Copies are followed to the constructor.
      {"my $dog = Zoo::Dog->new;\nmy $pet = $dog;\nmy $other = $pet;\n", "$other->", "main", Outcome::Resolved,
       "Zoo::Dog", ReceiverEvidence::ConstructorAssignment},
      // The copied scalar as it stood at the copy, not after it.
      {"my $pet = $dog;\nmy $dog = Zoo::Dog->new;\n", "$pet->", "main", Outcome::Unresolved, "",
       ReceiverEvidence::StaticPackage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + c.prefix);
    const auto r = resolve(c.before, c.prefix, c.package);
    EXPECT_EQ(r.outcome, c.outcome);
    // `package` and `evidence` are checked only when the row expects a class.
    if (c.outcome == Outcome::Resolved) {
      EXPECT_EQ(r.package, c.resolved);
      EXPECT_EQ(r.evidence, c.evidence);
    }
  }
}

// The text before the cursor is empty for the first two lookups, so their answers can come only
// from the environment. Variables are bound by name without the sigil: `obj` stands for `$obj`.
TEST(ReceiverResolution, TypeEnvironmentBindsTheVariable) {
  TypeEnvironment outer;
  outer.set_variable("obj", PerlType::object("My::Class"));
  // A reference to an object resolves to the class of the object it refers to.
  outer.set_variable("ref", PerlType::ref(PerlType::object("My::Ref")));
  TypeEnvironment inner;
  // Scopes are linked by pointer, so `outer` must outlive `inner`. `$obj` is not bound in `inner`
  // and is found one scope out.
  inner.enclosing = &outer;
  inner.set_variable("num", PerlType::int_());
  auto r = resolve("", "$obj->", "main", &inner);
  EXPECT_EQ(r, ReceiverResolution::resolved("My::Class", ReceiverEvidence::TypeEngine));
  EXPECT_EQ(resolve("", "$ref->", "main", &inner).package, "My::Ref");
  // A binding of another type moves on to the text rungs.
  EXPECT_EQ(resolve("my $num = Foo->new;\n", "$num->", "main", &inner),
            ReceiverResolution::resolved("Foo", ReceiverEvidence::ConstructorAssignment));
}

TEST(ReceiverResolution, ProbeSettlesAStaticPackageWithAnEngine) {
  // Empty but not null: an environment is present, yet it binds no variable. A package name must
  // still resolve, with the same evidence as when there is no environment.
  TypeEnvironment env;
  const auto r = resolve("", "Foo::Bar->", "main", &env);
  EXPECT_EQ(r, ReceiverResolution::resolved("Foo::Bar", ReceiverEvidence::StaticPackage));
  // The probe finds no fact for a call chain, and the shape does not guess.
  EXPECT_EQ(resolve("", "My::Widget->new->", "main", &env).outcome, Outcome::Unresolved);
}

TEST(ReceiverResolution, MethodCallNamedSearchesDeclarationsAndChains) {
  // The wanted call is the last link of a chain and sits in the initialiser of a `my`. A search of
  // statement-level calls alone would miss it.
  const auto outcome = parser::parse("my $x = $obj->a->__vndl_receiver_probe();");
  const auto* call = method_call_named(outcome.tree, "__vndl_receiver_probe");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(method_call_named(outcome.tree, "missing"), nullptr);
}

// One fact is changed step by step, so each expectation depends on the assignments above it and
// the order of the lines matters.
TEST(ReceiverResolution, ExactFactEvidence) {
  semantic::types::ReceiverFact fact;
  fact.span = base::ByteSpan{0, 3};
  fact.package = "Foo";
  fact.confidence = semantic::types::FactConfidence::High;
  fact.inexact = false;
  // With high confidence and an exact fact, the kind picks the evidence: an object variable and a
  // hash element each have one, an array element has none.
  fact.kind = semantic::types::ReceiverKind::ObjectVariable;
  EXPECT_EQ(exact_receiver_fact_evidence(fact), (std::pair{ReceiverEvidence::SourceBackedObject, std::string("Foo")}));
  fact.kind = semantic::types::ReceiverKind::HashElement;
  EXPECT_EQ(exact_receiver_fact_evidence(fact)->first, ReceiverEvidence::HashSlot);
  fact.kind = semantic::types::ReceiverKind::ArrayElement;
  EXPECT_FALSE(exact_receiver_fact_evidence(fact));
  // The kind is still `ArrayElement`, which gave nothing a moment ago. The recorded `bless` now
  // supplies the evidence by itself, even though the fact is marked inexact.
  fact.inexact = true;
  fact.evidence.push_back(semantic::types::TypeEvidence::bless("Foo"));
  EXPECT_EQ(exact_receiver_fact_evidence(fact)->first, ReceiverEvidence::LiteralBless);
  // Confidence below high rules the fact out, even with the `bless` still recorded.
  fact.confidence = semantic::types::FactConfidence::Medium;
  EXPECT_FALSE(exact_receiver_fact_evidence(fact));
}

// The cut keeps the semicolon it stops at. Semicolons in quotes or brackets do not count: `{ a; }
// b; c` is cut after `b;`, because the first one is inside the braces. Text without a top-level
// semicolon comes back whole, and empty text stays empty.
TEST(ReceiverResolution, TopLevelSemicolon) {
  EXPECT_EQ(truncate_after_top_level_semicolon("Foo->new(a => ';'); more"), "Foo->new(a => ';');");
  EXPECT_EQ(truncate_after_top_level_semicolon("{ a; } b; c"), "{ a; } b;");
  EXPECT_EQ(truncate_after_top_level_semicolon("no end"), "no end");
  EXPECT_EQ(truncate_after_top_level_semicolon(""), "");
}

} // namespace
} // namespace vandrel::ide::receivers
