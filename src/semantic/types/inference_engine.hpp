// Type inference for one parsed file: the type of every node the engine
// understands, variable facts recorded in a scope chain, facts for
// framework attribute readers and for statically known method returns, and
// the operand requirements of operators. One engine per request; not
// shared between threads.
#pragma once

#include "semantic/types/perl_type.hpp"

#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::semantic::classes {
struct ClassModel;
}

namespace vandrel::semantic::types {

struct MethodKey {
  std::string package;
  std::string method;
  bool operator==(const MethodKey&) const = default;
};
struct MethodKeyHash {
  std::size_t operator()(const MethodKey& k) const noexcept {
    return std::hash<std::string>{}(k.package) * 31 ^ std::hash<std::string>{}(k.method);
  }
};
using MethodFactMap = std::unordered_map<MethodKey, TypeFact, MethodKeyHash>;

// The tree's type, or the violated requirements.
using InferResult = std::variant<PerlType, std::vector<TypeConstraint>>;

class TypeInferenceEngine {
public:
  TypeEnvironment env{};
  // A deque: a large file records thousands, and growing one block never
  // moves the earlier ones.
  std::deque<TypeConstraint> constraints{};
  std::unordered_map<std::string, PerlType> builtin_signatures{};
  MethodFactMap attribute_facts{};
  MethodFactMap method_return_facts{};

  TypeInferenceEngine();
  static TypeInferenceEngine new_() { return {}; }

  // `models`: the file's class models when the caller has them already
  // (the same builder's output for `root`); null: built here.
  InferResult infer(const parser::Node& root, const std::vector<classes::ClassModel>* models = nullptr);
  PerlType infer_node(const parser::Node& node, TypeEnvironment& scope);
  static PerlType unify_types(const std::vector<PerlType>& types);
  void add_constraint(PerlType expected, PerlType actual, std::string reason);
  static std::string extract_var_name(const parser::Node& node);
  static bool types_compatible(const PerlType& required, const PerlType& offered) {
    return types::types_compatible(required, offered);
  }

  // Expression facts.
  TypeFact infer_expr_fact_in_env(const parser::Node& node, TypeEnvironment& scope);
  TypeFact hash_literal_fact(const std::vector<std::pair<parser::Node, parser::Node>>& pairs, TypeEnvironment& scope);
  TypeFact hash_initializer_fact(const parser::Node& node, TypeEnvironment& scope);
  TypeFact assign_expr_fact(const parser::Node& lhs, const parser::Node& rhs, TypeEnvironment& scope);
  TypeFact hash_slot_expr_fact(std::string_view op, const parser::Node& base, const parser::Node& key,
                               TypeEnvironment& scope);
  TypeFact array_index_expr_fact(const parser::Node& base, const parser::Node& index, TypeEnvironment& scope);
  TypeFact method_call_expr_fact(const parser::Node& receiver, std::string_view method, TypeEnvironment& scope);
  TypeFact bless_expr_fact(const std::vector<parser::Node>& args, TypeEnvironment& scope);

private:
  PerlType infer_at(const parser::Node& node, TypeEnvironment& scope);
  TypeFact fact_at(const parser::Node& node, TypeEnvironment& scope);
  // The fact of an operand: a variable's own, borrowed from the scope, or
  // else one inferred into `owned`.
  const TypeFact& fact_of_operand(const parser::Node& node, TypeEnvironment& scope, TypeFact& owned);
  int depth_ = 0;
};

TypeFact fact_with_evidence(PerlType ty, FactConfidence confidence, TypeEvidence evidence);
TypeFact hash_shape_fact(std::map<std::string, TypeFact> entries, TypeEvidence evidence);
PerlType hash_type_from_slot_facts(const std::vector<const TypeFact*>& facts);
std::string receiver_base_label(const parser::Node& node);

// Method return facts.
struct LocalReturnFact {
  std::string package;
  std::vector<TypeEvidence> evidence;
};
void collect_method_return_facts(const parser::Node& node, const std::optional<std::string>& package,
                                 const MethodFactMap& attribute_facts, MethodFactMap& method_return_facts);
std::optional<TypeFact> static_method_body_return_fact(std::string_view method, const parser::Node& body,
                                                       const MethodFactMap& attribute_facts);
TypeFact method_return_fact_with_evidence(std::string_view method, std::string package,
                                          std::vector<TypeEvidence> evidence);
std::optional<LocalReturnFact> accessor_chain_return_package(const parser::Node& expr,
                                                             const MethodFactMap& attribute_facts);
std::optional<LocalReturnFact> static_local_return_source_fact(const parser::Node& expr,
                                                               const MethodFactMap& attribute_facts);
bool node_mentions_variable(const parser::Node& node, std::string_view name);

// The package a type denotes: an Object's, through refs and unions.
std::optional<std::string> package_from_type(const PerlType& ty);
bool type_has_exact_package(const PerlType& ty, std::string_view package);

} // namespace vandrel::semantic::types
