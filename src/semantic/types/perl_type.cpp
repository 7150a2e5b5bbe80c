// Text form, equality and compatibility of types; facts and environments.
#include "semantic/types/perl_type.hpp"

namespace vandrel::semantic::types {

using parser::Node;
using namespace parser::kinds;

// Builds type values, prints them and compares them, and keeps the scope tables in which inference
// looks up names. The factories fill the positional `items` slots that equality, printing and
// compatibility later index without a size check, so a container type should be made through them.
// Equality is structural, while compatibility is looser and accepts Any, mixed text and number
// scalars, and a single matching union member. Lookups search from the innermost scope outward and
// return pointers into the tables, which writes to those tables can invalidate.
PerlType PerlType::array(PerlType element) {
  PerlType t;
  t.tag = Tag::Array;
  t.items.push_back(std::move(element));
  return t;
}

PerlType PerlType::hash(PerlType key, PerlType value) {
  PerlType t;
  t.tag = Tag::Hash;
  t.items.push_back(std::move(key));
  t.items.push_back(std::move(value));
  return t;
}

PerlType PerlType::ref(PerlType target) {
  PerlType t;
  t.tag = Tag::Ref;
  t.items.push_back(std::move(target));
  return t;
}

PerlType PerlType::sub(std::vector<PerlType> params, std::vector<PerlType> returns) {
  PerlType t;
  t.tag = Tag::Sub;
  t.items = std::move(params);
  t.returns = std::move(returns);
  return t;
}

PerlType PerlType::object(std::string package) {
  PerlType t;
  t.tag = Tag::Object;
  t.package = std::move(package);
  return t;
}

PerlType PerlType::union_of(std::vector<PerlType> members) {
  PerlType t;
  t.tag = Tag::Union;
  t.items = std::move(members);
  return t;
}

// Compares only the fields that the tag gives meaning to, so a leftover value in an unused field
// does not matter. Union members count in order: Int|Str differs from Str|Int.
bool operator==(const PerlType& a, const PerlType& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
  case PerlType::Tag::Scalar: return a.scalar == b.scalar;
  case PerlType::Tag::Object: return a.package == b.package;
  case PerlType::Tag::Sub: return a.items == b.items && a.returns == b.returns;
  case PerlType::Tag::Array:
  case PerlType::Tag::Hash:
  case PerlType::Tag::Ref:
  case PerlType::Tag::Union: return a.items == b.items;
  case PerlType::Tag::Glob:
  case PerlType::Tag::Any:
  case PerlType::Tag::Void: return true;
  }
  return false;
}

namespace {

void append_text(const PerlType& t, std::string& out) {
  switch (t.tag) {
  case PerlType::Tag::Scalar: {
    // Indexed by the numeric value of ScalarType, so the names must keep the order of that enum.
    static constexpr std::string_view names[] = {"Str", "Int", "Float", "Bool", "Undef", "Scalar"};
    out += names[static_cast<int>(t.scalar)];
    return;
  }
  case PerlType::Tag::Array:
  case PerlType::Tag::Hash: {
    // A container of Any is written bare; a hash shows its keys too.
    const bool hash = t.tag == PerlType::Tag::Hash;
    const PerlType& element = hash ? t.value() : t.element();
    out += hash ? "Hash" : "Array";
    // Hash[Str => Any] thus prints as plain `Hash`, and its key type does not appear in the text.
    if (element.is(PerlType::Tag::Any)) return;
    out += '[';
    if (hash) {
      append_text(t.key(), out);
      out += " => ";
    }
    append_text(element, out);
    out += ']';
    return;
  }
  case PerlType::Tag::Ref:
    out += "Ref[";
    append_text(t.target(), out);
    out += ']';
    return;
  case PerlType::Tag::Sub: out += "Sub"; return;
  case PerlType::Tag::Object: out += t.package; return;
  case PerlType::Tag::Glob: out += "Glob"; return;
  case PerlType::Tag::Any: out += "Any"; return;
  case PerlType::Tag::Void: out += "Void"; return;
  case PerlType::Tag::Union:
    for (std::size_t i = 0; i < t.items.size(); ++i) {
      if (i) out += '|';
      append_text(t.items[i], out);
    }
    return;
  }
}

bool scalar_compatible(ScalarType a, ScalarType b) {
  if (a == ScalarType::Scalar || b == ScalarType::Scalar) return true;
  // Perl converts between strings and numbers on demand, so Str, Int and Float stand in for one
  // another. Bool and Undef match only themselves or the general Scalar.
  auto textual = [](ScalarType k) { return k == ScalarType::Str || k == ScalarType::Int || k == ScalarType::Float; };
  if (textual(a) && textual(b)) return true;
  return a == b;
}

} // namespace

std::string PerlType::text() const {
  std::string out;
  append_text(*this, out);
  return out;
}

bool types_compatible(const PerlType& required, const PerlType& offered) {
  const PerlType* a = &required;
  const PerlType* b = &offered;
  using T = PerlType::Tag;
  for (;;) {
    // Any is tested before everything else, so it also matches unions and containers at whatever
    // depth the loop has reached.
    if (a->is(T::Any) || b->is(T::Any)) return true;
    if (a->is(T::Scalar) && b->is(T::Scalar)) return scalar_compatible(a->scalar, b->scalar);
    if ((a->is(T::Array) && b->is(T::Array)) || (a->is(T::Ref) && b->is(T::Ref))) {
      // Descends by moving the two pointers instead of recursing. Array[Int] against Array[Str]
      // becomes Int against Str on the next round, which is compatible although the two types are
      // not equal.
      a = &a->items[0];
      b = &b->items[0];
      continue;
    }
    if (a->is(T::Hash) && b->is(T::Hash)) {
      // Keys need a call of their own because the loop can follow only one pair, and that pair is
      // the values.
      if (!types_compatible(a->key(), b->key())) return false;
      a = &a->value();
      b = &b->value();
      continue;
    }
    // One fitting member is enough, on either side: Int|Undef accepts Str through its Int member.
    if (a->is(T::Union)) {
      for (const PerlType& m : a->items)
        if (types_compatible(m, *b)) return true;
      return false;
    }
    if (b->is(T::Union)) {
      // The arguments change places here, which is harmless because each rule in this function
      // gives the same answer in both directions.
      for (const PerlType& m : b->items)
        if (types_compatible(m, *a)) return true;
      return false;
    }
    // Reached by pairs of different kinds, which are unequal by tag, and by kinds without a looser
    // rule, such as objects, whose packages must be identical.
    return *a == *b;
  }
}

TypeFact TypeFact::unknown_hash() { return blank(PerlType::hash(PerlType::str(), PerlType::any())); }

TypeFact TypeFact::blank(PerlType ty) {
  TypeFact f;
  f.ty = std::move(ty);
  return f;
}

HashShape HashShape::new_(std::map<std::string, TypeFact> entries, std::optional<TypeFact> rest) {
  HashShape s;
  s.entries = std::move(entries);
  // An absent `rest` leaves the box null, which stays distinct from a rest whose type is Any.
  if (rest) s.rest = Box<TypeFact>(std::move(*rest));
  return s;
}

void TypeEnvironment::set_variable(const std::string& name, PerlType ty) {
  // A fact left in this scope would still describe the old type, and find_fact would go on
  // returning it.
  variable_facts.erase(name);
  variables[name] = std::move(ty);
}

void TypeEnvironment::set_variable_fact(const std::string& name, TypeFact fact) {
  // The type is copied before the next line moves the fact away; the two tables then agree on this
  // name.
  variables.insert_or_assign(name, fact.ty);
  variable_facts.insert_or_assign(name, std::move(fact));
}

void TypeEnvironment::set_subroutine(const std::string& name, PerlType ty) { subroutines[name] = std::move(ty); }

std::optional<TypeFact> TypeEnvironment::get_fact_at(std::string_view name) const {
  if (const TypeFact* f = find_fact(name)) return *f;
  return std::nullopt;
}

const TypeFact* TypeEnvironment::find_fact(std::string_view name) const {
  // The tables are keyed by std::string, so the key is built once here and reused for each scope.
  const std::string key(name);
  for (const TypeEnvironment* env = this; env; env = env->outer()) {
    // Skips hashing the name for scopes that hold no facts.
    if (env->variable_facts.empty()) continue;
    if (auto it = env->variable_facts.find(key); it != env->variable_facts.end()) return &it->second;
  }
  return nullptr;
}

const PerlType* TypeEnvironment::find_variable(std::string_view name) const {
  const std::string key(name);
  for (const TypeEnvironment* env = this; env; env = env->outer())
    if (auto it = env->variables.find(key); it != env->variables.end()) return &it->second;
  return nullptr;
}

const PerlType* TypeEnvironment::find_subroutine(std::string_view name) const {
  const std::string key(name);
  for (const TypeEnvironment* env = this; env; env = env->outer())
    if (auto it = env->subroutines.find(key); it != env->subroutines.end()) return &it->second;
  return nullptr;
}

std::optional<std::string> variable_name(const Node& node) {
  if (const std::string* name = variable_name_ref(node)) return *name;
  return std::nullopt;
}

const std::string* variable_name_ref(const Node& node) {
  const Node* n = &node;
  // Wrappers can nest, so they are peeled until a plain node remains; a wrapper without a variable
  // yields null. The pointer refers into the tree and lives only as long as that node.
  while (const auto* w = n->kind.get_if<VariableWithAttributes>()) {
    if (!w->variable) return nullptr;
    n = w->variable.get();
  }
  if (const auto* v = n->kind.get_if<Variable>()) return &v->name;
  return nullptr;
}

} // namespace vandrel::semantic::types
