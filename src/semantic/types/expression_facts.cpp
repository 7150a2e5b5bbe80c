// Expression facts: a type with its evidence, shape, confidence and
// dynamic boundary for the expression forms the engine recognises.
#include "semantic/classes/names.hpp"
#include "semantic/types/inference_engine.hpp"
#include "semantic/types/number_literal.hpp"

namespace vandrel::semantic::types {

using parser::Node;
using namespace parser::kinds;

namespace {

// Works out what is known about an expression's value and records what assignments teach about
// variables. `infer_expr_fact_in_env` counts the depth and `fact_at` picks a handler by node kind;
// the handlers call back into the first for their operands, and forms without a handler go to
// `infer_node` for a bare type. Both entry points count on the same `depth_`, so recursion that
// passes between them is still bounded. The `TypeEnvironment` passed along is read and written on
// the way, so operands must be visited in the order the code has them.
constexpr int kMaxExpressionDepth = 400;

// The key of a hash element or pair: a number or bare word as written, or a
// normalised string; nothing for any other node.
std::optional<std::string> literal_key(const Node& key) {
  if (const auto* n = key.kind.get_if<Number>()) return n->value;
  if (const auto* id = key.kind.get_if<Identifier>()) return id->name;
  if (const auto* s = key.kind.get_if<String>()) return classes::normalize_symbol_name(s->value);
  return std::nullopt;
}

// Only a bare word or a string names a class here. A class held in a variable, as in
// `$class->new`, gives nothing, and the callers then answer with a blank fact.
std::optional<std::string> class_name_of(const Node& node) {
  if (const auto* id = node.kind.get_if<Identifier>()) return id->name;
  if (const auto* s = node.kind.get_if<String>()) return classes::normalize_symbol_name(s->value);
  return std::nullopt;
}

// The recorded fact of a variable operand, read in place where the engine
// would otherwise copy it only to look inside: the same answer as
// `infer_expr_fact_in_env` on that operand, nullptr where it would differ
// or where there is no recorded fact.
const TypeFact* borrowed_variable_fact(const Node& node, const TypeEnvironment& scope, int depth) {
  const Node* n = &node;
  for (;;) {
    // Depth is counted as the recursive path would count it, one per wrapper removed. Starting at
    // 399, a wrapped variable reaches 400 and gives nullptr, just where `infer_expr_fact_in_env`
    // would answer blank.
    if (depth >= kMaxExpressionDepth) return nullptr;
    if (const auto* es = n->kind.get_if<ExpressionStatement>()) {
      if (!es->expression) return nullptr;
      n = es->expression.get();
    } else if (const auto* w = n->kind.get_if<VariableWithAttributes>()) {
      if (!w->variable) return nullptr;
      n = w->variable.get();
    } else {
      break;
    }
    ++depth;
  }
  const auto* v = n->kind.get_if<Variable>();
  return v ? scope.find_fact(v->name) : nullptr;
}

TypeFact blank_with_boundary(DynamicBoundary b) {
  TypeFact f = TypeFact::blank();
  f.dynamic_boundary = b;
  return f;
}

} // namespace

// Shape and dynamic boundary are left as a new `TypeFact` has them; callers that know a shape set
// it afterwards.
TypeFact fact_with_evidence(PerlType ty, FactConfidence confidence, TypeEvidence evidence) {
  TypeFact f;
  f.ty = std::move(ty);
  f.confidence = confidence;
  // Most facts gain a second piece (the declaration, assignment or key).
  f.evidence.reserve(2);
  f.evidence.push_back(std::move(evidence));
  return f;
}

// The value type is kept only when every slot has exactly the same type; int beside float gives
// Any, where `unify_types` would widen to float. No facts at all also give Any. The pointers are
// dereferenced unchecked, so none may be null.
PerlType hash_type_from_slot_facts(const std::vector<const TypeFact*>& facts) {
  PerlType value = PerlType::any();
  if (!facts.empty()) {
    bool same = true;
    for (const TypeFact* f : facts) same = same && f->ty == facts[0]->ty;
    if (same) value = facts[0]->ty;
  }
  return PerlType::hash(PerlType::str(), std::move(value));
}

namespace {
PerlType hash_type_of_entries(const std::map<std::string, TypeFact>& entries) {
  PerlType value = PerlType::any();
  if (!entries.empty()) {
    // A reference into the map, not a copy: the entries must stay untouched until the type is
    // built.
    const PerlType& first = entries.begin()->second.ty;
    bool same = true;
    for (const auto& [k, f] : entries) same = same && f.ty == first;
    if (same) value = first;
  }
  return PerlType::hash(PerlType::str(), std::move(value));
}
} // namespace

TypeFact hash_shape_fact(std::map<std::string, TypeFact> entries, TypeEvidence evidence) {
  // The type is computed from `entries` here, before the next statement moves them into the shape.
  // Empty entries rate Low because `hash_initializer_fact` also passes an empty map when it cannot
  // read the pairs.
  TypeFact f = fact_with_evidence(hash_type_of_entries(entries), entries.empty() ? FactConfidence::Low : FactConfidence::High,
                                  std::move(evidence));
  f.shape = Box<ShapeFact>(ShapeFact::of(HashShape::new_(std::move(entries), std::nullopt)));
  return f;
}

// Names the base of a subscript for evidence, so `$user->{name}` is labelled `$user`. A base that
// is not a variable is labelled by its node kind.
std::string receiver_base_label(const Node& node) {
  const Node* n = &node;
  while (const auto* w = n->kind.get_if<VariableWithAttributes>()) {
    if (!w->variable) break;
    n = w->variable.get();
  }
  if (const auto* v = n->kind.get_if<Variable>()) return v->sigil + v->name;
  return std::string(n->kind.kind_name());
}

TypeFact TypeInferenceEngine::infer_expr_fact_in_env(const Node& node, TypeEnvironment& scope) {
  // At the limit the answer is a blank fact and the node is not visited, so assignments inside it
  // are not recorded.
  if (depth_ >= kMaxExpressionDepth) return TypeFact::blank();
  ++depth_;
  TypeFact f = fact_at(node, scope);
  --depth_;
  return f;
}

TypeFact TypeInferenceEngine::fact_at(const Node& node, TypeEnvironment& scope) {
  if (const auto* es = node.kind.get_if<ExpressionStatement>())
    return es->expression ? infer_expr_fact_in_env(*es->expression, scope) : TypeFact::blank();
  if (const auto* w = node.kind.get_if<VariableWithAttributes>())
    return w->variable ? infer_expr_fact_in_env(*w->variable, scope) : TypeFact::blank();
  if (const auto* n = node.kind.get_if<Number>())
    return fact_with_evidence(is_float_literal(n->value) ? PerlType::float_() : PerlType::int_(), FactConfidence::High,
                              TypeEvidence::literal());
  if (node.kind.is<String>()) return fact_with_evidence(PerlType::str(), FactConfidence::High, TypeEvidence::literal());
  if (node.kind.is<Undef>()) return fact_with_evidence(PerlType::undef(), FactConfidence::High, TypeEvidence::literal());
  if (const auto* v = node.kind.get_if<Variable>()) {
    // A full fact comes first because it carries shape and evidence; a bare type is second best.
    // The sigil only picks a default when the name has neither.
    if (const TypeFact* fact = scope.find_fact(v->name)) return *fact;
    if (const PerlType* t = scope.find_variable(v->name)) return TypeFact::blank(*t);
    if (v->sigil == "$") return TypeFact::blank(PerlType::scalar_any());
    if (v->sigil == "@") return TypeFact::blank(PerlType::array(PerlType::any()));
    if (v->sigil == "%") return TypeFact::blank(PerlType::hash(PerlType::str(), PerlType::any()));
    if (v->sigil == "*") return TypeFact::blank(PerlType::glob());
    return TypeFact::blank();
  }
  // Each element keeps its own fact by position, even when the element type falls back to Any:
  // `[1, 2.5]` is an array of Any, yet its shape still has int at 0 and float at 1.
  if (const auto* list = node.kind.get_if<ArrayLiteral>()) {
    ArrayShape shape;
    PerlType element = PerlType::any();
    for (std::size_t i = 0; i < list->elements.size(); ++i)
      shape.elements.emplace(i, infer_expr_fact_in_env(list->elements[i], scope));
    if (!shape.elements.empty()) {
      bool same = true;
      // `first` points into `shape`, so its type has to be copied to `element` before the shape is
      // moved into the fact below.
      const PerlType& first = shape.elements.begin()->second.ty;
      for (const auto& [i, f] : shape.elements) same = same && f.ty == first;
      if (same) element = first;
    }
    TypeFact f = fact_with_evidence(PerlType::array(std::move(element)), FactConfidence::High, TypeEvidence::literal());
    f.shape = Box<ShapeFact>(ShapeFact::of(std::move(shape)));
    return f;
  }
  if (const auto* hash = node.kind.get_if<HashLiteral>()) return hash_literal_fact(hash->pairs, scope);
  // An assignment can arrive as an `Assignment` node or as a `Binary` with op `=`; both take the
  // same path, so the environment is updated alike. Other assignment operators fall through to
  // `infer_node`.
  if (const auto* a = node.kind.get_if<Assignment>(); a && a->op == "=" && a->lhs && a->rhs)
    return assign_expr_fact(*a->lhs, *a->rhs, scope);
  if (const auto* bin = node.kind.get_if<Binary>(); bin && bin->left && bin->right) {
    if (bin->op == "=") return assign_expr_fact(*bin->left, *bin->right, scope);
    if (bin->op == "{}" || bin->op == "->{}") return hash_slot_expr_fact(bin->op, *bin->left, *bin->right, scope);
    if (bin->op == "[]" || bin->op == "->[]") return array_index_expr_fact(*bin->left, *bin->right, scope);
  }
  if (const auto* call = node.kind.get_if<FunctionCall>(); call && call->name == "bless") return bless_expr_fact(call->args, scope);
  if (const auto* mc = node.kind.get_if<MethodCall>(); mc && mc->object) {
    // `new` on a named class is taken as its constructor without consulting `method_return_facts`.
    // The object starts with no known fields.
    if (mc->method == "new") {
      const auto cls = class_name_of(*mc->object);
      if (!cls) return TypeFact::blank();
      TypeFact f = fact_with_evidence(PerlType::object(*cls), FactConfidence::High, TypeEvidence::constructor(*cls));
      f.shape = Box<ShapeFact>(ShapeFact::of(ObjectShape{*cls, {}}));
      return f;
    }
    return method_call_expr_fact(*mc->object, mc->method, scope);
  }
  // This cannot bounce back here on the same node: `infer_at` calls `assign_expr_fact` only for a
  // `=` with both sides present, and those were handled above.
  return TypeFact::blank(infer_node(node, scope));
}

// A pair whose key is not a literal is left out and the others are kept, since in a parsed pair
// the key's position is certain. When a key repeats, the last value wins, as in Perl.
TypeFact TypeInferenceEngine::hash_literal_fact(const std::vector<std::pair<Node, Node>>& pairs, TypeEnvironment& scope) {
  std::map<std::string, TypeFact> entries;
  for (const auto& [key, value] : pairs) {
    std::optional<std::string> k;
    if (const auto* n = key.kind.get_if<Number>()) k = n->value;
    else if (const auto* id = key.kind.get_if<Identifier>()) k = id->name;
    else if (const auto* s = key.kind.get_if<String>()) k = classes::normalize_symbol_name(s->value);
    if (!k) continue;
    TypeFact f = infer_expr_fact_in_env(value, scope);
    // The key is copied into the evidence first, because the next line moves it into the map.
    f.evidence.push_back(TypeEvidence::hash_key("literal", *k));
    entries.insert_or_assign(std::move(*k), std::move(f));
  }
  return hash_shape_fact(std::move(entries), TypeEvidence::literal());
}

TypeFact TypeInferenceEngine::hash_initializer_fact(const Node& node, TypeEnvironment& scope) {
  if (const auto* hash = node.kind.get_if<HashLiteral>()) return hash_literal_fact(hash->pairs, scope);
  if (const auto* list = node.kind.get_if<ArrayLiteral>()) {
    // A flat list such as `(a => 1, b => 2)` is read two elements at a time, so an odd count
    // cannot be paired up and gives a hash with no known entries.
    if (list->elements.size() % 2 != 0) return hash_shape_fact({}, TypeEvidence::literal());
    std::map<std::string, TypeFact> entries;
    for (std::size_t i = 0; i < list->elements.size(); i += 2) {
      const auto k = literal_key(list->elements[i]);
      // Unlike in `hash_literal_fact`, one unreadable key discards everything: an element like
      // `%defaults` in a flat list can expand to several values, and the pairs after it could not
      // be located.
      if (!k) return hash_shape_fact({}, TypeEvidence::literal());
      TypeFact f = infer_expr_fact_in_env(list->elements[i + 1], scope);
      f.evidence.push_back(TypeEvidence::hash_key("literal", *k));
      entries.insert_or_assign(*k, std::move(f));
    }
    return hash_shape_fact(std::move(entries), TypeEvidence::literal());
  }
  return infer_expr_fact_in_env(node, scope);
}

TypeFact TypeInferenceEngine::assign_expr_fact(const Node& lhs, const Node& rhs, TypeEnvironment& scope) {
  // The right side is inferred before the target is recorded, so `$x = [$x]` still sees the old
  // fact of `$x`.
  TypeFact f = infer_expr_fact_in_env(rhs, scope);
  if (const auto name = variable_name(lhs)) {
    f.evidence.push_back(TypeEvidence::assignment(*name));
    scope.set_variable_fact(*name, f);
    return f;
  }
  const auto* bin = lhs.kind.get_if<Binary>();
  // From here on only a literal key of a named hash is tracked. For any other target the value's
  // fact is returned and the environment is left alone.
  if (!bin || (bin->op != "->{}" && bin->op != "{}") || !bin->left || !bin->right) return f;
  const auto hash_name = variable_name(*bin->left);
  const auto key = literal_key(*bin->right);
  if (!hash_name || !key) return f;
  f.evidence.push_back(TypeEvidence::assignment(*hash_name));
  const std::string label = "$" + *hash_name;
  f.evidence.push_back(bin->op == "->{}" ? TypeEvidence::hash_ref_key(label, *key) : TypeEvidence::hash_key(label, *key));
  // Works on a copy of the hash's fact and stores it back at the end; a hash not seen before
  // starts as an unknown one.
  TypeFact current = scope.get_fact_at(*hash_name).value_or(TypeFact::unknown_hash());
  HashShape shape;
  if (current.shape && current.shape->as_hash()) shape = current.shape->hash;
  shape.entries.insert_or_assign(*key, f);
  // The type is recomputed over all entries, and before the shape is moved away. After `$h{a} =
  // 1`, storing a string under `b` turns the value type from int to Any, while each entry keeps
  // its own type.
  current.ty = hash_type_of_entries(shape.entries);
  current.confidence = FactConfidence::High;
  current.shape = Box<ShapeFact>(ShapeFact::of(std::move(shape)));
  scope.set_variable_fact(*hash_name, std::move(current));
  return f;
}

// The result refers either into `scope` or to `owned`. The caller must keep `owned` alive and copy
// what it needs before changing the environment, which could replace the borrowed fact.
const TypeFact& TypeInferenceEngine::fact_of_operand(const Node& node, TypeEnvironment& scope, TypeFact& owned) {
  if (const TypeFact* borrowed = borrowed_variable_fact(node, scope, depth_)) return *borrowed;
  owned = infer_expr_fact_in_env(node, scope);
  return owned;
}

TypeFact TypeInferenceEngine::hash_slot_expr_fact(std::string_view op, const Node& base, const Node& key,
                                                  TypeEnvironment& scope) {
  const auto k = literal_key(key);
  // A computed key could select any entry, so the base is not even looked at and the boundary
  // names the key as the cause.
  if (!k) return blank_with_boundary(DynamicBoundary::HashKey);
  TypeFact owned;
  const TypeFact& b = fact_of_operand(base, scope, owned);
  const std::string label = receiver_base_label(base);
  TypeEvidence e = op == "->{}" ? TypeEvidence::hash_ref_key(label, *k) : TypeEvidence::hash_key(label, *k);
  if (b.shape) {
    if (const auto* hash = b.shape->as_hash()) {
      const TypeFact* hit = nullptr;
      // A known entry beats `rest`, which stands in for the keys not listed.
      if (const auto it = hash->entries.find(*k); it != hash->entries.end()) hit = &it->second;
      else if (hash->rest) hit = hash->rest.get();
      TypeFact out = hit ? *hit : TypeFact::blank();
      // On a miss, the key added below becomes the fact's only evidence.
      if (!hit) out.evidence.clear();
      out.evidence.push_back(std::move(e));
      return out;
    }
    // Fields are read only through the arrow, because in Perl `$obj{x}` reads the hash `%obj`, not
    // the object held in `$obj`.
    if (const auto* obj = b.shape->as_object(); obj && op == "->{}") {
      const auto it = obj->fields.find(*k);
      TypeFact out = it != obj->fields.end() ? it->second : TypeFact::blank();
      out.evidence.push_back(std::move(e));
      return out;
    }
  }
  TypeFact out = TypeFact::blank();
  out.evidence.push_back(std::move(e));
  // The base's boundary is passed on, so a chain of lookups still shows where knowledge ended.
  out.dynamic_boundary = b.dynamic_boundary;
  return out;
}

TypeFact TypeInferenceEngine::array_index_expr_fact(const Node& base, const Node& index, TypeEnvironment& scope) {
  const auto* n = index.kind.get_if<Number>();
  const auto i = n ? classes::parse_unsigned_index(n->value) : std::nullopt;
  // Only a literal index can pick an element from the shape; `$a[$i]` stops here as unresolved.
  if (!i) return blank_with_boundary(DynamicBoundary::Unresolved);
  TypeFact owned;
  const TypeFact& b = fact_of_operand(base, scope, owned);
  if (b.shape) {
    if (const auto* arr = b.shape->as_array()) {
      if (const auto it = arr->elements.find(*i); it != arr->elements.end()) return it->second;
      if (arr->rest) return *arr->rest;
    }
  }
  return TypeFact::blank();
}

TypeFact TypeInferenceEngine::method_call_expr_fact(const Node& receiver, std::string_view method, TypeEnvironment& scope) {
  TypeFact owned;
  const TypeFact& r = fact_of_operand(receiver, scope, owned);
  auto package = package_from_type(r.ty);
  // The shape is the second source because the attribute facts made in `infer` have type Any and
  // name their class only there. That is what lets a call on an accessor's result find its
  // package.
  if (!package && r.shape && r.shape->as_object()) package = r.shape->object.package;
  if (!package) {
    TypeFact out = TypeFact::blank();
    out.dynamic_boundary = r.dynamic_boundary;
    return out;
  }
  const MethodKey key{*package, std::string(method)};
  // For a method known to both maps, the attribute fact wins over the one collected from return
  // values.
  if (const auto it = attribute_facts.find(key); it != attribute_facts.end()) return it->second;
  if (const auto it = method_return_facts.find(key); it != method_return_facts.end()) return it->second;
  return TypeFact::blank();
}

TypeFact TypeInferenceEngine::bless_expr_fact(const std::vector<Node>& args, TypeEnvironment& scope) {
  if (args.empty()) return TypeFact::blank();
  // With one argument, Perl blesses into the current package, which is not available here, so the
  // class counts as unknown.
  if (args.size() == 1) return blank_with_boundary(DynamicBoundary::BlessTarget);
  const auto cls = class_name_of(args[1]);
  if (!cls) return blank_with_boundary(DynamicBoundary::BlessTarget);
  TypeFact first = infer_expr_fact_in_env(args[0], scope);
  ObjectShape shape{*cls, {}};
  if (first.shape && first.shape->as_hash()) {
    for (auto& [k, f] : first.shape->hash.entries) {
      TypeFact field = f;
      field.evidence.push_back(TypeEvidence::bless(*cls));
      // High drops to Medium and lower ratings stay. So `bless {name => 'x'}, 'User'` gives an
      // object of `User` whose `name` is a string at Medium confidence.
      if (field.confidence == FactConfidence::High) field.confidence = FactConfidence::Medium;
      shape.fields.emplace(k, std::move(field));
    }
  }
  TypeFact out = fact_with_evidence(PerlType::object(*cls), FactConfidence::Medium, TypeEvidence::bless(*cls));
  out.shape = Box<ShapeFact>(ShapeFact::of(std::move(shape)));
  return out;
}

} // namespace vandrel::semantic::types
