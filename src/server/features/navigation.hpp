// The records of the core's navigation calls: definition, declaration, type
// definition, implementation and references.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/wire_location.hpp"
#include "documents/document_snapshot.hpp"
#include "ide/navigation/declaration.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::server {

// How long a request waits for the background build of its tree's symbol
// table and types: that build is under way already, and the request would
// otherwise make the same again beside it.
inline constexpr std::chrono::milliseconds kSemanticsWait{500};

struct ReferencesQuery {
  PositionQuery at;
  bool include_declaration = true;
};

// The sites found, and how: the tier that answered, the index's state and
// the time the lookup took (for the provider's decision receipt).
struct ReferencesAnswer {
  std::vector<base::WireLocation> locations;
  std::string tier = "empty";       // "semantic_source_backed", "workspace_exact", ...
  std::string index_state = "none"; // "full", "partial", "none"
  std::size_t index_result_count = 0;
  std::size_t text_result_count = 0;
  std::uint64_t latency_us = 0;
};

// A navigation request's document, frozen, with the cursor as a byte offset.
struct NavigationRequest {
  std::string uri;
  documents::SharedSnapshot doc;
  std::size_t offset = 0;
  base::WirePosition position;
};

// A type definition: the engine's answer; `open` false when the document
// is not open (nothing was looked at).
struct TypeDefinitionResult {
  bool open = false;
  ide::navigation::TypeDefinitionAnswer answer;
};

} // namespace vandrel::server
