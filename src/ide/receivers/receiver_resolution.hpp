// Which package the receiver before a method arrow belongs to, and how that
// was established: a ladder of rungs (a one-line probe through the receiver
// facts, the type environment, the receiver's shape, the assignments above
// the cursor), the first that settles the answer wins. Completion, hover,
// definition, signature help and implementation all ask this one ladder,
// so they never disagree about a receiver's class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel::parser {
class Node;
}
namespace vandrel::semantic::types {
struct ReceiverFact;
struct TypeEnvironment;
} // namespace vandrel::semantic::types

namespace vandrel::ide::receivers {

enum class ReceiverEvidence : std::uint8_t {
  StaticPackage = 0,
  SelfThis = 1,
  ConstructorAssignment = 2,
  LiteralBless = 3,
  TypeEngine = 4,
  SourceBackedObject = 5,
  HashSlot = 6,
};

struct ReceiverResolution {
  enum class Outcome : std::uint8_t { Resolved, DynamicBless, Unresolved };
  Outcome outcome = Outcome::Unresolved;
  std::string package; // Resolved only: as found, not normalised
  ReceiverEvidence evidence = ReceiverEvidence::StaticPackage;

  static ReceiverResolution resolved(std::string package, ReceiverEvidence evidence) {
    return {Outcome::Resolved, std::move(package), evidence};
  }
  static ReceiverResolution dynamic_bless() { return {Outcome::DynamicBless, {}, ReceiverEvidence::StaticPackage}; }
  static ReceiverResolution unresolved() { return {}; }
  friend bool operator==(const ReceiverResolution&, const ReceiverResolution&) = default;
};

// What the ladder reads: the arrow prefix (receiver followed by "->"), where
// it starts, the cursor, the package in force and the document text; the
// type environment of the request's inference when there is one.
struct ReceiverQuery {
  std::string_view prefix;
  std::size_t prefix_start = 0;
  std::size_t position = 0;
  std::string_view current_package;
  std::string_view text;
  const semantic::types::TypeEnvironment* environment = nullptr;
};

ReceiverResolution resolve_method_receiver(const ReceiverQuery& query);

// The method call named `method` (depth first through statements,
// declarations, assignments, binaries, list literals and call chains).
const parser::Node* method_call_named(const parser::Node& node, std::string_view method);
std::optional<std::pair<ReceiverEvidence, std::string>> exact_receiver_fact_evidence(
    const semantic::types::ReceiverFact& fact);
// Up to and including the first semicolon outside quotes and brackets.
std::string_view truncate_after_top_level_semicolon(std::string_view text);

} // namespace vandrel::ide::receivers
