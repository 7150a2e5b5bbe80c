// The records of the core's completion call and of item resolve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "documents/document_snapshot.hpp"
#include "ide/completion/completion_item.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::server {

// The items of an answer, as the engine made them.
using ide::completion::CompletionItems;

// How far the workspace index could be trusted when completion ran.
enum class IndexUsability : std::uint8_t { Full, Partial, None };

struct CompletionAnswer {
  // The document the items' byte ranges refer to; none when it is not open
  // (no items).
  documents::SharedSnapshot doc;
  ide::completion::CompletionItems items;
  // Asked again once the index is usable, or when the cap left names out.
  bool is_incomplete = false;
  IndexUsability usability = IndexUsability::None;
  std::optional<std::string> usability_reason;
};

} // namespace vandrel::server
