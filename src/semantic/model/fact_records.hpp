// Records of derived facts that leave the per-file model: the package
// relations a file declares and the methods accessor frameworks generate.
// The workspace fact index stores them unchanged, so the byte values of
// the enumerations are fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vandrel::semantic {

enum class Confidence : std::uint8_t { High = 0, Medium = 1, Low = 2 };

enum class Provenance : std::uint8_t {
  ExactAst = 0,
  DesugaredAst = 1,
  SemanticAnalyzer = 2,
  FrameworkSynthesis = 3,
  ImportExportInference = 4,
  PragmaInference = 5,
  NameHeuristic = 6,
  SearchFallback = 7,
  DynamicBoundary = 8,
  LiteralRequireImport = 9,
};

enum class PackageEdgeKind : std::uint8_t { Inheritance = 0, RoleComposition = 1 };

// One declared relation between two packages.
struct PackageEdge {
  std::optional<std::uint64_t> anchor{}; // start of the declaring statement
  std::string from{};                    // the package that inherits or consumes
  std::string to{};                      // the parent or the role
  PackageEdgeKind kind = PackageEdgeKind::Inheritance;
  Confidence confidence = Confidence::High;
  Provenance provenance = Provenance::ExactAst;

  bool operator==(const PackageEdge&) const = default;
};

enum class GeneratedMemberKind : std::uint8_t { Reader = 0, Writer = 1, Accessor = 2, Predicate = 3, Clearer = 4, Builder = 5 };

// One method a framework generates for a declared attribute or accessor.
struct GeneratedMember {
  std::string name{};
  std::string package{};
  std::uint64_t id = 0;                // FNV-1a of package, name and declaration_start
  std::uint64_t declaration_start = 0; // start of the declaring statement
  Confidence confidence = Confidence::Medium;
  GeneratedMemberKind member_kind = GeneratedMemberKind::Reader;
  Provenance provenance = Provenance::FrameworkSynthesis;

  bool operator==(const GeneratedMember&) const = default;
};

} // namespace vandrel::semantic
