// The provider-decision receipt of a completion answer (stored, completed,
// as the "completion" entry of the connection's `ProviderDecisions`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/protocol/completion.hpp"
#include "lsp/protocol/json_box.hpp"
#include "server/features/completion.hpp"

namespace vandrel::lsp::completion {

using server::IndexUsability;

struct CompletionTraceInputs {
  std::string_view uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  bool ast_available = false;
  bool is_incomplete = false;
  IndexUsability usability = IndexUsability::None;
  std::optional<std::string> usability_reason{};
};

protocol::CompletionTrace build_completion_trace(const server::CompletionItems& items,
                                                 const CompletionTraceInputs& inputs);

// The receipt of the core's answer to a request at `uri` and `position`.
JsonBox completion_receipt(const server::CompletionAnswer& answer, std::string_view uri,
                           const protocol::Position& position);

} // namespace vandrel::lsp::completion
