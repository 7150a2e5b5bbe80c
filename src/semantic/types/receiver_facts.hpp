// Receiver facts: which package the receiver of one method call belongs
// to, how sure that is, and why not when it cannot be named.
#pragma once

#include "base/byte_span.hpp"
#include "semantic/types/perl_type.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic::types {

// Declares what goes into receiver analysis, a node with its ReceiverFactContext, and the
// ReceiverFact that comes out. A ReceiverFact starts with Low confidence, inexact and of kind
// Unknown, but not unresolved, so a builder has to set that flag itself.
enum class ReceiverKind : std::uint8_t {
  SelfLike = 0,
  ObjectVariable = 1,
  StaticPackage = 2,
  HashElement = 3,
  HashRefElement = 4,
  ArrayElement = 5,
  DynamicHashKey = 6,
  Unknown = 7,
};

struct ReceiverFact {
  std::optional<base::ByteSpan> span{};
  std::vector<TypeEvidence> evidence{};
  std::optional<std::string> package{};
  Box<ShapeFact> shape{};
  // False does not promise that package is set.
  bool unresolved = false;
  FactConfidence confidence = FactConfidence::Low;
  bool inexact = true;
  std::optional<DynamicBoundary> dynamic_boundary{};
  ReceiverKind kind = ReceiverKind::Unknown;

  static ReceiverFact unknown(base::ByteSpan span, std::string reason);
  static ReceiverFact from_type_fact(ReceiverKind kind, TypeFact fact, base::ByteSpan span);
  bool operator==(const ReceiverFact&) const = default;
};

// Owns neither part. Without source the arrow is judged by the operator alone, and without
// environment no variable has a fact.
struct ReceiverFactContext {
  std::optional<std::string_view> source{};
  const TypeEnvironment* environment = nullptr;
};

ReceiverFact receiver_fact_for_method_call(const parser::Node& node, const ReceiverFactContext& context);
ReceiverFact static_package_receiver(base::ByteSpan span, std::string package, std::string_view method);

} // namespace vandrel::semantic::types
