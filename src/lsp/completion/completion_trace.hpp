// The provider-decision trace of a completion answer, and the store that
// keeps the latest trace of each provider.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ide/completion/completion_item.hpp"
#include "lsp/protocol/completion.hpp"
#include "lsp/protocol/json_box.hpp"

namespace vandrel::lsp::completion {

enum class IndexUsability : std::uint8_t { Full, Partial, None };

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

// Keeps `trace` as the latest decision of `provider` (process-wide); the
// latest is an empty box when there is none.
void record_provider_decision_trace(std::string_view provider, JsonBox trace);
JsonBox latest_provider_decision_trace(std::string_view provider);

} // namespace vandrel::lsp::completion
