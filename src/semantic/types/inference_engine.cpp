// The inference engine: `infer`, `infer_node` and `unify_types`.
#include "semantic/types/inference_engine.hpp"

#include "base/text.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/types/number_literal.hpp"

#include "base/white_space.hpp"

namespace vandrel::semantic::types {

using parser::Node;
using namespace parser::kinds;

namespace {
// Left-nested operator chains can be as long as the file; past this depth
// the engine answers Any instead of recursing further.
constexpr int kMaxInferenceDepth = 400;

// Ties the count to a scope, so every `return` in `infer_at`, and an exception too, gives the
// level back.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

bool one_of(std::string_view op, std::initializer_list<std::string_view> set) {
  for (auto s : set)
    if (op == s) return true;
  return false;
}
} // namespace

// Tells float from int by the text alone: a point or an exponent makes a float, so `1e5` and
// `-0.5` are floats and `42` is an int. Empty text is not a float.
bool is_float_literal(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.size() >= 2 && text[0] == '0') {
    const char p = text[1];
    // Prefixed numbers are settled before the search below, because `e` is also a hex digit:
    // `0x1e` would otherwise pass for a float.
    if (p == 'x' || p == 'X' || p == 'b' || p == 'B' || p == 'o' || p == 'O') return false;
  }
  return text.find_first_of(".eE") != std::string_view::npos;
}

// `infer_at` reads only the return lists of these signatures; the parameter lists are not checked
// against a call's arguments there.
TypeInferenceEngine::TypeInferenceEngine() {
  const PerlType s = PerlType::str(), i = PerlType::int_(), any = PerlType::any();
  builtin_signatures.emplace("length", PerlType::sub({s}, {i}));
  builtin_signatures.emplace("substr", PerlType::sub({s, i, i}, {s}));
  builtin_signatures.emplace("push", PerlType::sub({PerlType::array(any), any}, {i}));
  builtin_signatures.emplace("pop", PerlType::sub({PerlType::array(any)}, {any}));
  builtin_signatures.emplace("keys", PerlType::sub({PerlType::hash(s, any)}, {PerlType::array(s)}));
  builtin_signatures.emplace("print", PerlType::sub({any}, {PerlType::bool_()}));
  builtin_signatures.emplace("open", PerlType::sub({PerlType::glob(), s, s}, {PerlType::bool_()}));
  builtin_signatures.emplace("ref", PerlType::sub({any}, {s}));
  builtin_signatures.emplace("defined", PerlType::sub({any}, {PerlType::bool_()}));
}

// Only records the expectation. `infer` judges the constraints after the walk, so a mismatch does
// not stop inference midway.
void TypeInferenceEngine::add_constraint(PerlType expected, PerlType actual, std::string reason) {
  constraints.push_back(TypeConstraint{std::move(expected), std::move(actual), std::move(reason)});
}

// Strips every leading `$`, `@` and `%` that the stored name may carry; any node other than a
// `Variable` gives an empty string.
std::string TypeInferenceEngine::extract_var_name(const Node& node) {
  const auto* v = node.kind.get_if<Variable>();
  if (!v) return {};
  std::string_view name = v->name;
  while (!name.empty() && (name[0] == '$' || name[0] == '@' || name[0] == '%')) name.remove_prefix(1);
  return std::string(name);
}

// The order matters: attribute facts are an input to the collection of method return facts, and
// both maps must be filled before the walk, where method calls look them up. The two maps are
// cleared on each run, but `env` and `constraints` carry over, so a separate tree needs a separate
// engine, as `InferenceCache::infer_uncached` provides.
InferResult TypeInferenceEngine::infer(const Node& root, const std::vector<classes::ClassModel>* models) {
  attribute_facts.clear();
  // Declared outside the branch because `models` may point at it for the whole loop below.
  std::vector<classes::ClassModel> built;
  if (!models) {
    built = classes::ClassModelBuilder().build(root);
    models = &built;
  }
  for (const classes::ClassModel& model : *models) {
    for (const classes::Attribute& attr : model.attributes) {
      if (attr.is == classes::AttributeIs::Bare || !attr.isa) continue;
      const std::string isa(base::trim(*attr.isa, base::unicode_white_space));
      // Only an `isa` that reads as a package name can say which class the accessor returns; the
      // rest yield no fact.
      if (!classes::is_package_name(isa)) continue;
      TypeFact fact;
      // The type stays Any and the class goes into the object shape below, where
      // `method_call_expr_fact` looks when the type names no package.
      fact.ty = PerlType::any();
      fact.confidence = FactConfidence::Medium;
      fact.evidence.push_back(TypeEvidence::attribute_isa(attr.name, isa));
      fact.evidence.push_back(TypeEvidence::attribute_accessor(attr.accessor, attr.name));
      fact.shape = Box<ShapeFact>(ShapeFact::of(ObjectShape{isa, {}}));
      // Keyed by the accessor's name, not the attribute's, since that is what a method call
      // spells. A later attribute with the same model and accessor replaces the earlier one.
      attribute_facts[MethodKey{model.name, attr.accessor}] = std::move(fact);
    }
  }
  method_return_facts.clear();
  collect_method_return_facts(root, std::nullopt, attribute_facts, method_return_facts);
  PerlType result = infer_node(root, env);
  std::vector<TypeConstraint> violated;
  for (const TypeConstraint& c : constraints)
    if (!types::types_compatible(c.expected, c.actual)) violated.push_back(c);
  // One violated constraint is enough for the caller to get the list of violations in place of the
  // type; the facts and `env` remain filled either way.
  if (!violated.empty()) return violated;
  return result;
}

// The recursive entry point: code that descends into a child goes through here and not straight to
// `infer_at`, or the depth would go uncounted.
PerlType TypeInferenceEngine::infer_node(const Node& node, TypeEnvironment& scope) {
  if (depth_ >= kMaxInferenceDepth) return PerlType::any();
  DepthGuard guard(depth_);
  return infer_at(node, scope);
}

PerlType TypeInferenceEngine::infer_at(const Node& node, TypeEnvironment& scope) {
  const auto statements = [&](const std::vector<Node>& list) {
    // A list has the type of its last statement, and Void when empty. The earlier statements are
    // still walked for what they add to the environment and the constraints.
    PerlType last = PerlType::void_();
    for (const Node& s : list) last = infer_node(s, scope);
    return last;
  };
  if (const auto* p = node.kind.get_if<Program>()) return statements(p->statements);
  if (const auto* b = node.kind.get_if<Block>()) return statements(b->statements);
  if (const auto* es = node.kind.get_if<ExpressionStatement>())
    return es->expression ? infer_node(*es->expression, scope) : PerlType::any();
  if (const auto* r = node.kind.get_if<Return>()) return r->value ? infer_node(*r->value, scope) : PerlType::void_();
  if (const auto* decl = node.kind.get_if<VariableDeclaration>()) {
    const auto* var = decl->variable ? decl->variable->kind.get_if<Variable>() : nullptr;
    if (!var) return PerlType::any();
    const std::string name = extract_var_name(*decl->variable);
    TypeFact fact;
    if (var->sigil == "$") {
      // The initializer is inferred before the name is recorded, so in `my $x = $x` the right side
      // still means the earlier `$x`.
      fact = decl->initializer ? infer_expr_fact_in_env(*decl->initializer, scope) : TypeFact::blank(PerlType::undef());
    } else if (var->sigil == "@") {
      fact = decl->initializer ? infer_expr_fact_in_env(*decl->initializer, scope)
                               : TypeFact::blank(PerlType::array(PerlType::any()));
    } else if (var->sigil == "%") {
      // A hash takes its own route because its initializer is usually a flat list, to be read as
      // key and value pairs and not as an array.
      fact = decl->initializer ? hash_initializer_fact(*decl->initializer, scope) : TypeFact::unknown_hash();
    } else {
      fact = TypeFact::blank();
    }
    fact.evidence.push_back(TypeEvidence::declaration(name));
    // Copied out before the fact is moved into the environment.
    PerlType ty = fact.ty;
    scope.set_variable_fact(name, std::move(fact));
    return ty;
  }
  if (const auto* v = node.kind.get_if<Variable>()) {
    // The sigil defaults below match those in `fact_at`; change both together, or a variable's
    // type would depend on which path reached it.
    if (const PerlType* t = scope.find_variable(v->name)) return *t;
    if (v->sigil == "$") return PerlType::scalar_any();
    if (v->sigil == "@") return PerlType::array(PerlType::any());
    if (v->sigil == "%") return PerlType::hash(PerlType::str(), PerlType::any());
    if (v->sigil == "*") return PerlType::glob();
    return PerlType::any();
  }
  if (const auto* a = node.kind.get_if<Assignment>()) {
    if (!a->lhs || !a->rhs) return PerlType::any();
    if (a->op == "=") return assign_expr_fact(*a->lhs, *a->rhs, scope).ty;
    return infer_node(*a->rhs, scope);
  }
  if (const auto* bin = node.kind.get_if<Binary>()) {
    if (!bin->left || !bin->right) return PerlType::any();
    if (bin->op == "=") return assign_expr_fact(*bin->left, *bin->right, scope).ty;
    // Both sides are walked before the operator is looked at, because an operand can hold an
    // assignment or an arithmetic constraint even where the result type is fixed, as for `&&`.
    PerlType l = infer_node(*bin->left, scope);
    PerlType r = infer_node(*bin->right, scope);
    if (one_of(bin->op, {"+", "-", "*", "/", "%", "**"})) {
      add_constraint(PerlType::scalar_any(), std::move(l), "arithmetic operator");
      add_constraint(PerlType::scalar_any(), std::move(r), "arithmetic operator");
      // Arithmetic is always float, so `1 + 2` gives float although both operands are ints.
      return PerlType::float_();
    }
    if (bin->op == "." || bin->op == "x") {
      add_constraint(PerlType::str(), std::move(l), "string operator");
      return PerlType::str();
    }
    if (one_of(bin->op, {"<", ">", "==", "!=", "<=", ">=", "eq", "ne", "lt", "gt", "le", "ge", "<=>", "cmp", "&&", "||",
                         "or", "and", "xor"}))
      return PerlType::bool_();
    if (one_of(bin->op, {"+=", "-=", "*=", "/=", ".="})) {
      scope.set_variable(extract_var_name(*bin->left), r);
      return r;
    }
    return PerlType::any();
  }
  if (const auto* u = node.kind.get_if<Unary>()) {
    PerlType t = u->operand ? infer_node(*u->operand, scope) : PerlType::any();
    if (u->op == "!" || u->op == "not") return PerlType::bool_();
    if (u->op == "+" || u->op == "-") {
      add_constraint(PerlType::scalar_any(), t, "numeric operator");
      // A sign keeps the operand's type, so the negation of an int is still an int, unlike the
      // binary operators.
      return t;
    }
    if (u->op == "\\") return PerlType::ref(std::move(t));
    return PerlType::any();
  }
  if (node.kind.is<Undef>()) return PerlType::undef();
  if (const auto* n = node.kind.get_if<Number>()) return is_float_literal(n->value) ? PerlType::float_() : PerlType::int_();
  if (node.kind.is<String>()) return PerlType::str();
  // Compares each element with the first by compatibility, where `fact_at` demands equal types.
  // The first mismatch ends the walk with an array of Any; otherwise the first element's type
  // stands for all.
  if (const auto* list = node.kind.get_if<ArrayLiteral>()) {
    if (list->elements.empty()) return PerlType::array(PerlType::any());
    PerlType first = infer_node(list->elements[0], scope);
    for (std::size_t i = 1; i < list->elements.size(); ++i) {
      PerlType e = infer_node(list->elements[i], scope);
      if (!types::types_compatible(first, e)) return PerlType::array(PerlType::any());
    }
    return PerlType::array(std::move(first));
  }
  if (const auto* hash = node.kind.get_if<HashLiteral>()) {
    if (hash->pairs.empty()) return PerlType::hash(PerlType::str(), PerlType::any());
    std::vector<PerlType> keys, values;
    for (const auto& [k, v] : hash->pairs) {
      keys.push_back(infer_node(k, scope));
      values.push_back(infer_node(v, scope));
    }
    // Keys and values are unified separately: `{1 => 'a', 2.5 => 'b'}` gives float keys and string
    // values.
    return PerlType::hash(unify_types(keys), unify_types(values));
  }
  if (const auto* if_ = node.kind.get_if<If>()) {
    // The type is dropped; the condition is walked because it may assign variables the branches
    // use.
    if (if_->condition) infer_node(*if_->condition, scope);
    PerlType t = if_->then_branch ? infer_node(*if_->then_branch, scope) : PerlType::void_();
    PerlType e = if_->else_branch ? infer_node(*if_->else_branch, scope) : PerlType::void_();
    // Compatible branches give the type of the first. Failing that, a Void branch, such as a
    // missing `else`, yields to the other, and two differing values form a union.
    if (types::types_compatible(t, e)) return t;
    if (t.is(PerlType::Tag::Void)) return e;
    if (!e.is(PerlType::Tag::Void)) return PerlType::union_of({std::move(t), std::move(e)});
    return t;
  }
  if (const auto* sub = node.kind.get_if<Subroutine>()) {
    // The body has an environment of its own, linked to the outer one. It is destroyed when this
    // branch returns, so nothing may keep a pointer into it.
    TypeEnvironment child;
    child.enclosing = &scope;
    std::vector<PerlType> returns;
    returns.push_back(sub->body ? infer_node(*sub->body, child) : PerlType::void_());
    PerlType ty = PerlType::sub(std::vector<PerlType>(1), std::move(returns));
    if (!sub->name) return ty;
    // Recorded only after the body is inferred, so a recursive call inside does not see this
    // signature; with no earlier one of that name, it gets Any.
    scope.set_subroutine(*sub->name, std::move(ty));
    // Read back from the environment because `ty` has just been moved from.
    return *scope.find_subroutine(*sub->name);
  }
  if (const auto* call = node.kind.get_if<FunctionCall>()) {
    const PerlType* hit = nullptr;
    // Builtins are looked up first, so a subroutine of the same name does not change the type of a
    // call such as `length($s)`, which stays int.
    if (const auto it = builtin_signatures.find(call->name); it != builtin_signatures.end()) hit = &it->second;
    else hit = scope.find_subroutine(call->name);
    if (!hit || !hit->is(PerlType::Tag::Sub)) return PerlType::any();
    if (hit->returns.empty()) return PerlType::void_();
    if (hit->returns.size() == 1) return hit->returns[0];
    // Several return values are given as an array typed by the first one.
    return PerlType::array(hit->returns[0]);
  }
  if (const auto* mc = node.kind.get_if<MethodCall>()) {
    if (mc->method == "new" && mc->object)
      if (const auto* id = mc->object->kind.get_if<Identifier>()) return PerlType::object(id->name);
    return PerlType::any();
  }
  return PerlType::any();
}

// Finds one type for several, trying the narrowest answer first: none gives Any and one gives
// itself. Arrays and hashes recurse on their inner types, which are one level less nested each
// time, so the recursion ends.
PerlType TypeInferenceEngine::unify_types(const std::vector<PerlType>& types) {
  if (types.empty()) return PerlType::any();
  if (types.size() == 1) return types[0];
  bool all_scalar = true;
  for (const auto& t : types) all_scalar = all_scalar && t.is(PerlType::Tag::Scalar);
  // Scalars are settled before the compatibility test, so that numbers widen instead of taking the
  // first type: int and float give float, while int and string give a general scalar.
  if (all_scalar) {
    bool numeric = true, any_float = false, all_str = true;
    for (const auto& t : types) {
      numeric = numeric && (t.scalar == ScalarType::Int || t.scalar == ScalarType::Float);
      any_float = any_float || t.scalar == ScalarType::Float;
      all_str = all_str && t.scalar == ScalarType::Str;
    }
    if (numeric) return any_float ? PerlType::float_() : PerlType::int_();
    if (all_str) return PerlType::str();
    return PerlType::scalar_any();
  }
  bool all_compatible = true;
  // Each type is compared with the first only, not with every other.
  for (std::size_t i = 1; i < types.size(); ++i) all_compatible = all_compatible && types::types_compatible(types[0], types[i]);
  if (all_compatible) return types[0];
  bool all_arrays = true, all_hashes = true;
  for (const auto& t : types) {
    all_arrays = all_arrays && t.is(PerlType::Tag::Array);
    all_hashes = all_hashes && t.is(PerlType::Tag::Hash);
  }
  if (all_arrays) {
    std::vector<PerlType> elements;
    for (const auto& t : types) elements.push_back(t.element());
    return PerlType::array(unify_types(elements));
  }
  if (all_hashes) {
    std::vector<PerlType> keys, values;
    for (const auto& t : types) {
      keys.push_back(t.key());
      values.push_back(t.value());
    }
    return PerlType::hash(unify_types(keys), unify_types(values));
  }
  // Two or three unlike types form a union; from four on the answer is Any, which keeps unions
  // small.
  if (types.size() < 4) return PerlType::union_of(types);
  return PerlType::any();
}

} // namespace vandrel::semantic::types
