// Receiver facts of one method-call node.
#include "semantic/types/receiver_facts.hpp"

#include "base/utf8.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/types/inference_engine.hpp"

namespace vandrel::semantic::types {

using parser::Node;
using namespace parser::kinds;

// Works out what is known about the receiver of one method call from its syntax node, the type
// environment and the optional source text. receiver_fact_for_method_call picks a path by the
// receiver's syntax. Variables and elements need a TypeFact, which from_type_fact turns into
// package, exactness and confidence using the two type helpers at the top. Element receivers first
// look up the base variable, then the slot in its shape. Where there is no such fact, record or
// unknown builds a result without a package. Nothing is kept between calls.
std::optional<std::string> package_from_type(const PerlType& ty) {
  const PerlType* t = &ty;
  while (t->is(PerlType::Tag::Ref)) t = &t->target();
  if (t->is(PerlType::Tag::Object)) return t->package;
  if (t->is(PerlType::Tag::Union))
    for (const PerlType& m : t->items)
      if (auto p = package_from_type(m)) return p;
  return std::nullopt;
}

// Stricter than package_from_type, which takes the first package a union offers. For a union of
// Foo and Bar that function returns Foo, while this one returns false for Foo because the Bar
// member disagrees, so the receiver ends up inexact.
bool type_has_exact_package(const PerlType& ty, std::string_view package) {
  const PerlType* t = &ty;
  while (t->is(PerlType::Tag::Ref)) t = &t->target();
  if (t->is(PerlType::Tag::Object)) return t->package == package;
  // Without the emptiness test a union with no items would pass the loop untouched and count as
  // exact.
  if (t->is(PerlType::Tag::Union) && !t->items.empty()) {
    for (const PerlType& m : t->items)
      if (!type_has_exact_package(m, package)) return false;
    return true;
  }
  return false;
}

ReceiverFact ReceiverFact::unknown(base::ByteSpan span, std::string reason) {
  ReceiverFact r;
  r.span = span;
  r.evidence.push_back(TypeEvidence::note(std::move(reason)));
  r.unresolved = true;
  r.confidence = FactConfidence::Low;
  r.inexact = true;
  r.dynamic_boundary = DynamicBoundary::Unresolved;
  r.kind = ReceiverKind::Unknown;
  return r;
}

ReceiverFact ReceiverFact::from_type_fact(ReceiverKind kind, TypeFact fact, base::ByteSpan span) {
  ReceiverFact r;
  auto package = package_from_type(fact.ty);
  // A type that names no package may still come with an object shape, and its package is the
  // second choice.
  if (!package && fact.shape && fact.shape->as_object()) package = fact.shape->object.package;
  bool exact = false;
  // Exact means that the whole type agrees on the package, or that the type is Any and the object
  // shape supplied it. A union without object members can take its package from the shape, yet it
  // stays inexact. This has to be worked out before fact is moved from below.
  if (package)
    exact = type_has_exact_package(fact.ty, *package) ||
            (fact.ty.is(PerlType::Tag::Any) && fact.shape && fact.shape->as_object() &&
             fact.shape->object.package == *package);
  r.span = span;
  r.evidence = std::move(fact.evidence);
  r.package = std::move(package);
  r.shape = std::move(fact.shape);
  // Resolved only says that a type fact existed. A fact with neither an object type nor an object
  // shape ends here with package empty and inexact true.
  r.unresolved = false;
  r.confidence = fact.confidence;
  // All three conditions must hold together: an exact Foo of Medium confidence, or one with a
  // dynamic boundary, is still inexact.
  r.inexact = !(exact && fact.confidence == FactConfidence::High && !fact.dynamic_boundary);
  r.dynamic_boundary = fact.dynamic_boundary;
  r.kind = kind;
  return r;
}

ReceiverFact static_package_receiver(base::ByteSpan span, std::string package, std::string_view method) {
  ReceiverFact r;
  r.span = span;
  // The method name affects nothing but the evidence. This line reads package, so it must stay
  // ahead of the move below.
  r.evidence.push_back(method == "new" ? TypeEvidence::constructor(package) : TypeEvidence::note("static package receiver"));
  r.package = std::move(package);
  r.unresolved = false;
  r.confidence = FactConfidence::High;
  r.inexact = false;
  r.kind = ReceiverKind::StaticPackage;
  return r;
}

namespace {

// The result refers into the caller's tree, or is node itself when there is no wrapper, so it must
// not outlive that tree.
const Node& unwrap_attributes(const Node& node) {
  const Node* n = &node;
  while (const auto* w = n->kind.get_if<VariableWithAttributes>()) {
    if (!w->variable) break;
    n = w->variable.get();
  }
  return *n;
}

// For results that carry no package, which is why inexact is fixed to true instead of being a
// parameter.
ReceiverFact record(base::ByteSpan span, std::vector<TypeEvidence> evidence, Box<ShapeFact> shape, bool unresolved,
                    FactConfidence confidence, std::optional<DynamicBoundary> boundary, ReceiverKind kind) {
  ReceiverFact r;
  r.span = span;
  r.evidence = std::move(evidence);
  r.shape = std::move(shape);
  r.unresolved = unresolved;
  r.confidence = confidence;
  r.inexact = true;
  r.dynamic_boundary = boundary;
  r.kind = kind;
  return r;
}

// Only a plain variable has a base fact. When the base is itself an element access, as in a nested
// lookup, this gives nullopt and the callers report the receiver as unresolved.
std::optional<TypeFact> base_fact(const Node& base, const ReceiverFactContext& context) {
  const Node& b = unwrap_attributes(base);
  const auto* v = b.kind.get_if<Variable>();
  if (!v || !context.environment) return std::nullopt;
  return context.environment->get_fact_at(v->name);
}

bool span_text_contains(const ReceiverFactContext& context, base::ByteSpan span, std::string_view needle) {
  if (!context.source) return false;
  const std::string_view s = *context.source;
  // Must come before the boundary checks, which index into s and allow for at being equal to the
  // size but not beyond it.
  if (span.start > span.end || span.end > s.size()) return false;
  auto boundary = [&](std::size_t at) {
    // A byte of the form 10xxxxxx continues a UTF-8 character. In a text starting with the bytes
    // C3 A9, offset 1 gives A9 & C0 = 80 and is refused, while offsets 0 and 2 pass.
    return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
  };
  if (!boundary(span.start) || !boundary(span.end)) return false;
  return s.substr(span.start, span.end - span.start).find(needle) != std::string_view::npos;
}

ReceiverFact hash_element_receiver(const Node& r, const Binary& bin, const ReceiverFactContext& context) {
  // Stays empty unless the key is a bareword, a number or a string literal; a variable as key, for
  // example, ends in DynamicHashKey.
  std::optional<std::string> key;
  if (const auto* id = bin.right->kind.get_if<Identifier>()) key = id->name;
  else if (const auto* n = bin.right->kind.get_if<Number>()) key = n->value;
  else if (const auto* s = bin.right->kind.get_if<String>()) key = classes::normalize_literal(s->value);
  if (!key)
    return record(r.location, {TypeEvidence::note("hash receiver key is dynamic")}, {}, true, FactConfidence::Low,
                  DynamicBoundary::HashKey, ReceiverKind::DynamicHashKey);
  const std::string label = receiver_base_label(*bin.left);
  // The arrow may show in the operator or only in the source text, so a plain "{}" whose span
  // contains "->{" also counts as access through a reference.
  const bool through_ref = bin.op == "->{}" || span_text_contains(context, r.location, "->{");
  const ReceiverKind kind = through_ref ? ReceiverKind::HashRefElement : ReceiverKind::HashElement;
  TypeEvidence e = through_ref ? TypeEvidence::hash_ref_key(label, *key) : TypeEvidence::hash_key(label, *key);
  const auto f = base_fact(*bin.left, context);
  if (!f) return record(r.location, {std::move(e)}, {}, true, FactConfidence::Low, std::nullopt, kind);
  const TypeFact* slot = nullptr;
  if (f->shape) {
    if (const auto* hash = f->shape->as_hash()) {
      // A recorded entry wins over rest, which stands in for keys without one. Object shapes get
      // no such fallback, so an unrecorded field leaves slot null.
      if (const auto it = hash->entries.find(*key); it != hash->entries.end()) slot = &it->second;
      else if (hash->rest) slot = hash->rest.get();
    } else if (const auto* obj = f->shape->as_object()) {
      if (const auto it = obj->fields.find(*key); it != obj->fields.end()) slot = &it->second;
    }
  }
  if (slot) {
    // The slot belongs to the base's shape, so the evidence of this access goes on a copy.
    TypeFact copy = *slot;
    copy.evidence.push_back(std::move(e));
    return ReceiverFact::from_type_fact(kind, std::move(copy), r.location);
  }
  // The base is known but this key is not: the result counts as resolved with Low confidence, and
  // shape is that of the container.
  return record(r.location, {std::move(e)}, f->shape, false, FactConfidence::Low, f->dynamic_boundary, kind);
}

ReceiverFact array_element_receiver(const Node& r, const Binary& bin, const ReceiverFactContext& context) {
  TypeEvidence e = TypeEvidence::note("array index receiver");
  const auto f = base_fact(*bin.left, context);
  if (!f) return record(r.location, {std::move(e)}, {}, true, FactConfidence::Low, std::nullopt, ReceiverKind::ArrayElement);
  const auto* n = bin.right->kind.get_if<Number>();
  const auto index = n ? classes::parse_unsigned_index(n->value) : std::nullopt;
  // Covers an index that is not a number literal as well as a literal that parse_unsigned_index
  // turns down.
  if (!index)
    return record(r.location, {std::move(e)}, f->shape, true, FactConfidence::Low, DynamicBoundary::Unresolved,
                  ReceiverKind::ArrayElement);
  if (f->shape && f->shape->as_array()) {
    const auto& arr = f->shape->array;
    const TypeFact* slot = nullptr;
    // With only element 0 recorded and rest set, index 0 takes its own fact and index 5 takes
    // rest.
    if (const auto it = arr.elements.find(*index); it != arr.elements.end()) slot = &it->second;
    else if (arr.rest) slot = arr.rest.get();
    if (slot) {
      TypeFact copy = *slot;
      copy.evidence.push_back(std::move(e));
      return ReceiverFact::from_type_fact(ReceiverKind::ArrayElement, std::move(copy), r.location);
    }
  }
  return record(r.location, {std::move(e)}, f->shape, false, FactConfidence::Low, f->dynamic_boundary,
                ReceiverKind::ArrayElement);
}

} // namespace

ReceiverFact receiver_fact_for_method_call(const Node& node, const ReceiverFactContext& context) {
  const auto* call = node.kind.get_if<MethodCall>();
  if (!call || !call->object) return ReceiverFact::unknown(node.location, "node is not a method call");
  const Node& r = unwrap_attributes(*call->object);
  if (const auto* s = r.kind.get_if<String>()) {
    std::string package = classes::normalize_literal(s->value);
    if (package.empty()) return ReceiverFact::unknown(r.location, "empty package string receiver");
    return static_package_receiver(r.location, std::move(package), call->method);
  }
  if (r.kind.is<MethodCall>())
    return ReceiverFact::unknown(r.location, "receiver is itself a method call and requires completion-chain evidence");
  if (const auto* id = r.kind.get_if<Identifier>()) return static_package_receiver(r.location, id->name, call->method);
  // Only scalars are handled here; an array or hash variable falls through to the last return.
  if (const auto* v = r.kind.get_if<Variable>(); v && v->sigil == "$") {
    // The name decides only the reported kind while a fact exists. Without one, a self-like
    // variable gets Medium confidence and keeps its kind, where others become Unknown.
    const bool self_like = v->name == "self" || v->name == "this";
    if (context.environment)
      if (auto fact = context.environment->get_fact_at(v->name))
        return ReceiverFact::from_type_fact(self_like ? ReceiverKind::SelfLike : ReceiverKind::ObjectVariable,
                                            std::move(*fact), r.location);
    if (self_like)
      return record(r.location, {TypeEvidence::note("self-like receiver without package fact")}, {}, true,
                    FactConfidence::Medium, std::nullopt, ReceiverKind::SelfLike);
    return ReceiverFact::unknown(r.location, "object variable has no type fact");
  }
  // Both operands are tested here because the element helpers dereference them unchecked.
  if (const auto* bin = r.kind.get_if<Binary>(); bin && bin->left && bin->right) {
    if (bin->op == "{}" || bin->op == "->{}") return hash_element_receiver(r, *bin, context);
    if (bin->op == "[]" || bin->op == "->[]") return array_element_receiver(r, *bin, context);
  }
  return ReceiverFact::unknown(r.location, "receiver expression has no source-backed fact");
}

} // namespace vandrel::semantic::types
