// Symbols that object systems and frameworks generate: `has` attributes and
// accessors, method modifiers, roles, routes, constants, Catalyst actions,
// Plack::Builder and EV, and signature parameters.
#include "extractor_support.hpp"

#include <algorithm>

namespace vandrel::semantic {
namespace {

// One symbol of `name` with `declaration`, or a failure.
Symbol one(const SymbolTable& table, std::string_view name, std::optional<std::string_view> declaration = std::nullopt) {
  std::vector<Symbol> found;
  // Without a `declaration` each symbol of the name counts; with one, symbols that share the name
  // but come from another construct are left out.
  for (const Symbol& s : symbols_named(table, name))
    if (!declaration || s.declaration == *declaration) found.push_back(s);
  // A wrong count is not fatal: the caller gets the first match, or an empty symbol that its own
  // checks can read without a crash.
  EXPECT_EQ(found.size(), 1u) << "symbols named " << name;
  return found.empty() ? Symbol{} : found.front();
}

// Attributes are whole `key=value` strings and must match exactly, so `requires` alone would not
// find `requires=true`.
bool has_attribute(const Symbol& s, std::string_view attribute) {
  return std::find(s.attributes.begin(), s.attributes.end(), attribute) != s.attributes.end();
}

// One `has` yields two symbols called `name`, a variable for the attribute and a subroutine for
// its accessor, plus `has_name` for the predicate. `use Moo` also turns the package symbol into a
// class.
TEST(FrameworkSynthesis, MooHasMakesAttributeAccessorsAndClass) {
  const std::string code = "package My::Obj;\nuse Moo;\nhas name => (is => 'ro', isa => 'Str', predicate => 1);\n";
  const SymbolTable table = extract(code);
  EXPECT_EQ(one(table, "My::Obj").kind, SymbolKind::Class);
  ASSERT_EQ(symbols_named(table, "name").size(), 2u) << "the attribute and its accessor";
  // `symbols_named` returns a copy, so it is kept in a local: the iterators found below point into
  // it, and a begin and end from separate calls would belong to different vectors.
  const auto named = symbols_named(table, "name");
  const auto attr = std::find_if(named.begin(), named.end(), [](const Symbol& s) { return is_variable(s.kind); });
  const auto accessor = std::find_if(named.begin(), named.end(), [](const Symbol& s) { return s.kind == SymbolKind::Subroutine; });
  ASSERT_NE(attr, named.end());
  ASSERT_NE(accessor, named.end());
  EXPECT_EQ(attr->qualified_name, "My::Obj::name");
  EXPECT_EQ(attr->documentation, "Moo/Moose attribute `name`");
  // Options keep their source order and lose their quotes.
  EXPECT_EQ(attr->attributes, (std::vector<std::string>{"is=ro", "isa=Str", "predicate=1"}));
  EXPECT_EQ(accessor->documentation, "Moo/Moose accessor (isa: Str, ro)");
  // The attribute's span is the whole `has` expression, without the semicolon.
  EXPECT_EQ(text_at(code, attr->location), "has name => (is => 'ro', isa => 'Str', predicate => 1)");
  // `predicate => 1` asks for the default name, built as `has_` plus the attribute name.
  const Symbol predicate = one(table, "has_name");
  EXPECT_EQ(predicate.kind, SymbolKind::Subroutine);
  EXPECT_EQ(predicate.declaration, "has");
  EXPECT_TRUE(references_named(table, "has").size() == 1u) << "the call itself is still walked";
}

// The same kind of `has` call without `use Moo` or the like is an ordinary function call: the
// package stays a package and no members appear.
TEST(FrameworkSynthesis, HasNeedsAnObjectSystem) {
  const SymbolTable table = extract("package My::Obj;\nhas name => (is => 'ro', predicate => 1);\n");
  EXPECT_EQ(one(table, "My::Obj").kind, SymbolKind::Package);
  EXPECT_TRUE(symbols_named(table, "name").empty());
  EXPECT_TRUE(symbols_named(table, "has_name").empty());
}

// Each row puts its options into `has foo => (...)` and lists which subs must and must not result.
TEST(FrameworkSynthesis, HasOptionsDecideTheMembers) {
  struct Case {
    std::string_view options;
    std::vector<std::string_view> present;
    std::vector<std::string_view> absent;
  };
  // A value of 1 gives the default name and a string gives its own, but `'TRUE'` counts as 1 and a
  // bare 2 names nothing. A `reader` or `writer` replaces the plain accessor, so `foo` is gone in
  // that row. In a `handles` hash the keys become methods; the values, here `x` and `y`, name the
  // methods delegated to.
  const std::vector<Case> cases = {
      {"", {"foo"}, {"has_foo"}},
      {"predicate => 1, clearer => 1, builder => 1", {"foo", "has_foo", "clear_foo", "_build_foo"}, {}},
      {"predicate => 'is_set'", {"foo", "is_set"}, {"has_foo"}},
      {"reader => 'get_x', writer => 'set_x'", {"get_x", "set_x"}, {"foo"}},
      {"reader => 1", {}, {"foo"}},
      {"predicate => 2", {"foo"}, {"has_foo", "2"}},
      {"predicate => 'TRUE'", {"has_foo"}, {"TRUE"}},
      {"handles => { b => 'x', a => 'y' }", {"a", "b", "foo"}, {"x"}},
      {"handles => [qw(c d)]", {"c", "d"}, {}},
      // a type library's constraint takes its brackets alone (prototype ;$),
      // so the options after it count (perl with Moo and Types::Standard:
      // P->can('set_foo') and P->can('has_foo'))
      {"is => 'ro', isa => InstanceOf['X'], writer => 'set_foo', predicate => 1", {"foo", "set_foo", "has_foo"}, {}},
      {"is => 'ro', isa => Maybe[InstanceOf['X']] | Undef, clearer => 'reset'", {"foo", "reset"}, {}},
      // Moo installs a code builder as `_build_foo` (perl -e 'package P; use Moo;
      // has foo => (is => "lazy", builder => sub { 1 }); print P->can("_build_foo") ? 1 : 0' prints 1)
      {"is => 'lazy', builder => sub { my $x = 'named'; $x }", {"foo", "_build_foo"}, {"named", "x"}},
  };
  for (const Case& c : cases) {
    const std::string code = "package P;\nuse Moose;\nhas foo => (" + std::string(c.options) + ");\n";
    const SymbolTable table = extract(code);
    for (std::string_view name : c.present) {
      const auto named = symbols_named(table, name);
      // Only subroutines count. The attribute itself is a variable symbol called `foo`, and a `my
      // $x` inside a builder is one called `x`, so finding the name alone would prove nothing.
      EXPECT_TRUE(std::any_of(named.begin(), named.end(), [](const Symbol& s) { return s.kind == SymbolKind::Subroutine; }))
          << c.options << ": member " << name;
    }
    for (std::string_view name : c.absent) {
      const auto named = symbols_named(table, name);
      // A name that is not in the table at all gives an empty list, for which `any_of` is false,
      // so it passes as absent.
      EXPECT_FALSE(std::any_of(named.begin(), named.end(), [](const Symbol& s) { return s.kind == SymbolKind::Subroutine; }))
          << c.options << ": no member " << name;
    }
  }
}

// `has '+name'` changes the inherited attribute `name`: perl (Moo and
// Moose alike) with `package P; use Moo; has lt => (is => "ro"); package C;
// use Moo; extends "P"; has "+lt" => (default => sub {1})` defines &C::lt,
// and C->can("+lt") is false.
TEST(FrameworkSynthesis, HasPlusNameChangesTheInheritedAttribute) {
  for (const char* system : {"Moo", "Moose"}) {
    SCOPED_TRACE(system);
    // The plus sign appears once on a single name and once inside a list next to a plain name, so
    // both ways of naming attributes are covered.
    const std::string code = std::string("package C;\nuse ") + system +
                             ";\nextends 'P';\nhas '+lt' => (default => sub { 1 }, predicate => 1);\n"
                             "has [qw(+a b)] => (is => 'rw');\n";
    const SymbolTable table = extract(code);
    for (std::string_view name : {"lt", "has_lt", "a", "b"}) {
      const auto named = symbols_named(table, name);
      EXPECT_TRUE(std::any_of(named.begin(), named.end(),
                              [](const Symbol& s) { return s.kind == SymbolKind::Subroutine; }))
          << name;
    }
    // Looks through the whole table, so a key such as `+lt` left beside the right one is caught as
    // well.
    for (const auto& [name, symbols] : table.symbols) EXPECT_FALSE(name.starts_with('+')) << name;
  }
}

// A `has` a loop over a literal list runs declares each element (perl:
// `package A; use Moo; CODE; package main; print A->can(NAME) ? 1 : 0`);
// Mojo::Base's `has` the same. Each accessor's span is its `has` statement.
TEST(FrameworkSynthesis, HasInLiteralLoops) {
  const struct {
    const char* code;
    std::vector<std::string_view> accessors;
  } cases[] = {
      {"package A; use Moo; foreach (qw(a b)) { has $_ => (is => 'rw'); }", {"a", "b"}},
      {"package A; use Moo; for my $n ('a', \"b\") { has $n => (is => 'ro', predicate => 1) }", {"a", "b", "has_a", "has_b"}},
      {"package A; use Moo; has $_ => (is => 'rw') for qw(a b);", {"a", "b"}},
      {"package A; use Mojo::Base -base; has $_ => 1 for qw(a b);", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string code = c.code;
    const SymbolTable table = extract(code);
    for (const std::string_view name : c.accessors) {
      std::vector<Symbol> subs;
      // The variable symbols of the same name are dropped, so the count below is of accessors
      // alone: one per list element, with no duplicate from walking the loop body again.
      for (const Symbol& s : symbols_named(table, name))
        if (s.kind == SymbolKind::Subroutine) subs.push_back(s);
      ASSERT_EQ(subs.size(), 1u) << name;
      EXPECT_EQ(subs[0].qualified_name, "A::" + std::string(name));
      // The source says `has $_` or `has $n`, not the element's name, so the span can only be
      // recognised by the statement it covers.
      EXPECT_TRUE(text_at(code, subs[0].location).starts_with("has $")) << text_at(code, subs[0].location);
    }
  }
  // A list computed at run time names nothing we could know.
  const SymbolTable computed = extract("package A; use Moo; my @n = qw(a); foreach (@n) { has $_ => (is => 'rw'); }");
  // The words are literal in `my @n`, but the loop itself runs over an array, and that is enough
  // to declare nothing.
  EXPECT_TRUE(symbols_named(computed, "a").empty());
}

TEST(FrameworkSynthesis, ModifiersRolesAndRequires) {
  const SymbolTable table = extract(
      "package R;\nuse Moose::Role;\nrequires qw(foo bar);\nwith 'Other::Role';\n"
      "around save => sub { my $x; };\n");
  EXPECT_EQ(one(table, "R").kind, SymbolKind::Role);
  // The declaration filter picks the symbol that the `requires` list made.
  const Symbol foo = one(table, "foo", "requires");
  EXPECT_EQ(foo.documentation, "Required method `foo` from role");
  EXPECT_TRUE(has_attribute(foo, "requires=true"));
  // Called for its check alone: it fails unless exactly one such symbol exists.
  one(table, "bar", "requires");
  // `with` declares nothing here; it leaves a reference of kind role to the composed package.
  const auto roles = references_named(table, "Other::Role");
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0].kind, SymbolKind::Role);
  const Symbol save = one(table, "save", "around");
  EXPECT_EQ(save.documentation, "Method modifier `around` for `save`");
  EXPECT_TRUE(has_attribute(save, "modifier=around"));
  EXPECT_EQ(symbols_named(table, "x").size(), 1u) << "the modifier's body is still walked";
}

// Attributes turn a sub into an action only inside a controller package, which the `use parent`
// line marks.
TEST(FrameworkSynthesis, CatalystControllersAndActions) {
  const SymbolTable table = extract(
      "package MyApp::Controller::Root;\nuse parent 'Catalyst::Controller';\n"
      "sub index :Path :Args(0) { }\nsub chain :Chained('/') :PathPart('x') :CaptureArgs(1) { }\nsub plain :Private { }\n"
      "package Other;\nsub action :Path { }\n");
  const Symbol index = one(table, "index");
  EXPECT_EQ(index.documentation, "Catalyst action (Path; Args(0))");
  // The attribute that makes the sub an action is recorded as its kind, and the rest go into a
  // separate list: `:Path :Args(0)` splits into `Path` and `Args(0)`.
  EXPECT_TRUE(has_attribute(index, "catalyst_action_kind=Path"));
  EXPECT_TRUE(has_attribute(index, "catalyst_action_attributes=Args(0)"));
  // `Chained` is missing from the list because it is the kind; the others follow in source order,
  // joined by a comma, with their arguments as written.
  EXPECT_TRUE(has_attribute(one(table, "chain"), "catalyst_action_attributes=PathPart('x'), CaptureArgs(1)"));
  // `:Private` on its own does not mark the sub as an action, even in a controller.
  EXPECT_FALSE(has_attribute(one(table, "plain"), "framework=Catalyst"));
  // The parent class belongs to the package that names it, so a later package in the same file
  // does not inherit the controller status.
  EXPECT_FALSE(has_attribute(one(table, "action"), "framework=Catalyst")) << "not a controller";
}

TEST(FrameworkSynthesis, Routes) {
  const SymbolTable dancer = extract("package App;\nuse Dancer2;\nget '/hello' => 'hello_handler';\ndel '/x' => sub { };\n");
  const Symbol hello = one(dancer, "/hello");
  EXPECT_EQ(hello.documentation, "GET /hello");
  // A route is keyed by its path and is not prefixed with the package, unlike a sub.
  EXPECT_EQ(hello.qualified_name, "/hello");
  EXPECT_TRUE(has_attribute(hello, "http_method=GET"));
  // Under Dancer2 a string after the path counts as a handler's name and becomes a reference; the
  // Mojolicious::Lite fixture below expects none for the same line.
  EXPECT_EQ(references_named(dancer, "hello_handler").size(), 1u);
  // `del` is the keyword, while the documentation shows the HTTP method `DELETE`.
  EXPECT_EQ(one(dancer, "/x").documentation, "DELETE /x");
  const SymbolTable lite = extract("use Mojolicious::Lite;\nget '/hello' => 'hello_handler';\nget '' => sub { };\n");
  one(lite, "/hello");
  EXPECT_TRUE(references_named(lite, "hello_handler").empty());
  EXPECT_EQ(lite.symbols.size(), 1u) << "an empty path declares nothing";
}

// Gathers the constants of each fixture and compares them as a set of names, so an extra one fails
// just as a missing one does.
TEST(FrameworkSynthesis, Constants) {
  struct Case {
    std::string_view code;
    std::vector<std::string_view> names;
  };
  // A leading dash marks an option, so `-x` declares nothing, and `const` counts only after `use
  // Const::Fast`. Names are stored without the sigil: `our @LIST` becomes `LIST`.
  const std::vector<Case> cases = {
      {"use constant PI => 3.14;", {"PI"}},
      {"use constant { A => 1, B => 2 };", {"A", "B"}},
      {"use constant qw(X Y Z);", {"X", "Y", "Z"}},
      {"use constant -x => 1;", {}},
      {"use Const::Fast;\nconst my $LIMIT => 10;", {"LIMIT"}},
      {"const my $NOT => 1;", {}},
      {"use Readonly;\nReadonly our @LIST => (1, 2);", {"LIST"}},
  };
  for (const Case& c : cases) {
    const SymbolTable table = extract(std::string("package P;\n") + std::string(c.code) + "\n");
    std::vector<std::string> constants;
    for (const auto& [name, symbols] : table.symbols)
      for (const Symbol& s : symbols)
        if (s.kind == SymbolKind::Constant) constants.push_back(s.name);
    // Both sides are sorted because the order of the table need not be that of the row.
    std::sort(constants.begin(), constants.end());
    std::vector<std::string> expected(c.names.begin(), c.names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(constants, expected) << c.code;
  }
  const SymbolTable readonly = extract("package P;\nuse Readonly;\nReadonly our $V => 1;\n");
  EXPECT_EQ(one(readonly, "V").qualified_name, "P::V");
  EXPECT_EQ(one(readonly, "V").declaration, "Readonly");
}

TEST(FrameworkSynthesis, ClassTinyAndClassAccessor) {
  // `1x` starts with a digit and so cannot be a method name; the words beside it are still taken.
  const SymbolTable tiny = extract("package T;\nuse Class::Tiny qw(a b 1x);\n");
  EXPECT_EQ(one(tiny, "T").kind, SymbolKind::Class);
  // Two symbols each, as for a Moo `has`: the attribute and its accessor.
  for (std::string_view name : {"a", "b"}) EXPECT_EQ(symbols_named(tiny, name).size(), 2u) << name;
  EXPECT_TRUE(symbols_named(tiny, "1x").empty());
  // `a` is listed twice, and `one` below demands a single symbol, so repeated names must collapse.
  const SymbolTable accessor = extract("package A;\nuse base 'Class::Accessor';\n__PACKAGE__->mk_accessors(qw(a b a));\n");
  EXPECT_EQ(one(accessor, "a").declaration, "mk_accessors");
  EXPECT_EQ(one(accessor, "b").documentation, "Generated accessor (Class::Accessor)");
}

TEST(FrameworkSynthesis, PlackBuilderAndEv) {
  // `Deflater` is enabled twice but must give one symbol, and the middleware written with its full
  // name must not get the prefix a second time.
  const SymbolTable plack = extract(
      "use Plack::Builder;\nbuilder { enable 'Deflater'; enable 'Plack::Middleware::ETag'; enable 'Deflater';\n"
      "mount '/api' => $api; mount '/x'; $app };\n");
  const Symbol deflater = one(plack, "Plack::Middleware::Deflater");
  EXPECT_EQ(deflater.kind, SymbolKind::Package);
  EXPECT_EQ(deflater.documentation, "PSGI middleware Plack::Middleware::Deflater");
  EXPECT_EQ(one(plack, "Plack::Middleware::ETag").declaration, "enable");
  const Symbol api = one(plack, "/api");
  EXPECT_EQ(api.documentation, "PSGI mount /api -> $api");
  // `mount '/x'` gives no target of its own; the recorded one is `$app`, the expression after it
  // in the block.
  EXPECT_TRUE(has_attribute(one(plack, "/x"), "mount_target=$app"));

  // Repeating both the `use` and the timer call checks that the namespace and the function are
  // each declared once.
  const SymbolTable ev = extract("use EV;\nuse EV;\nEV::timer(1, 0, sub {});\nEV::timer(2, 0, sub {});\nEV::run();\n");
  EXPECT_EQ(one(ev, "EV").documentation, "Synthetic EV namespace");
  EXPECT_EQ(one(ev, "EV::timer").documentation, "Synthetic EV API `timer`");
  // Not every function called in the namespace becomes a symbol: `EV::run` is left out.
  EXPECT_TRUE(symbols_named(ev, "EV::run").empty());
  // A `use AnyEvent` after `use EV` turns the synthesis off for the calls that follow.
  const SymbolTable switched = extract("use EV;\nuse AnyEvent;\nEV::timer(1, 0, sub {});\n");
  EXPECT_TRUE(symbols_named(switched, "EV::timer").empty());
}

// Covers a plain parameter, one with a default and a slurpy array. Each acts as a `my` variable
// whose scope is the sub, not the file around it.
TEST(FrameworkSynthesis, SignatureParametersAreDeclaredInTheSubScope) {
  const std::string code = "use v5.36;\nsub f ($x, $y = 1, @rest) { }\n";
  const SymbolTable table = extract(code);
  for (std::string_view name : {"x", "y", "rest"}) {
    const Symbol s = one(table, name);
    EXPECT_EQ(s.declaration, "my") << name;
    EXPECT_EQ(table.scopes.at(s.scope_id).kind, ScopeKind::Subroutine) << name;
  }
  // The symbol's name drops the sigil, but its span keeps it.
  EXPECT_EQ(text_at(code, one(table, "rest").location), "@rest");
}

} // namespace
} // namespace vandrel::semantic
