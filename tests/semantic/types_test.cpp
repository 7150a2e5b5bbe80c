// The type lattice, inference engine, expression facts, method return facts
// and receiver facts.
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/types/inference_cache.hpp"
#include "semantic/types/inference_engine.hpp"
#include "semantic/types/receiver_facts.hpp"
#include "semantic_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vandrel::semantic::types {
namespace {

using testing::find_first;
using testing::parse_fixture;
using T = PerlType;
using E = TypeEvidence;

} // namespace
// GoogleTest finds PrintTo through argument-dependent lookup, which doesn't look inside unnamed
// namespaces. That is why the unnamed namespace closes before this function and opens again after
// it. The quotes keep the empty text of an empty union visible in a failure message.
void PrintTo(const PerlType& t, std::ostream* os) { *os << '"' << t.text() << '"'; }
namespace {

// The text is for display and loses detail: a hash whose values are Any shows no key type, and a
// sub shows neither parameters nor results. Two different types can therefore share one text, so
// equality has to be tested on the types themselves.
TEST(PerlTypeText, DisplayForms) {
  const struct {
    PerlType type;
    std::string text;
  } cases[] = {
      {T::hash(T::int_(), T::any()), "Hash"},
      {T::hash(T::str(), T::int_()), "Hash[Str => Int]"},
      {T::hash(T::str(), T::array(T::int_())), "Hash[Str => Array[Int]]"},
      {T::array(T::any()), "Array"},
      {T::array(T::union_of({T::int_(), T::str()})), "Array[Int|Str]"},
      {T::ref(T::any()), "Ref[Any]"},
      {T::object("My::Class"), "My::Class"},
      {T::sub({T::int_()}, {T::str()}), "Sub"},
      {T::union_of({}), ""},
      {T::glob(), "Glob"},
      {T::void_(), "Void"},
      {T::scalar_any(), "Scalar"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.type.text(), c.text);
}

// The relation has a direction. Int accepts Str, but Bool does not. An offered union can pass on
// the strength of one member: Bool|Float fits Int, although Array[Bool] does not fit Array[Int].
// Containers are compared part by part, so a hash with Str keys takes Int keys but refuses Bool
// keys.
TEST(PerlTypeCompatibility, RequiredAgainstOffered) {
  const struct {
    PerlType required, offered;
    bool compatible;
  } cases[] = {
      {T::int_(), T::str(), true},
      {T::str(), T::float_(), true},
      {T::float_(), T::int_(), true},
      {T::bool_(), T::str(), false},
      {T::str(), T::undef(), false},
      {T::scalar_any(), T::bool_(), true},
      {T::undef(), T::scalar_any(), true},
      {T::int_(), T::union_of({T::bool_(), T::float_()}), true},
      {T::bool_(), T::union_of({T::int_(), T::str()}), false},
      {T::array(T::any()), T::array(T::int_()), true},
      {T::array(T::int_()), T::array(T::bool_()), false},
      {T::hash(T::str(), T::any()), T::hash(T::bool_(), T::int_()), false},
      {T::hash(T::str(), T::any()), T::hash(T::int_(), T::array(T::int_())), true},
      {T::object("A"), T::object("B"), false},
      {T::array(T::int_()), T::int_(), false},
      {T::any(), T::glob(), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(types_compatible(c.required, c.offered), c.compatible) << c.required.text() << " <- " << c.offered.text();
}

// Equality compares structure, including the order of union members, so two code paths that
// collect the same members in a different order produce unequal types.
TEST(PerlTypeEquality, UnionsAreOrdered) {
  EXPECT_NE(T::union_of({T::int_(), T::str()}), T::union_of({T::str(), T::int_()}));
  EXPECT_EQ(T::union_of({T::int_(), T::str()}), T::union_of({T::int_(), T::str()}));
  EXPECT_NE(T::object("A"), T::object("a"));
  EXPECT_EQ(T::sub({T::any()}, {T::int_()}), T::sub({T::any()}, {T::int_()}));
  EXPECT_NE(T::sub({T::any()}, {T::int_()}), T::sub({}, {T::int_()}));
}

TEST(UnifyTypes, Table) {
  using TE = TypeInferenceEngine;
  EXPECT_EQ(TE::unify_types({T::int_(), T::float_(), T::int_()}), T::float_());
  EXPECT_EQ(TE::unify_types({T::str(), T::int_()}), T::scalar_any());
  EXPECT_EQ(TE::unify_types({T::str(), T::str()}), T::str());
  EXPECT_EQ(TE::unify_types({}), T::any());
  // Element types inside arrays don't follow the rule for plain values: Int with Float gives Float
  // on its own, but here the result keeps Int.
  EXPECT_EQ(TE::unify_types({T::array(T::int_()), T::array(T::float_())}), T::array(T::int_()));
  EXPECT_EQ(TE::unify_types({T::array(T::bool_()), T::array(T::str())}), T::array(T::scalar_any()));
  // Three unrelated types survive as a union in the order given; a fourth, in the next check,
  // makes the whole result Any.
  EXPECT_EQ(TE::unify_types({T::object("A"), T::glob(), T::void_()}),
            T::union_of({T::object("A"), T::glob(), T::void_()}));
  EXPECT_EQ(TE::unify_types({T::object("A"), T::glob(), T::void_(), T::object("B")}), T::any());
}

TEST(TypeEnvironment, FactsAndTypes) {
  TypeEnvironment env;
  TypeFact f = TypeFact::blank(T::int_());
  f.confidence = FactConfidence::High;
  env.set_variable_fact("x", f);
  EXPECT_EQ(env.variables.at("x"), T::int_());
  ASSERT_TRUE(env.get_fact_at("x"));
  // Setting a plain type also drops the stored fact, so a fact about the old Int can't outlive the
  // change to Str.
  env.set_variable("x", T::str());
  EXPECT_FALSE(env.get_fact_at("x"));
  TypeEnvironment child;
  // The parent is copied into the box at this moment. The child sees x as Str because that was set
  // earlier, but not y, which is added to env afterwards.
  child.parent = Box<TypeEnvironment>(env);
  env.set_variable_fact("y", f);
  EXPECT_FALSE(child.get_fact_at("y")) << "the child holds a copy, not the parent itself";
  // Writes stay in the child; the boxed parent is only read, when a name is missing from the child
  // itself.
  child.set_variable_fact("z", f);
  EXPECT_FALSE(child.parent->variable_facts.contains("z"));
  EXPECT_EQ(*child.find_variable("x"), T::str());
}

// The type hover shows for a variable: its top-level type after `infer`.
std::string hover_type(std::string_view code, const std::string& var) {
  const auto p = parse_fixture(code);
  TypeInferenceEngine engine;
  engine.infer(p.tree());
  const auto it = engine.env.variables.find(var);
  if (it == engine.env.variables.end()) return "<none>";
  return it->second.text();
}

// Arithmetic gives Float even for two Int operands, as in 1 + 2. The digit E in 0x1E must not be
// taken for an exponent, so that literal stays Int while 1e3 is Float. A compound assignment
// leaves the type from the declaration, here Undef. The last four rows declare their variable
// inside a package block, loop, eval or sub, so nothing reaches the top level.
TEST(TypeInference, HoverTypes) {
  const struct {
    const char* code;
    const char* var;
    const char* type; // "Any" shows no type
  } cases[] = {
      {"my $n = 1 + 2;", "n", "Float"},
      {"my $s = \"a\" . 1;", "s", "Str"},
      {"my $o = Foo::Bar->new;", "o", "Foo::Bar"},
      {"my $h = { a => 1, b => 2 };", "h", "Hash[Str => Int]"},
      {"my $z = $unknown->method;", "z", "Any"},
      {"my $i = 10; my $j = 1_000;", "j", "Int"},
      {"my $x = 0x1E;", "x", "Int"},
      {"my $x = 0xfe;", "x", "Int"},
      {"my $x = 0b101;", "x", "Int"},
      {"my $x = 1.5;", "x", "Float"},
      {"my $x = 1e3;", "x", "Float"},
      {"my $x = 2E9;", "x", "Float"},
      {"my @a = (1, 2);", "a", "Array[Int]"},
      {"my $r = \\1;", "r", "Ref[Int]"},
      {"my $x; $x += \"s\";", "x", "Undef"},
      {"sub f { return \"x\" } my $y = f();", "y", "Str"},
      {"my $k = keys %h;", "k", "Array[Str]"},
      {"my $l = length $s;", "l", "Int"},
      {"package Foo { my $inner = 1; }", "inner", "<none>"},
      {"for my $i (1) { my $in_loop = 1 }", "in_loop", "<none>"},
      {"eval { my $e = 1 };", "e", "<none>"},
      {"sub g { my $local = 1 } ", "local", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(hover_type(c.code, c.var), c.type) << c.code;
}

// Hovers on one tree share one inference; a new tree (even with the same
// text, even at a freed tree's address) is inferred afresh.
TEST(InferenceCache, OneInferencePerTree) {
  const std::string code = "package Foo; use Moose; has peer => (is => 'ro', isa => 'Bar');\n"
                           "package main; my $h = { a => 1 }; my $o = Foo->new; my $n = 1 + $h;\n";
  InferenceCache cache(2);
  auto tree = std::make_shared<const parser::Node>(parser::parse(code).tree);
  const auto first = cache.infer(tree);
  ASSERT_TRUE(first);
  // This compares pointers, not contents: the second call has to hand back the very same inference
  // object.
  EXPECT_EQ(cache.infer(tree), first) << "the second hover reuses the first inference";

  TypeInferenceEngine engine;
  // A separate engine run on the same tree is the yardstick: the cached object must hold the same
  // result, environment and attribute facts as an uncached inference.
  const auto fresh = engine.infer(*tree);
  EXPECT_EQ(first->result, fresh);
  EXPECT_EQ(first->env, engine.env);
  EXPECT_EQ(first->attribute_facts, engine.attribute_facts);
  ASSERT_TRUE(first->env.find_variable("o"));
  EXPECT_EQ(first->env.find_variable("o")->text(), "Foo");

  auto same_text = std::make_shared<const parser::Node>(parser::parse(code).tree);
  // Equal source text is not enough for a hit; the identity of the tree decides.
  EXPECT_NE(cache.infer(same_text), first);
  // A tree that replaces a freed one is never answered from the freed one's entry.
  const parser::Node* old_address = tree.get();
  tree.reset();
  // Whether the allocator reuses the freed address is up to chance, so the loop gives it eight
  // tries. A lookup by bare address could then return the first entry, which knows $o but not $q;
  // the checks on both names would show it.
  for (int i = 0; i < 8; ++i) {
    auto next = std::make_shared<const parser::Node>(parser::parse("my $q = 'x';").tree);
    const auto inferred = cache.infer(next);
    EXPECT_NE(inferred, first);
    ASSERT_TRUE(inferred->env.find_variable("q")) << (next.get() == old_address ? "at the freed address" : "");
    EXPECT_FALSE(inferred->env.find_variable("o"));
  }
  // A null tree yields a null result, so a caller that may have no tree must test for it.
  EXPECT_EQ(cache.infer(nullptr), nullptr);
}

// Hovers on several threads share one cache: each gets the same answer.
TEST(InferenceCache, SharedBetweenThreads) {
  InferenceCache cache(2);
  const auto tree = std::make_shared<const parser::Node>(parser::parse("my $o = Foo->new; my $n = 1;").tree);
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized after. Each thread writes only its own slot, so
  // the vector needs no lock.
  std::vector<std::string> seen(4);
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Each round sends a fresh tree through the cache, 80 in all over four threads, so the
        // shared tree has to compete with other entries while it is being asked for.
        const auto other = std::make_shared<const parser::Node>(parser::parse("my $q = 1;").tree);
        (void)cache.infer(other);
        seen[t] = cache.infer(tree)->env.find_variable("o")->text();
      }
    });
  // The joins must come before the reads below: they make each thread's last write visible here.
  for (auto& th : threads) th.join();
  for (const std::string& s : seen) EXPECT_EQ(s, "Foo");
}

TEST(TypeInference, NumberLiteralsInFacts) {
  // Hex and binary literals are integers in facts too.
  for (const char* code : {"my $x = 0x1E;", "my $x = 0xfe;", "my $x = 0B11;"}) {
    const auto p = parse_fixture(code);
    TypeInferenceEngine engine;
    engine.infer(p.tree());
    EXPECT_EQ(engine.env.get_fact_at("x")->ty, T::int_()) << code;
  }
}

// A run ends in one of two results: the list of violated constraints, or a type when none was
// violated. The engine's own constraint list is wider, as it also keeps those that hold.
TEST(TypeInference, ConstraintsAndResult) {
  {
    const auto p = parse_fixture("my @a; my $n = @a + 1;");
    TypeInferenceEngine engine;
    const auto result = engine.infer(p.tree());
    ASSERT_TRUE(std::holds_alternative<std::vector<TypeConstraint>>(result));
    const auto& violated = std::get<std::vector<TypeConstraint>>(result);
    ASSERT_EQ(violated.size(), 1u);
    // An arithmetic operand must be scalar. @a is an array and breaks that rule, while the literal
    // 1 meets it, so exactly one violation is reported.
    EXPECT_EQ(violated[0].expected, T::scalar_any());
    EXPECT_EQ(violated[0].actual, T::array(T::any()));
    EXPECT_EQ(violated[0].reason, "arithmetic operator");
  }
  {
    const auto p = parse_fixture("my $s = \"a\" . 1;");
    TypeInferenceEngine engine;
    EXPECT_TRUE(std::holds_alternative<PerlType>(engine.infer(p.tree())));
    // The constraint was met and is still recorded, which is why this reads the engine's list and
    // not the result.
    ASSERT_EQ(engine.constraints.size(), 1u);
    EXPECT_EQ(engine.constraints[0].reason, "string operator");
  }
  {
    const auto p = parse_fixture("my @a; -@a; !@a;");
    TypeInferenceEngine engine;
    const auto result = engine.infer(p.tree());
    ASSERT_TRUE(std::holds_alternative<std::vector<TypeConstraint>>(result));
    EXPECT_EQ(std::get<std::vector<TypeConstraint>>(result)[0].reason, "numeric operator");
    // Only the unary minus adds a constraint; the negation accepts an array without one.
    EXPECT_EQ(engine.constraints.size(), 1u);
  }
  {
    const auto p = parse_fixture("my $x = 1;\n$x;");
    TypeInferenceEngine engine;
    const auto result = engine.infer(p.tree());
    ASSERT_TRUE(std::holds_alternative<PerlType>(result));
    // The type of a program is that of its last statement, here the variable read.
    EXPECT_EQ(std::get<PerlType>(result), T::int_());
    EXPECT_EQ(engine.env.get_fact_at("x")->evidence.back(), E::declaration("x"));
  }
}

// A second branch that is compatible with the first adds nothing, so Int and Str give Int, while
// an array and an Int give a union. The same numbers 1 and 2.5 give Array[Int] in a list but Float
// as hash values, because hash values are widened. An undeclared variable gets the general type of
// its sigil. A class name held in a variable can't be resolved, so its constructor gives Any.
TEST(TypeInference, ConditionalsAndLiterals) {
  const struct {
    const char* code;
    const char* text;
  } cases[] = {
      {"if ($c) { 1 } else { 'a' }", "Int"},
      {"if ($c) { [] }", "Array"},
      {"if ($c) { [] } else { 1 }", "Array|Int"},
      {"(1, 2.5);", "Array[Int]"},
      {"(1, 'a', []);", "Array"},
      {"my %h = ('a' => 1); { 'a' => 1, 'b' => 2.5 };", "Hash[Str => Float]"},
      {"my %h = ('a' => 1); { 'a' => 1, 'b' => 'x' };", "Hash[Str => Scalar]"},
      {"*STDOUT;", "Any"},
      {"$undeclared;", "Scalar"},
      {"@undeclared;", "Array"},
      {"Foo::Bar->new;", "Foo::Bar"},
      {"$class->new;", "Any"},
  };
  for (const auto& c : cases) {
    const auto p = parse_fixture(c.code);
    TypeInferenceEngine engine;
    const auto result = engine.infer(p.tree());
    ASSERT_TRUE(std::holds_alternative<PerlType>(result)) << c.code;
    EXPECT_EQ(std::get<PerlType>(result).text(), c.text) << c.code;
  }
}

TEST(TypeInference, AttributeFactsFromClassModels) {
  const auto p = parse_fixture(
      "package P; use Moose;\n"
      "has bar => (is => 'ro', isa => ' My::Bar ');\n"
      "has baz => (is => 'bare', isa => 'My::Baz');\n"
      "has list => (is => 'ro', isa => 'ArrayRef[Int]');\n");
  // Built by the engine, or the models a caller kept for the same tree: the
  // same facts.
  const auto kept = classes::ClassModelBuilder().build(p.tree());
  // Null makes the engine build the models itself; a pointer makes it read the caller's. Both
  // passes must give identical facts.
  for (const auto* models : {static_cast<const std::vector<classes::ClassModel>*>(nullptr), &kept}) {
    TypeInferenceEngine engine;
    engine.infer(p.tree(), models);
    // Of the three attributes only bar counts. In Moose a 'bare' attribute has no accessor, which
    // rules out baz, and ArrayRef[Int] doesn't name a class, which rules out list.
    ASSERT_EQ(engine.attribute_facts.size(), 1u);
    const TypeFact& f = engine.attribute_facts.at(MethodKey{"P", "bar"});
    ASSERT_TRUE(f.shape && f.shape->as_object());
    EXPECT_EQ(f.shape->object.package, "My::Bar");
    // The class name arrives without the spaces around it in the source. The order matters as
    // well: the isa evidence comes first, then the accessor that exposes it.
    EXPECT_EQ(f.evidence, (std::vector<E>{E::attribute_isa("bar", "My::Bar"), E::attribute_accessor("bar", "bar")}));
    EXPECT_EQ(f.confidence, FactConfidence::Medium);
  }
  // The kept models are what is read: none kept, no attribute facts.
  const std::vector<classes::ClassModel> none;
  TypeInferenceEngine engine;
  // An empty list is not the same as null: the engine takes it as the full answer and builds no
  // models of its own.
  engine.infer(p.tree(), &none);
  EXPECT_TRUE(engine.attribute_facts.empty());
}

TEST(ExpressionFacts, Literals) {
  TypeInferenceEngine engine;
  {
    const auto p = parse_fixture("my $h = { a => 1, 'b' => \"x\" };");
    TypeEnvironment env;
    const TypeFact f = engine.infer_expr_fact_in_env(*find_first<parser::kinds::HashLiteral>(p.tree()), env);
    // The values are of mixed types, so the text shows a bare Hash. The type of each value has to
    // be read from the shape's entries.
    EXPECT_EQ(f.ty.text(), "Hash");
    EXPECT_EQ(f.confidence, FactConfidence::High);
    EXPECT_EQ(f.evidence, std::vector<E>{E::literal()});
    const auto& entries = f.shape->hash.entries;
    ASSERT_EQ(entries.size(), 2u);
    // An entry keeps the evidence of its value and appends the key it was found under.
    EXPECT_EQ(entries.at("a").evidence, (std::vector<E>{E::literal(), E::hash_key("literal", "a")}));
    EXPECT_EQ(entries.at("b").ty, T::str());
  }
  {
    const auto p = parse_fixture("my $h = {};");
    TypeEnvironment env;
    const TypeFact f = engine.infer_expr_fact_in_env(*find_first<parser::kinds::HashLiteral>(p.tree()), env);
    EXPECT_EQ(f.ty, T::hash(T::str(), T::any()));
    // An empty literal says nothing about later contents, so confidence drops from High to Low,
    // yet the shape is still a hash, with no entries.
    EXPECT_EQ(f.confidence, FactConfidence::Low);
    ASSERT_TRUE(f.shape && f.shape->as_hash());
    EXPECT_TRUE(f.shape->hash.entries.empty());
  }
}

// Evaluates the statements in order in the caller's environment, so variables set by one call are
// known to the next call that passes the same environment. The result is the fact of the last
// statement. The parsed tree is gone on return, so facts must not point into it.
TypeFact fact_of(std::string_view code, TypeEnvironment& env, TypeInferenceEngine& engine) {
  const auto p = parse_fixture(code);
  const auto& statements = p.tree().kind.get_if<parser::kinds::Program>()->statements;
  TypeFact last;
  for (const auto& s : statements) last = engine.infer_expr_fact_in_env(s, env);
  return last;
}

TEST(ExpressionFacts, ConstructorsBlessAndSlots) {
  TypeInferenceEngine engine;
  TypeEnvironment env;
  {
    const TypeFact f = fact_of("Foo->new;", env, engine);
    EXPECT_EQ(f.ty, T::object("Foo"));
    EXPECT_EQ(f.evidence, std::vector<E>{E::constructor("Foo")});
    EXPECT_EQ(f.confidence, FactConfidence::High);
    EXPECT_EQ(fact_of("\"Foo\"->new;", env, engine).ty, T::object("Foo"));
    EXPECT_EQ(fact_of("$class->new;", env, engine).ty, T::any());
  }
  {
    // Blessing a literal hash turns its keys into fields of the object. The object and its fields
    // are both held at Medium, below the High of a plain constructor call.
    const TypeFact f = fact_of("bless { a => 1 }, 'Foo';", env, engine);
    EXPECT_EQ(f.ty, T::object("Foo"));
    EXPECT_EQ(f.confidence, FactConfidence::Medium);
    const TypeFact& field = f.shape->object.fields.at("a");
    EXPECT_EQ(field.evidence.back(), E::bless("Foo"));
    EXPECT_EQ(field.confidence, FactConfidence::Medium);
    // A class given by a variable can't be named here, so the fact carries a boundary instead. The
    // form with one argument, next, is treated the same way.
    EXPECT_EQ(fact_of("bless {}, $class;", env, engine).dynamic_boundary, DynamicBoundary::BlessTarget);
    EXPECT_EQ(fact_of("bless {};", env, engine).dynamic_boundary, DynamicBoundary::BlessTarget);
  }
  {
    TypeEnvironment local;
    // No declaration of $h comes first: the assignment itself creates the hash fact for h with the
    // key name. Evidence runs from the value to the variable to the slot.
    const TypeFact assigned = fact_of("$h->{name} = \"x\";", local, engine);
    EXPECT_EQ(assigned.evidence,
              (std::vector<E>{E::literal(), E::assignment("h"), E::hash_ref_key("$h", "name")}));
    const auto h = local.get_fact_at("h");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ty.text(), "Hash[Str => Str]");
    EXPECT_EQ(h->confidence, FactConfidence::High);
    EXPECT_TRUE(h->shape->hash.entries.contains("name"));
    // Even with known entries in h, a key held in a variable selects none of them.
    EXPECT_EQ(fact_of("$h->{$k};", local, engine).dynamic_boundary, DynamicBoundary::HashKey);
  }
  {
    TypeEnvironment local;
    // An index has to be a plain integer literal that fits. A variable, a fraction and a number
    // too large for 64 bits all end at the same boundary.
    EXPECT_EQ(fact_of("$a->[$i];", local, engine).dynamic_boundary, DynamicBoundary::Unresolved);
    EXPECT_EQ(fact_of("$a->[1.0];", local, engine).dynamic_boundary, DynamicBoundary::Unresolved);
    EXPECT_EQ(fact_of("$a->[99999999999999999999];", local, engine).dynamic_boundary, DynamicBoundary::Unresolved);
    // Stores a type for each position, so the two reads that follow get different answers from the
    // same array.
    fact_of("my @l = (Foo->new, 2);", local, engine);
    EXPECT_EQ(fact_of("$l[0];", local, engine).ty, T::object("Foo"));
    EXPECT_EQ(fact_of("$l[1];", local, engine).ty, T::int_());
    // A leading plus is accepted, but a minus, a fraction, an exponent and empty text are not. The
    // largest 64-bit value parses, and one more than it is refused instead of wrapping to 0.
    EXPECT_EQ(classes::parse_unsigned_index("+1"), 1u);
    for (const char* bad : {"+", "-", "-1", "", "1.0", "1e3", "18446744073709551616"})
      EXPECT_FALSE(classes::parse_unsigned_index(bad)) << bad;
    EXPECT_EQ(classes::parse_unsigned_index("18446744073709551615"), UINT64_MAX);
  }
}

TEST(MethodReturnFacts, RecognisedBodies) {
  // A sub gets a return fact when its body directly yields an object of a known class, or puts it
  // in a `my` variable and returns that variable undisturbed. A call on the variable, an `our`
  // declaration, a branch in between or a use before the `my` is enough to lose the fact.
  const auto p = parse_fixture(
      "sub before_package { Bar->new }\n"
      "package Bar; use Moose; has baz => (is => 'ro', isa => 'Baz');\n"
      "package Foo;\n"
      "sub make { Bar->new }\n"
      "sub make2 { return \"Bar\"->new }\n"
      "sub make3 { $class->new }\n"
      "sub get { Bar->new->baz }\n"
      "sub decl { my $o = Bar->new; return $o; }\n"
      "sub assigned { my $o; $o = Bar->new; $o }\n"
      "sub touched { my $o = Bar->new; $o->init; return $o; }\n"
      "sub ours { our $o = Bar->new; return $o; }\n"
      "sub flow { my $o = Bar->new; if ($x) { } return $o; }\n"
      "sub early { $o = Bar->new; my $o; return $o }\n"
      "sub interp { my $o = Bar->new; my $n = \"$o\"; return $o; }\n"
      "sub outer { sub inner { Bar->new } 1 }\n"
      "package Foo; sub make { Qux->new }\n");
  TypeInferenceEngine engine;
  engine.infer(p.tree());
  auto package_of = [&](const char* pkg, const char* method) -> std::string {
    const auto it = engine.method_return_facts.find(MethodKey{pkg, method});
    if (it == engine.method_return_facts.end()) return "<none>";
    return it->second.shape->object.package;
  };
  // Foo::make is defined twice and both share one key. The later definition replaces the earlier,
  // as it does when Perl runs the code.
  EXPECT_EQ(package_of("Foo", "make"), "Qux");
  EXPECT_EQ(package_of("Foo", "make2"), "Bar");
  EXPECT_EQ(package_of("Foo", "make3"), "<none>");
  EXPECT_EQ(package_of("Foo", "get"), "Baz");
  // The evidence retraces the chain: the method itself, the constructor of Bar, then the attribute
  // of Bar whose isa names Baz. It depends on the class model of Bar being known when the body of
  // get is read.
  EXPECT_EQ(engine.method_return_facts.at(MethodKey{"Foo", "get"}).evidence,
            (std::vector<E>{E::method_return("get", "Baz"), E::constructor("Bar"), E::attribute_isa("baz", "Baz"),
                            E::attribute_accessor("baz", "baz")}));
  EXPECT_EQ(package_of("Foo", "decl"), "Bar");
  EXPECT_EQ(engine.method_return_facts.at(MethodKey{"Foo", "decl"}).evidence.back(), E::declaration("o"));
  EXPECT_EQ(engine.method_return_facts.at(MethodKey{"Foo", "assigned"}).evidence.back(), E::assignment("o"));
  for (const char* none : {"touched", "ours", "flow", "early", "inner", "outer"})
    EXPECT_EQ(package_of("Foo", none), "<none>") << none;
  // Interpolating the variable into a string only reads it, so the fact survives, unlike with the
  // method call in touched.
  EXPECT_EQ(package_of("Foo", "interp"), "Bar");
  EXPECT_EQ(package_of("main", "before_package"), "<none>");
  // The six are make, make2, get, decl, assigned and interp; the doubled make counts once.
  EXPECT_EQ(engine.method_return_facts.size(), 6u);
}

TEST(MethodReturnFacts, ChainsResolveThroughExpressionFacts) {
  const auto p = parse_fixture(
      "package Factory; sub build { Widget->new }\n"
      "package main;\n"
      "my $w = Factory->new->build;\n");
  TypeInferenceEngine engine;
  engine.infer(p.tree());
  // Resolved link by link: Factory->new gives an object of Factory, the return fact stored for
  // Factory and build gives Widget, and the declaration of $w takes that over.
  const auto w = engine.env.get_fact_at("w");
  ASSERT_TRUE(w && w->shape && w->shape->as_object());
  EXPECT_EQ(w->shape->object.package, "Widget");
}

// Without an environment, the receiver is judged from the source text and syntax alone. For a
// chain such as `$obj->name->first`, the call found first has to be the outer one, whose receiver
// is itself a call.
ReceiverFact receiver_of(std::string_view code, const TypeEnvironment* env = nullptr) {
  const auto p = parse_fixture(code);
  const parser::Node* call = find_first<parser::kinds::MethodCall>(p.tree());
  EXPECT_NE(call, nullptr) << code;
  return receiver_fact_for_method_call(*call, ReceiverFactContext{std::string_view(p.code), env});
}

TEST(ReceiverFacts, Table) {
  const struct {
    const char* code;
    ReceiverKind kind;
    std::optional<std::string> package;
    std::optional<std::string> note; // the reason, when the evidence is a note
    // True in each row that has no package: without a known class the receiver can't be exact.
    bool inexact;
  } cases[] = {
      {"Foo->new;", ReceiverKind::StaticPackage, "Foo", std::nullopt, false},
      {"Foo->bar;", ReceiverKind::StaticPackage, "Foo", "static package receiver", false},
      {"'Foo::Bar'->baz;", ReceiverKind::StaticPackage, "Foo::Bar", "static package receiver", false},
      {"' Foo '->baz;", ReceiverKind::StaticPackage, "Foo", "static package receiver", false},
      {"''->baz;", ReceiverKind::Unknown, std::nullopt, "empty package string receiver", true},
      {"$obj->name->first;", ReceiverKind::Unknown, std::nullopt,
       "receiver is itself a method call and requires completion-chain evidence", true},
      {"$self->x;", ReceiverKind::SelfLike, std::nullopt, "self-like receiver without package fact", true},
      {"$obj->x;", ReceiverKind::Unknown, std::nullopt, "object variable has no type fact", true},
      {"@list->x;", ReceiverKind::Unknown, std::nullopt, "receiver expression has no source-backed fact", true},
      {"$h{$k}->x;", ReceiverKind::DynamicHashKey, std::nullopt, "hash receiver key is dynamic", true},
  };
  for (const auto& c : cases) {
    const ReceiverFact r = receiver_of(c.code);
    EXPECT_EQ(r.kind, c.kind) << c.code;
    EXPECT_EQ(r.package, c.package) << c.code;
    EXPECT_EQ(r.inexact, c.inexact) << c.code;
    // The constructor row has no note because its evidence is of another form; it is checked after
    // the loop.
    if (c.note) {
      ASSERT_EQ(r.evidence.size(), 1u) << c.code;
      EXPECT_EQ(r.evidence[0], E::note(*c.note)) << c.code;
    }
  }
  const ReceiverFact ctor = receiver_of("Foo->new;");
  EXPECT_EQ(ctor.evidence, std::vector<E>{E::constructor("Foo")});
  EXPECT_EQ(ctor.confidence, FactConfidence::High);
  const ReceiverFact dyn = receiver_of("$h{$k}->x;");
  EXPECT_EQ(dyn.dynamic_boundary, DynamicBoundary::HashKey);
}

TEST(ReceiverFacts, FromEnvironment) {
  TypeInferenceEngine engine;
  const auto p = parse_fixture(
      "my $obj = Foo->new;\n"
      "my $h = { obj => Bar->new };\n"
      "my @list = (Baz->new, 1);\n");
  // Fills the environment that the receivers below are looked up in. Each of them is parsed as its
  // own snippet, so the variable name is the only link to these declarations.
  engine.infer(p.tree());
  const ReceiverFact obj = receiver_of("$obj->x;", &engine.env);
  EXPECT_EQ(obj.kind, ReceiverKind::ObjectVariable);
  EXPECT_EQ(obj.package, "Foo");
  EXPECT_FALSE(obj.inexact);
  const ReceiverFact slot = receiver_of("$h->{obj}->x;", &engine.env);
  EXPECT_EQ(slot.kind, ReceiverKind::HashRefElement);
  EXPECT_EQ(slot.package, "Bar");
  EXPECT_EQ(slot.evidence.back(), E::hash_ref_key("$h", "obj"));
  const ReceiverFact elem = receiver_of("$list[0]->x;", &engine.env);
  EXPECT_EQ(elem.kind, ReceiverKind::ArrayElement);
  EXPECT_EQ(elem.package, "Baz");
  const ReceiverFact dynamic = receiver_of("$list[$i]->x;", &engine.env);
  EXPECT_EQ(dynamic.dynamic_boundary, DynamicBoundary::Unresolved);
  EXPECT_TRUE(dynamic.unresolved);
  // The index is unknown, so no element can be chosen, but the receiver still keeps the shape of
  // the whole array.
  EXPECT_TRUE(dynamic.shape && dynamic.shape->as_array());
  // "->{" earlier in the receiver's text makes a `{}` element a reference element.
  EXPECT_EQ(receiver_of("$h->{a}{b}->x;", &engine.env).kind, ReceiverKind::HashRefElement);
}

TEST(ReceiverFacts, UnionsAndExactness) {
  TypeFact a_or_b = TypeFact::blank(T::union_of({T::object("A"), T::object("B")}));
  a_or_b.confidence = FactConfidence::High;
  const ReceiverFact r1 = ReceiverFact::from_type_fact(ReceiverKind::ObjectVariable, a_or_b, {0, 1});
  // The first member of the union supplies the package, but since B is possible too the fact is
  // inexact, however high its confidence.
  EXPECT_EQ(r1.package, "A");
  EXPECT_TRUE(r1.inexact);
  TypeFact a_or_a = TypeFact::blank(T::union_of({T::object("A"), T::object("A")}));
  a_or_a.confidence = FactConfidence::High;
  // Both members name the same class, so no doubt remains and the fact is exact.
  EXPECT_FALSE(ReceiverFact::from_type_fact(ReceiverKind::ObjectVariable, a_or_a, {0, 1}).inexact);
  // References are unwrapped level by level until the object is reached, here through two of them.
  EXPECT_EQ(package_from_type(T::ref(T::ref(T::object("R")))), "R");
  // A union without members matches no package; a bare test that all members agree would be true
  // for an empty list.
  EXPECT_FALSE(type_has_exact_package(T::union_of({}), "A"));
}

} // namespace
} // namespace vandrel::semantic::types
