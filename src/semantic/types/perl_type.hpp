// The vocabulary of type inference: the type lattice `PerlType`, facts that
// carry a type with the evidence for it (`TypeFact`), the operand
// requirements the engine records (`TypeConstraint`) and the scope chain
// `TypeEnvironment`. All values own their parts; copies are deep.
#pragma once

#include "parser/parse.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::semantic::types {

// A nullable owning pointer that copies its value: the recursive parts of
// facts and environments.
template <class T>
class Box {
public:
  Box() = default;
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() const { return p_.get(); }
  void reset() { p_.reset(); }
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

private:
  std::unique_ptr<T> p_;
};

enum class ScalarType : std::uint8_t { Str, Int, Float, Bool, Undef, Scalar };

struct PerlType {
  enum class Tag : std::uint8_t { Scalar, Array, Hash, Ref, Sub, Object, Glob, Union, Any, Void };

  Tag tag = Tag::Any;
  ScalarType scalar = ScalarType::Scalar; // Scalar only
  // Array: {element}; Hash: {key, value}; Ref: {target}; Sub: the
  // parameters; Union: the members in order.
  std::vector<PerlType> items{};
  std::vector<PerlType> returns{}; // Sub only
  std::string package{};           // Object only

  static PerlType make_scalar(ScalarType kind) { return PerlType{Tag::Scalar, kind, {}, {}, {}}; }
  static PerlType str() { return make_scalar(ScalarType::Str); }
  static PerlType int_() { return make_scalar(ScalarType::Int); }
  static PerlType float_() { return make_scalar(ScalarType::Float); }
  static PerlType bool_() { return make_scalar(ScalarType::Bool); }
  static PerlType undef() { return make_scalar(ScalarType::Undef); }
  static PerlType scalar_any() { return make_scalar(ScalarType::Scalar); }
  static PerlType array(PerlType element);
  static PerlType hash(PerlType key, PerlType value);
  static PerlType ref(PerlType target);
  static PerlType sub(std::vector<PerlType> params, std::vector<PerlType> returns);
  static PerlType object(std::string package);
  static PerlType glob() { return PerlType{Tag::Glob, ScalarType::Scalar, {}, {}, {}}; }
  static PerlType union_of(std::vector<PerlType> members);
  static PerlType any() { return PerlType{}; }
  static PerlType void_() { return PerlType{Tag::Void, ScalarType::Scalar, {}, {}, {}}; }

  bool is(Tag t) const { return tag == t; }
  const PerlType& element() const { return items[0]; } // Array
  const PerlType& key() const { return items[0]; }     // Hash
  const PerlType& value() const { return items[1]; }   // Hash
  const PerlType& target() const { return items[0]; }  // Ref

  // Structural equality: a union's members in order.
  friend bool operator==(const PerlType& a, const PerlType& b);
  // The display text: Hash[Str => Array[Int]], Int|Str, My::Class, ...
  std::string text() const;
};

// Whether a value of type `offered` may stand where `required` is needed.
bool types_compatible(const PerlType& required, const PerlType& offered);

enum class FactConfidence : std::uint8_t { High, Medium, Low };

enum class DynamicBoundary : std::uint8_t { HashKey, BlessTarget, Unresolved };

struct TypeEvidence {
  enum class Kind : std::uint8_t {
    Literal,
    Declaration,       // first: variable
    Assignment,        // first: variable
    HashKey,           // first: receiver, second: key
    HashRefKey,        // first: receiver, second: key
    Constructor,       // first: package
    Bless,             // first: package
    AttributeAccessor, // first: accessor, second: attribute
    MethodReturn,      // first: method, second: package
    AttributeIsa,      // first: attribute, second: isa
    Note,              // first: text
  };
  Kind kind = Kind::Literal;
  std::string first{};
  std::string second{};

  static TypeEvidence literal() { return {Kind::Literal, {}, {}}; }
  static TypeEvidence declaration(std::string v) { return {Kind::Declaration, std::move(v), {}}; }
  static TypeEvidence assignment(std::string v) { return {Kind::Assignment, std::move(v), {}}; }
  static TypeEvidence hash_key(std::string r, std::string k) { return {Kind::HashKey, std::move(r), std::move(k)}; }
  static TypeEvidence hash_ref_key(std::string r, std::string k) { return {Kind::HashRefKey, std::move(r), std::move(k)}; }
  static TypeEvidence constructor(std::string p) { return {Kind::Constructor, std::move(p), {}}; }
  static TypeEvidence bless(std::string p) { return {Kind::Bless, std::move(p), {}}; }
  static TypeEvidence attribute_accessor(std::string a, std::string attr) {
    return {Kind::AttributeAccessor, std::move(a), std::move(attr)};
  }
  static TypeEvidence method_return(std::string m, std::string p) { return {Kind::MethodReturn, std::move(m), std::move(p)}; }
  static TypeEvidence attribute_isa(std::string attr, std::string isa) {
    return {Kind::AttributeIsa, std::move(attr), std::move(isa)};
  }
  static TypeEvidence note(std::string text) { return {Kind::Note, std::move(text), {}}; }

  bool operator==(const TypeEvidence&) const = default;
};

struct ShapeFact;

struct TypeFact {
  PerlType ty{};
  FactConfidence confidence = FactConfidence::Low;
  std::vector<TypeEvidence> evidence{};
  std::optional<DynamicBoundary> dynamic_boundary{};
  Box<ShapeFact> shape{};

  // A hash about which nothing is known: Hash[Str => Any], Low.
  static TypeFact unknown_hash();
  // Type `ty` with no evidence, no shape, Low, no boundary.
  static TypeFact blank(PerlType ty = PerlType::any());

  friend bool operator==(const TypeFact& a, const TypeFact& b);
};

struct HashShape {
  std::map<std::string, TypeFact> entries{};
  Box<TypeFact> rest{};
  static HashShape new_(std::map<std::string, TypeFact> entries, std::optional<TypeFact> rest);
  bool operator==(const HashShape&) const = default;
};

struct ArrayShape {
  std::map<std::uint64_t, TypeFact> elements{};
  Box<TypeFact> rest{};
  bool operator==(const ArrayShape&) const = default;
};

struct ObjectShape {
  std::string package{};
  std::map<std::string, TypeFact> fields{};
  bool operator==(const ObjectShape&) const = default;
};

struct ShapeFact {
  enum class Kind : std::uint8_t { Hash, Array, Object };
  Kind kind = Kind::Hash;
  HashShape hash{};
  ArrayShape array{};
  ObjectShape object{};

  static ShapeFact of(HashShape s) { return ShapeFact{Kind::Hash, std::move(s), {}, {}}; }
  static ShapeFact of(ArrayShape s) { return ShapeFact{Kind::Array, {}, std::move(s), {}}; }
  static ShapeFact of(ObjectShape s) { return ShapeFact{Kind::Object, {}, {}, std::move(s)}; }
  const HashShape* as_hash() const { return kind == Kind::Hash ? &hash : nullptr; }
  const ArrayShape* as_array() const { return kind == Kind::Array ? &array : nullptr; }
  const ObjectShape* as_object() const { return kind == Kind::Object ? &object : nullptr; }
  bool operator==(const ShapeFact&) const = default;
};

inline bool operator==(const TypeFact& a, const TypeFact& b) {
  return a.ty == b.ty && a.confidence == b.confidence && a.evidence == b.evidence &&
         a.dynamic_boundary == b.dynamic_boundary && a.shape == b.shape;
}

// One requirement an operator put on an operand.
struct TypeConstraint {
  PerlType expected{};
  PerlType actual{};
  std::string reason{};
  bool operator==(const TypeConstraint&) const = default;
};

// One scope of inference, keyed by bare variable name (no sigil).
struct TypeEnvironment {
  std::unordered_map<std::string, PerlType> variables{};
  std::unordered_map<std::string, TypeFact> variable_facts{};
  std::unordered_map<std::string, PerlType> subroutines{};
  Box<TypeEnvironment> parent{};
  // While a subroutine body is inferred its scope reads the enclosing scope
  // in place instead of holding a copy: nothing inside writes outward, so
  // the answers are those of a copy without its cost. Never set on a scope
  // that outlives the inference step that made it.
  const TypeEnvironment* enclosing = nullptr;

  const TypeEnvironment* outer() const { return parent ? parent.get() : enclosing; }

  void set_variable(const std::string& name, PerlType ty);
  void set_variable_fact(const std::string& name, TypeFact fact);
  void set_subroutine(const std::string& name, PerlType ty);
  // The first fact of `name` from this scope outward, as a copy.
  std::optional<TypeFact> get_fact_at(std::string_view name) const;
  // The same fact in place: valid until this scope chain next changes.
  const TypeFact* find_fact(std::string_view name) const;
  // The first type of `name` in `variables` from this scope outward.
  const PerlType* find_variable(std::string_view name) const;
  const PerlType* find_subroutine(std::string_view name) const;

  bool operator==(const TypeEnvironment&) const = default;
};

// The bare name of a `Variable` (or of the variable inside a
// `VariableWithAttributes`); nothing for any other node.
std::optional<std::string> variable_name(const parser::Node& node);
// The same name in place: nullptr for any other node.
const std::string* variable_name_ref(const parser::Node& node);

} // namespace vandrel::semantic::types
