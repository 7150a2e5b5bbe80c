// The provider-decision receipt of a completion answer (stored, completed,
// as the "completion" entry of the connection's `ProviderDecisions`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ide/completion/completion_item.hpp"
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

protocol::CompletionTrace build_completion_trace(const ide::completion::CompletionItems& items,
                                                 const CompletionTraceInputs& inputs);

} // namespace vandrel::lsp::completion
